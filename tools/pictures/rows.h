// A picture read or written a band of rows at a time: what a streamed
// decoder gives and a streamed encoder takes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "picture.h"

namespace kotool {

// The next `count` rows, `width` words each (0x00RRGGBB), and with an
// alpha plane one byte a pixel (nullptr without).
using RowReader = std::function<void(uint32_t *words, uint8_t *alpha, int count)>;
using RowWriter = std::function<void(const uint32_t *words, const uint8_t *alpha, int count)>;

struct RowSource {
    Picture header;  // its size, profile, metadata and notes; no pixels
    bool alpha = false;
    RowReader read;  // throws Failure with the cause where the file is damaged
};

// A file read without its image data, which its row source reads from the
// file as the rows go (natively a large PNG's run of IDAT chunks, held as
// one empty IDAT chunk): the run lies at `offset` in the file, `length`
// long, and begins at `split` in the bytes held.  `length` 0: the bytes
// hold the whole file.
struct LeftInFile {
    std::string path;
    uint64_t offset = 0, length = 0, fileSize = 0;
    size_t split = 0;
};

struct RowSink {
    RowWriter write;
    std::function<void()> finish;  // the file's end; the picture is written when it returns
};

}  // namespace kotool
