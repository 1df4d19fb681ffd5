// Pictures made in code for the gallery, so it needs no file.
#pragma once

#include "picture.h"

namespace kotool {

// Gradients, a colour wheel, hard edges, a key-coloured (#FF00FF) area and
// text.
Picture SamplePicture(int width, int height);
// A background for the effects that lay the picture over another one.
Picture BackgroundPicture(int width, int height);
// Swatches made with the colour functions: koHSLtoRGB, koShadeColors, koRGB.
Picture ColourFunctionsPicture(int width, int height);

}  // namespace kotool
