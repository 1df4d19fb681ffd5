// The ranges the ko tool prints and enforces are the library's own: at each
// finite end the export clamps (a value past the end gives the end's
// picture) and no sooner (a value just inside gives another picture).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <string>

#include "effects.h"
#include "test_surface.h"

namespace {

// Ranges that are no clamp of the library's: formulas to choose from, and
// settings of the tool's own.
const std::set<std::string> kNotClamps = {"light --mode", "drawtext --size", "text --size", "text --align"};

// Other values that make each end visible: a line colour that a weight of
// 1 moves, a mode that reads the amount, a colour the picture has.
const std::map<std::string, std::map<std::string, std::string>> kAlongside = {
    {"gridelines", {{"lineColor", "#FFFFFF"}}},
    {"scanlines", {{"lineColor", "#FFFFFF"}}},
    {"light", {{"mode", "2"}, {"intensity", "0"}}},
    {"replacecolors", {{"oldColor", "#000000"}}},
};

std::string Number(double value, bool integer) {
    char text[40];
    std::snprintf(text, sizeof text, integer ? "%.0f" : "%.17g", value);
    return text;
}

kotool::Picture PatternPicture(int width, int height, uint32_t seed) {
    kotool::Picture picture(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            picture.pixels[static_cast<size_t>(y) * width + x] = kotest::TestSurface::PatternAt(x, y, seed);
    // Channels at both extremes, which the far ends of most ranges reach.
    picture.pixels[0] = 0x000000;
    picture.pixels[1] = 0xFFFFFF;
    picture.pixels[2] = 0xFF00FF;  // the key colour of the keyed effects
    return picture;
}

TEST(ToolRanges, EachFiniteEndIsWhereTheLibraryClamps) {
    const kotool::Picture source = PatternPicture(48, 40, 5), background = PatternPicture(48, 40, 6);
    int checked = 0;
    for (const kotool::Effect &effect : kotool::Effects()) {
        for (const kotool::Param &param : effect.params) {
            const bool integer = param.kind == kotool::ParamKind::Integer;
            if ((!integer && param.kind != kotool::ParamKind::Real) || param.hex) continue;
            const std::string name = effect.name + " --" + param.name;
            if (kNotClamps.count(name)) continue;
            const auto picture = [&](double value) {
                std::map<std::string, std::string> given;
                if (const auto found = kAlongside.find(effect.name); found != kAlongside.end()) given = found->second;
                given[param.name] = Number(value, integer);
                const kotool::Picture result =
                    kotool::Apply(effect, given, source, effect.overlays ? &background : nullptr);
                return std::vector<uint32_t>(result.pixels.begin(), result.pixels.end());
            };
            const double step = integer ? 1.0 : (param.high - param.low) / 8;
            for (const bool low : {true, false}) {
                const double end = low ? param.low : param.high;
                if (std::fabs(end) >= 2147483647.0) continue;  // INT_MIN, INT_MAX: no end to reach
                const double past = low ? end - step : end + step, inside = low ? end + step : end - step;
                SCOPED_TRACE(name + (low ? " at its low end " : " at its high end ") + Number(end, integer));
                const auto atEnd = picture(end);
                EXPECT_EQ(picture(past), atEnd) << "the library takes values past the tool's end";
                EXPECT_NE(picture(inside), atEnd) << "the library clamps before the tool's end";
                ++checked;
            }
        }
    }
    EXPECT_GE(checked, 40);
}

// Every effect gives the same picture whether the tool draws on the source
// where it was read, as the call's source and destination at once (given
// up), or from a copy onto another (kept, and left as it was), and the
// result is 0x00RRGGBB whatever the library left in the fourth byte.
TEST(ToolRanges, AGivenUpSourceGivesWhatACopyGives) {
    const kotool::Picture source = PatternPicture(40, 30, 7), background = PatternPicture(40, 30, 8);
    for (const kotool::Effect &effect : kotool::Effects()) {
        SCOPED_TRACE(effect.name);
        std::map<std::string, std::string> given;
        if (const auto found = kAlongside.find(effect.name); found != kAlongside.end()) given = found->second;
        const kotool::Picture *over = effect.overlays ? &background : nullptr;
        const kotool::Picture kept = source;
        const kotool::Picture fromCopy = kotool::Apply(effect, given, kept, over);
        EXPECT_TRUE(kept.pixels == source.pixels) << "the kept source was drawn on";
        kotool::Picture givenUp = source;
        const kotool::Picture fromSource = kotool::Apply(effect, given, std::move(givenUp), over);
        EXPECT_TRUE(givenUp.pixels.empty()) << "the given-up source is released";
        ASSERT_EQ(fromSource.width, fromCopy.width);
        ASSERT_EQ(fromSource.height, fromCopy.height);
        EXPECT_EQ(std::vector<uint32_t>(fromSource.pixels.begin(), fromSource.pixels.end()),
                  std::vector<uint32_t>(fromCopy.pixels.begin(), fromCopy.pixels.end()));
        for (uint32_t word : fromSource.pixels) ASSERT_LE(word, 0xFFFFFFu);
    }
}

}  // namespace
