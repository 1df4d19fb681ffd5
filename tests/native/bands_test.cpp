// Every effect the tool streams gives, band by band, exactly what it gives
// on the whole picture: whatever the size, the band height and where the
// bands fall against the effect's blocks, lines and neighbours.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "bands.h"

namespace {

using kotool::Effect;
using Values = std::map<std::string, std::string>;

// The effects that stream, each with values that move its blocks, lines or
// reach about.
std::vector<std::pair<const Effect *, Values>> StreamedCases() {
    std::vector<std::pair<const Effect *, Values>> cases;
    for (const Effect &effect : kotool::Effects()) {
        if (!kotool::BandRuleOf(effect, {}).streams) continue;
        cases.push_back({&effect, {}});
        if (effect.name == "mosaic")
            for (const char *size : {"1", "3", "7", "-2"}) cases.push_back({&effect, {{"blockSize", size}}});
        if (effect.name == "gridelines" || effect.name == "scanlines")
            for (const char *spacing : {"0", "2", "6", "2147483647"})
                cases.push_back({&effect, {{"spacing", spacing}, {"verticalLines", "1"}}});
        if (effect.name == "emboss" || effect.name == "engrave") cases.push_back({&effect, {{"depth", "3.5"}}});
    }
    return cases;
}

struct Source {
    int width, height;
    std::vector<uint32_t> words;
    std::vector<uint8_t> alpha;
};

Source RandomSource(std::mt19937 &random, int width, int height, bool alpha) {
    Source source{width, height, std::vector<uint32_t>(static_cast<size_t>(width) * height), {}};
    for (uint32_t &word : source.words) word = random() & 0xFFFFFF;
    // Some runs of the key colours the blits and replacements look for.
    for (size_t i = 0; i < source.words.size(); i += 5) source.words[i] = 0xFF00FF;
    if (alpha) {
        source.alpha.resize(source.words.size());
        for (uint8_t &a : source.alpha) a = static_cast<uint8_t>(random());
    }
    return source;
}

std::vector<uint32_t> Whole(const Effect &effect, const Values &values, const Source &source) {
    kotool::PixelBuffer pixels(source.width, source.height);
    std::memcpy(pixels.data(), source.words.data(), source.words.size() * 4);
    kotool::ApplyInPlace(effect, values, pixels, source.width, source.height);
    return std::vector<uint32_t>(pixels.begin(), pixels.end());
}

// The banded result, and the rows the reader was asked for, which must be
// the picture's once each, in order.
void ExpectBandsEqualWhole(const Effect &effect, const Values &values, const Source &source, int bandRows) {
    size_t readAt = 0;
    std::vector<uint32_t> words;
    std::vector<uint8_t> alpha;
    const bool hasAlpha = !source.alpha.empty();
    kotool::RunInBands(
        effect, values, source.width, source.height, hasAlpha, bandRows,
        [&](uint32_t *to, uint8_t *alphaTo, int count) {
            const size_t n = static_cast<size_t>(count) * source.width;
            ASSERT_LE(readAt + n, source.words.size());
            std::memcpy(to, source.words.data() + readAt, n * 4);
            if (hasAlpha) std::memcpy(alphaTo, source.alpha.data() + readAt, n);
            readAt += n;
        },
        [&](const uint32_t *from, const uint8_t *alphaFrom, int count) {
            const size_t n = static_cast<size_t>(count) * source.width;
            words.insert(words.end(), from, from + n);
            if (hasAlpha) alpha.insert(alpha.end(), alphaFrom, alphaFrom + n);
        });
    EXPECT_EQ(readAt, source.words.size());
    const std::vector<uint32_t> whole = Whole(effect, values, source);
    ASSERT_EQ(words.size(), whole.size());
    size_t first = 0;
    while (first < whole.size() && words[first] == whole[first]) ++first;
    EXPECT_EQ(first, whole.size()) << effect.name << " " << source.width << " x " << source.height << ", bands of "
                                   << bandRows << ": differs first at row " << first / source.width << ", column "
                                   << first % source.width;
    if (hasAlpha) {
        EXPECT_EQ(alpha, source.alpha) << effect.name;
    }
}

TEST(Bands, EveryStreamedEffectGivesTheWholePicturesResult) {
    std::mt19937 random(44);
    for (const auto &[effect, values] : StreamedCases()) {
        for (int trial = 0; trial < 12; ++trial) {
            const int width = 1 + static_cast<int>(random() % 29), height = 1 + static_cast<int>(random() % 61);
            const int bandRows = 1 + static_cast<int>(random() % (height + 2));
            ExpectBandsEqualWhole(*effect, values, RandomSource(random, width, height, trial % 3 == 0), bandRows);
        }
    }
}

// A band boundary at each awkward place: one row, a band's height and one
// either side of it, a prime, bands of one row.
TEST(Bands, RowCountsAroundTheBandHeight) {
    std::mt19937 random(7);
    constexpr int kBand = 8;
    for (const auto &[effect, values] : StreamedCases())
        for (const int height : {1, 2, kBand - 1, kBand, kBand + 1, 2 * kBand + 1, 37})
            for (const int bandRows : {1, kBand})
                ExpectBandsEqualWhole(*effect, values, RandomSource(random, 13, height, false), bandRows);
}

TEST(Bands, TheEffectsThatNeedTheWholePictureDoNotStream) {
    for (const char *name : {"blur", "rotate", "render", "zoom", "light", "drawtext", "text", "scroll", "screenshot"})
        EXPECT_FALSE(kotool::BandRuleOf(*kotool::FindEffect(name), {}).streams) << name;
    // The blocks and lines a band keeps whole.
    EXPECT_EQ(kotool::BandRuleOf(*kotool::FindEffect("mosaic"), {{"blockSize", "0"}}).step, 1);
    EXPECT_EQ(kotool::BandRuleOf(*kotool::FindEffect("gridelines"), {{"spacing", "1000"}}).step, 255);
}

TEST(Bands, BandsHoldAQuarterMillionPixels) {
    EXPECT_EQ(kotool::BandRows(5640), 46);
    EXPECT_EQ(kotool::BandRows(1 << 20), 1);
    EXPECT_EQ(kotool::BandRows(0), 1 << 18);
}

}  // namespace
