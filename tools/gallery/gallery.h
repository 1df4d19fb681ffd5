// `ko gallery`: every effect, with sweeps of its main parameter, rendered
// into a folder of pictures and a page of thumbnails linked to them.
#pragma once

#include <string>
#include <vector>

namespace kotool {

// args: [IN] DIR.  Returns the exit status; throws Failure.
int Gallery(const std::vector<std::string> &args);

}  // namespace kotool
