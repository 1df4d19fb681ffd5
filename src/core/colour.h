// Colour values and channel arithmetic used inside the pixel loops.  The
// exported functions of the same names forward to these, so an effect and a
// caller get the same value.
#pragma once

#include <cstdint>

#include "device.h"

namespace ko {

constexpr COLORREF koRGB(int32_t red, int32_t green, int32_t blue) {
    return (static_cast<uint32_t>(red) & 0xFF) | ((static_cast<uint32_t>(green) & 0xFF) << 8) |
           ((static_cast<uint32_t>(blue) & 0xFF) << 16);
}

constexpr int32_t koGetRed(COLORREF color) { return static_cast<int32_t>(color & 0xFF); }
constexpr int32_t koGetGreen(COLORREF color) { return static_cast<int32_t>((color >> 8) & 0xFF); }
constexpr int32_t koGetBlue(COLORREF color) { return static_cast<int32_t>((color >> 16) & 0xFF); }

constexpr COLORREF koPaletteIndex(int32_t index) { return 0x01000000u | (static_cast<uint32_t>(index) & 0xFFFF); }

constexpr COLORREF koPaletteRGB(int32_t red, int32_t green, int32_t blue) {
    return 0x02000000u | koRGB(red, green, blue);
}

constexpr uint32_t koCMYK(int32_t cyan, int32_t magenta, int32_t yellow, int32_t black) {
    return (static_cast<uint32_t>(black) & 0xFF) | ((static_cast<uint32_t>(yellow) & 0xFF) << 8) |
           ((static_cast<uint32_t>(magenta) & 0xFF) << 16) | ((static_cast<uint32_t>(cyan) & 0xFF) << 24);
}

// The one blend rule of the library.  The end weights return their argument
// untouched; in between, 32-bit wrapping arithmetic and an arithmetic shift
// by 8 (a division by 256, rounding toward minus infinity — not by 255).
constexpr int32_t koShadeColors(int32_t value1, int32_t value2, int32_t weight) {
    if (weight == 0) return value1;
    if (weight == 255) return value2;
    const uint32_t sum = (255u - static_cast<uint32_t>(weight)) * static_cast<uint32_t>(value1) +
                         static_cast<uint32_t>(weight) * static_cast<uint32_t>(value2);
    return static_cast<int32_t>(sum) >> 8;
}

// koShadeColors(first, second, weight) for weights 0..255 written as shares
// of 256, so the end weights come out exact: weight 0 is (256, 0), 255 is
// (0, 256), anything else (255 - weight, weight).
struct ShadeShares {
    uint32_t first, second;
};
constexpr ShadeShares ShadeSharesOf(int32_t weight) {
    if (weight == 0) return {256, 0};
    if (weight == 255) return {0, 256};
    return {255 - static_cast<uint32_t>(weight), static_cast<uint32_t>(weight)};
}

// koShadeColors on the blue, green and red bytes of two pixel words at once
// (fourth byte 0 in the result): blue and red share one multiplication in
// 16-bit fields that never carry into each other, every sum being below
// 65536.
constexpr uint32_t ShadeWords(uint32_t first, uint32_t second, ShadeShares s) {
    const uint32_t blueRed = (((first & 0x00FF00FF) * s.first + (second & 0x00FF00FF) * s.second) >> 8) & 0x00FF00FF;
    const uint32_t green = (((first & 0x0000FF00) * s.first + (second & 0x0000FF00) * s.second) >> 8) & 0x0000FF00;
    return blueRed | green;
}

constexpr int32_t ClampChannel(int32_t value) { return value < 0 ? 0 : value > 255 ? 255 : value; }

// The first `count` (at most 4) bytes at `source` as the low-order bytes of a
// 32-bit word, in memory order; with 4 this is a pixel's whole word.
constexpr uint32_t ReadPixelWord(const uint8_t *source, uint32_t count) {
    uint32_t word = 0;
    for (uint32_t i = 0; i < count && i < 4; ++i) word |= static_cast<uint32_t>(source[i]) << (8 * i);
    return word;
}

}  // namespace ko
