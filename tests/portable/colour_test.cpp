/*
 * Checks how colour values are packed, unpacked, blended, clamped and read from memory, mostly
 * with tables of inputs and worked results. Packing and unpacking are held against literals and
 * also against the platform's RGB and GetRValue family, so both must agree. The blend is called as
 * the export and as the function in namespace ko, with one expected value for the two. The tests
 * share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>

#include "colour.h"
#include "ko.h"

namespace {

struct Rgb3 {
    int32_t a, b, c;
    uint32_t expected;
};

TEST(ColourValues, RgbPacksTheLowByteOfEachChannel) {
    const Rgb3 cases[] = {
        {255, 128, 0, 0x000080FF}, {256, 0, 0, 0}, {-1, 0, 0, 0x000000FF},
        {256, -1, 300, 0x002CFF00}, {0x12, 0x34, 0x56, 0x00563412},
    };
    // Each channel is cut to its low byte, not clamped: 256 becomes 0, -1 becomes 255, and 300, or
    // 0x12C, becomes 0x2C.
    for (const auto &c : cases) {
        EXPECT_EQ(koRGB(c.a, c.b, c.c), c.expected) << c.a << "," << c.b << "," << c.c;
        EXPECT_EQ(koRGB(c.a, c.b, c.c), static_cast<uint32_t>(RGB(c.a, c.b, c.c)));
    }
}

TEST(ColourValues, GettersTakeOneByteAndIgnoreTheKindByte) {
    struct Case {
        COLORREF color;
        int32_t red, green, blue;
    } cases[] = {
        {0x00123456, 0x56, 0x34, 0x12},
        {0xFFFFFFFF, 255, 255, 255},
        {0x01000005, 5, 0, 0},
        {0x02ABCDEF, 0xEF, 0xCD, 0xAB},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(koGetRed(c.color), c.red);
        EXPECT_EQ(koGetGreen(c.color), c.green);
        EXPECT_EQ(koGetBlue(c.color), c.blue);
        EXPECT_EQ(koGetRed(c.color), GetRValue(c.color));
        EXPECT_EQ(koGetGreen(c.color), GetGValue(c.color));
        EXPECT_EQ(koGetBlue(c.color), GetBValue(c.color));
    }
}

// The index keeps 16 bits, so 0x12345 becomes 0x2345, under the kind byte 0x01. koCMYK puts its
// first argument in the top byte, which makes the value negative when read as a signed int.
TEST(ColourValues, PaletteReferencesAndCmyk) {
    EXPECT_EQ(koPaletteIndex(5), 0x01000005u);
    EXPECT_EQ(koPaletteIndex(0x12345), 0x01002345u);
    EXPECT_EQ(koPaletteIndex(-1), 0x0100FFFFu);
    EXPECT_EQ(koPaletteRGB(255, 0, 0), 0x020000FFu);
    EXPECT_EQ(koPaletteRGB(256, -1, 300), 0x022CFF00u);
    EXPECT_EQ(koCMYK(1, 2, 3, 4), 0x01020304u);
    EXPECT_EQ(koCMYK(255, 0, 0, 0), 0xFF000000u);
    EXPECT_EQ(static_cast<int32_t>(koCMYK(255, 0, 0, 0)), -16777216);
    EXPECT_EQ(koCMYK(-1, 256, 0x1FF, INT_MIN), 0xFF00FF00u);
}

TEST(ColourValues, ShadeColorsBlendsWithADivisorOf256) {
    const struct {
        int32_t value1, value2, weight, expected;
    } cases[] = {
        {10, 20, 0, 10},       {10, 20, 255, 20},     {300, -5, 0, 300},    {300, -5, 255, -5},
        {0, 255, 128, 127},    {255, 0, 128, 126},    {255, 255, 128, 254}, {100, 100, 1, 99},
        {1, 1, 128, 0},        {0, 255, 300, 298},    {0, 1, -1, -1},       {0, 0, 77, 0},
        // 32-bit wrapping products and an arithmetic shift: no overflow trap.
        // 253 * INT_MAX + 2 * INT_MAX wraps to 0x7FFFFF01, which shifts to 0x7FFFFF.
        {INT_MAX, INT_MAX, 2, 0x7FFFFF},
        // 254 * INT_MIN + 1 * -1 wraps to -1, which shifts to -1 (toward minus infinity).
        {INT_MIN, -1, 1, -1},
        // (255 - INT_MIN) * INT_MIN + INT_MIN * 1 wraps to 0.
        {INT_MIN, 1, INT_MIN, 0},
    };
    // Weights 0 and 255 return an input unchanged, even outside 0 to 255. Otherwise the sum is
    // shifted right by 8: (0, 255, 128) gives 32640 >> 8 = 127, but (255, 0, 128) gives 127 * 255
    // >> 8 = 126.
    for (const auto &c : cases) {
        EXPECT_EQ(koShadeColors(c.value1, c.value2, c.weight), c.expected)
            << c.value1 << ", " << c.value2 << ", " << c.weight;
        EXPECT_EQ(ko::koShadeColors(c.value1, c.value2, c.weight), c.expected);
    }
}

TEST(ColourValues, ShadeColorsOfChannelsIsTheMeanOrOneBelow) {
    for (int32_t a = 0; a < 256; a += 15) {
        for (int32_t b = 0; b < 256; b += 17) {
            for (int32_t w = 1; w < 255; w += 23) {
                // The weighted sum is at most 65025, and dividing that by 256 instead of 255
                // lowers it by less than 1, so the truncated results differ by at most one.
                const int32_t exact = ((255 - w) * a + w * b) / 255;
                const int32_t got = koShadeColors(a, b, w);
                EXPECT_TRUE(got == exact || got == exact - 1) << a << " " << b << " " << w;
            }
        }
    }
}

TEST(ChannelArithmetic, ClampChannel) {
    const struct {
        int32_t value, expected;
    } cases[] = {{-5, 0}, {0, 0}, {1, 1}, {254, 254}, {255, 255}, {256, 255}, {INT_MIN, 0}, {INT_MAX, 255}};
    for (const auto &c : cases) EXPECT_EQ(ko::ClampChannel(c.value), c.expected) << c.value;
}

// The first byte lands in the lowest bits, and bytes beyond the count read as 0.
TEST(ChannelArithmetic, ReadPixelWordTakesCountBytesInMemoryOrder) {
    const uint8_t bytes[4] = {0x10, 0x20, 0x30, 0x00};
    EXPECT_EQ(ko::ReadPixelWord(bytes, 4), 0x00302010u);
    EXPECT_EQ(ko::ReadPixelWord(bytes, 3), 0x00302010u);
    EXPECT_EQ(ko::ReadPixelWord(bytes, 1), 0x00000010u);
    EXPECT_EQ(ko::ReadPixelWord(bytes, 0), 0u);
    const uint8_t full[4] = {0x01, 0x02, 0x03, 0xF4};
    EXPECT_EQ(ko::ReadPixelWord(full, 4), 0xF4030201u);
}

}  // namespace
