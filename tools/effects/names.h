// Names typed on the command line beside numbers: the raster operations of
// wingdi.h and the colours of CSS.
#pragma once

#include <cstdint>
#include <string>

namespace kotool {

// SRCCOPY, srcinvert, ...: the operation's code; false for another name.
bool RasterOperationNamed(const std::string &name, uint32_t &code);
// red, SteelBlue, ...: the colour as 0x00RRGGBB; false for another name.
bool CssColourNamed(const std::string &name, uint32_t &rgb);

}  // namespace kotool
