// A picture's pixels live in a DIB section: a copy is a second one, a move
// hands the same one over, and what is drawn through the DC is in the words.
#include <gtest/gtest.h>

#include <utility>

#include "picture_io.h"

namespace {

using kotool::Picture;
using kotool::PixelBuffer;

TEST(PixelBuffer, CopiesAreDeepMovesHandOver) {
    PixelBuffer a(3, 2);
    ASSERT_EQ(a.size(), 6u);
    for (uint32_t word : a) EXPECT_EQ(word, 0u) << "fresh pixels are black";
    for (size_t i = 0; i < a.size(); ++i) a[i] = 0x010203u * static_cast<uint32_t>(i + 1);

    PixelBuffer copy(a);
    EXPECT_NE(copy.data(), a.data());
    EXPECT_TRUE(copy == a);
    copy[5] = 0xABCDEF;
    EXPECT_EQ(a[5], 0x010203u * 6) << "the copy has pixels of its own";
    EXPECT_FALSE(copy == a);

    const uint32_t *held = a.data();
    PixelBuffer moved(std::move(a));
    EXPECT_EQ(moved.data(), held);
    EXPECT_TRUE(a.empty());
    PixelBuffer assigned;
    assigned = std::move(moved);
    EXPECT_EQ(assigned.data(), held);
    EXPECT_TRUE(moved.empty());
    assigned = copy;
    EXPECT_TRUE(assigned == copy);
    EXPECT_NE(assigned.data(), copy.data());

    // The same words in another shape are another picture.
    PixelBuffer wide(6, 1), tall(1, 6);
    EXPECT_FALSE(wide == tall);
    EXPECT_TRUE(PixelBuffer() == PixelBuffer(0, 5));
}

TEST(PixelBuffer, DrawingThroughTheDcLandsInTheWords) {
    Picture picture(4, 3);
    const HDC dc = picture.pixels.Dc();
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(picture.pixels.Dc(), dc) << "one DC, kept with the pixels";
    EXPECT_TRUE(PatBlt(dc, 0, 0, 4, 3, WHITENESS));
    SetPixel(dc, 2, 1, RGB(0x12, 0x34, 0x56));
    GdiFlush();
    EXPECT_EQ(picture.pixels[0] & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(picture.pixels[1 * 4 + 2] & 0xFFFFFF, 0x123456u) << "rows from the top, 0x00RRGGBB";
    // A copy draws on its own DIB.
    PixelBuffer copy(picture.pixels);
    EXPECT_TRUE(PatBlt(copy.Dc(), 0, 0, 4, 3, BLACKNESS));
    GdiFlush();
    EXPECT_EQ(picture.pixels[0] & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(copy[0] & 0xFFFFFF, 0u);
}

// Finishing clears the fourth byte wherever drawing left it, in the first
// word, inside, and in the last words of a picture whose size is no whole
// number of the runs it is checked in, and keeps every colour byte.
TEST(PixelBuffer, FinishingClearsEveryFourthByteAndKeepsTheColours) {
    for (const size_t marked : {size_t{0}, size_t{63}, size_t{64}, size_t{100}, size_t{141}, size_t{142}}) {
        SCOPED_TRACE(marked);
        PixelBuffer pixels(13, 11);  // 143 words
        for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint32_t>(i * 0x010203u) & 0xFFFFFF;
        pixels[marked] |= 0xFF000000u;
        pixels.FinishDrawing();
        for (size_t i = 0; i < pixels.size(); ++i)
            ASSERT_EQ(pixels[i], static_cast<uint32_t>(i * 0x010203u) & 0xFFFFFF) << "word " << i;
    }
}

TEST(PixelBuffer, AnImpossibleSizeIsRefusedInOneLine) {
    EXPECT_THROW(PixelBuffer((1 << 14) + 1, 1 << 14), kotool::Failure);  // one column past 2^28 pixels
    EXPECT_TRUE(PixelBuffer(-4, 4).empty());
}

}  // namespace
