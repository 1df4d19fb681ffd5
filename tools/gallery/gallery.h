// `ko gallery`: every effect, with sweeps of its main parameter, rendered
// into a folder of pictures and a page of thumbnails linked to them.
#pragma once

#include <string>
#include <vector>

namespace kotool {

// The widest picture the gallery shows at its own size: a larger IN is
// shrunk to this width first, unless `fullSize`.
constexpr int kGalleryWidth = 1024;

// args: [IN] DIR.  Returns the exit status; throws Failure.
int Gallery(const std::vector<std::string> &args, bool fullSize = false);

}  // namespace kotool
