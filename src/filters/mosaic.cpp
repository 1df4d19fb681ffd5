// Mosaic: square blocks anchored at the bottom-left corner of the picture,
// each painted with the colour of its bottom-left pixel.
#include <cstddef>

#include "filter_routines.h"
#include "pixel_routines.h"
#include "ko.h"
#include "passes.h"

extern "C" {

KO_EXPORT int32_t KO_API koMosaic(KO_BLIT_PARAMETERS, int32_t blockSize, int32_t /*reserved*/) {
    const int32_t side = blockSize < 1 ? 1 : blockSize;
    return ko::FilterPass(ko::StandardFilterPlan(KO_BLIT_ARGUMENTS),
                          [=](ko::Pixels pixels) { ko::MosaicInPlace(pixels, side); });
}

}  // extern "C"
