// Colour through the picture's ICC profile, with Little CMS: a picture
// turned into sRGB (--to-srgb), and CMYK inks turned into RGB where the
// file's profile describes them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "picture.h"

namespace kotool {

// The picture's pixels turned from its profile's colours into sRGB, and the
// sRGB profile written with it.  A picture without a profile is taken as
// sRGB already.  Where Little CMS cannot read the profile, the pixels stay
// as they are and `note` says the profile was dropped.
void ToSrgb(Picture &picture, std::string &note);

// C, M, Y, K bytes (four a pixel, at `inks`) into 0x00RRGGBB words through
// a CMYK profile; false, with nothing written, where it cannot be used.
bool CmykThroughProfile(const std::vector<uint8_t> &profile, const uint8_t *inks, uint32_t *words, size_t count,
                        bool inverted);

}  // namespace kotool
