// What a photograph carries, taken from and put into a file's bytes by
// hand, for ko.exe, whose codecs (WIC's) keep none of it: the EXIF, XMP and
// Photoshop blocks and the ICC profile of JPEG and WebP, EXIF and XMP of PNG.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "picture.h"

namespace kotool {

// Fills the picture's metadata and profile from its file; returns what the
// file carries that was not taken (words for a note: a PNG's compressed
// profile), or empty.
std::string TakeCarried(const std::vector<uint8_t> &file, Picture &picture);

// The encoded file with the picture's metadata and profile put in: JPEG
// all of them, PNG its EXIF and XMP; other formats as they are.
std::vector<uint8_t> WithCarried(const std::vector<uint8_t> &encoded, const Picture &picture, Format format);

}  // namespace kotool
