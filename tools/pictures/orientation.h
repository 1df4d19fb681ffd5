// Which way up a picture is shown: the EXIF orientation its file records
// (JPEG and WebP EXIF, PNG eXIf, the TIFF tag), and the picture turned and
// mirrored that way, as browsers and image viewers show it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "picture.h"

namespace kotool {

// The orientation the file's own bytes record: 1 to 8, another number where
// the tag holds one, 0 where the file records none.
uint32_t RecordedOrientation(const std::vector<uint8_t> &file);

// How many frames (GIF, WebP) or pages (TIFF) the file holds, read from its
// structure alone; 1 for the formats of one picture.
size_t FramesRecorded(const std::vector<uint8_t> &file);

// The picture as orientation 2 to 8 shows it (5 to 8 swap its sides);
// alpha goes along.  Other orientations give it as it is.
Picture Oriented(const Picture &picture, uint32_t orientation);

// The picture the way its file says it is shown (its orientation then 1);
// where the file records a number that names no orientation, as stored,
// with `note` saying so (empty otherwise).
Picture Upright(Picture picture, std::string &note);

}  // namespace kotool
