// A picture read or written a band of rows at a time: what a streamed
// decoder gives and a streamed encoder takes.
#pragma once

#include <cstdint>
#include <functional>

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

struct RowSink {
    RowWriter write;
    std::function<void()> finish;  // the file's end; the picture is written when it returns
};

}  // namespace kotool
