// The tonal pixel routines against the arithmetic of each adjustment written
// out per pixel, on buffers holding every channel value, with lengths that
// leave every possible remainder after the vector body, and with arbitrary
// fourth bytes that must come through untouched.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "adjust.h"
#include "colour.h"
#include "colour_mix.h"
#include "adjust_routines.h"
#include "pixel_routines.h"

namespace {

using ko::ClampChannel;
using ko::koShadeColors;

// Plain ints, so that sums and differences in the expected arithmetic cannot wrap before they are
// clamped. The order follows the bytes in memory: blue, green, red, fourth.
struct Channels {
    int b, g, r, fourth;
};

// 256 pixels in which blue, green and red each take every value once (in
// different orders), then pseudo-random pixels, `extra` of them.
std::vector<uint8_t> EveryValue(int extra) {
    std::vector<uint8_t> bytes;
    for (int v = 0; v < 256; ++v) {
        bytes.push_back(static_cast<uint8_t>(v));
        bytes.push_back(static_cast<uint8_t>(255 - v));
        // An odd factor modulo 256 maps the 256 inputs to 256 different results, so red takes
        // every value once. An even factor would repeat some and miss others. The fourth byte uses
        // 13 for the same reason.
        bytes.push_back(static_cast<uint8_t>((v * 7 + 3) & 0xFF));
        bytes.push_back(static_cast<uint8_t>((v * 13) & 0xFF));
    }
    // A fixed start makes each run use the same bytes, so a failure can be repeated. The unsigned
    // product wraps modulo 2^32 by definition, and the top byte of the state is the one stored.
    uint32_t state = 99;
    for (int i = 0; i < extra * 4; ++i) {
        state = state * 1664525u + 1013904223u;
        bytes.push_back(static_cast<uint8_t>(state >> 24));
    }
    return bytes;
}

// Runs `routine` on buffers of several lengths (every remainder modulo the
// vector width) and checks every pixel against `expected`.
void Check(const std::function<void(ko::Pixels)> &routine, const std::function<Channels(Channels)> &expected,
           const char *what) {
    // The fixed 256 pixels divide evenly by 4, 8, 16, 32 and 64, so `extra` alone decides the
    // remainder: 63 gives 319 pixels, which leaves 15 after blocks of 16 and 63 after blocks of
    // 64.
    for (int extra : {0, 1, 2, 3, 5, 13, 63}) {
        std::vector<uint8_t> bytes = EveryValue(extra);
        // The routines work in place, so the old values must be copied before the call.
        const std::vector<uint8_t> before = bytes;
        const int count = static_cast<int>(bytes.size() / 4);
        routine(ko::Pixels{bytes.data(), count, 1});
        for (int i = 0; i < count; ++i) {
            const uint8_t *old = &before[static_cast<size_t>(i) * 4];
            // The fourth member of the expected value is never compared; the lambdas below return
            // 0 there as a filler.
            const Channels want = expected(Channels{old[0], old[1], old[2], old[3]});
            const uint8_t *got = &bytes[static_cast<size_t>(i) * 4];
            ASSERT_EQ(got[0], want.b) << what << ", pixel " << i << " blue " << int(old[0]);
            ASSERT_EQ(got[1], want.g) << what << ", pixel " << i << " green " << int(old[1]);
            ASSERT_EQ(got[2], want.r) << what << ", pixel " << i << " red " << int(old[2]);
            // Compared with the old byte and not with `want`, which makes this rule hold for each
            // routine passed to Check.
            ASSERT_EQ(got[3], old[3]) << what << ", pixel " << i << ": the fourth byte must not change";
        }
    }
}

// Covers sums beyond both ends, such as 200 + 77 = 277, stored as 255, and 3 - 255 = -252, stored
// as 0. The three offsets differ in most rounds, so applying one to the wrong channel is noticed.
TEST(AdjustRoutines, AddOffsetsClampsEachSum) {
    const int offsets[] = {-255, -254, -128, -1, 0, 1, 77, 254, 255};
    for (int b : offsets)
        for (int g : {-255, -1, 0, 1, 255})
            for (int r : {-128, 0, 200}) {
                Check([&](ko::Pixels p) { ko::AddOffsets(p, {b, g, r}); },
                      [&](Channels c) {
                          return Channels{ClampChannel(c.b + b), ClampChannel(c.g + g), ClampChannel(c.r + r), 0};
                      },
                      "AddOffsets");
            }
}

// The result is an absolute difference: level 77 and channel 200 give 123, where an unsigned byte
// subtraction would wrap to 133. Level 255 must match InvertChannels.
TEST(AdjustRoutines, DistanceFromLevelAndInvert) {
    for (int level : {0, 1, 77, 128, 254, 255}) {
        Check([&](ko::Pixels p) { ko::DistanceFromLevel(p, level); },
              [&](Channels c) { return Channels{std::abs(level - c.b), std::abs(level - c.g), std::abs(level - c.r), 0}; },
              "DistanceFromLevel");
    }
    Check([](ko::Pixels p) { ko::InvertChannels(p); },
          [](Channels c) { return Channels{255 - c.b, 255 - c.g, 255 - c.r, 0}; }, "InvertChannels");
}

// The weight belongs to the pixel: 0 leaves only the grey and 255 the pixel itself. The grey is a
// truncated third of the sum, so a vector version must divide exactly for all sums up to 765.
TEST(AdjustRoutines, MixWithGreyForEveryWeight) {
    for (int s = 0; s < 256; ++s) {
        Check([&](ko::Pixels p) { ko::MixWithGrey(p, s); },
              [&](Channels c) {
                  const int grey = (c.b + c.g + c.r) / 3;
                  return Channels{koShadeColors(grey, c.b, s), koShadeColors(grey, c.g, s), koShadeColors(grey, c.r, s), 0};
              },
              "MixWithGrey");
    }
}

// Here too w is the pixel's share, so 0 gives the tone and 255 keeps the pixel. The export koTone
// counts the other way: 255 fills with the tone.
TEST(AdjustRoutines, MixWithColourForEveryWeight) {
    for (const Channels tone : {Channels{0, 0, 0, 0}, Channels{255, 255, 255, 0}, Channels{0, 128, 255, 0},
                                Channels{17, 200, 93, 0}}) {
        for (int w = 0; w < 256; ++w) {
            Check([&](ko::Pixels p) { ko::MixWithColour(p, {tone.b, tone.g, tone.r, w}); },
                  [&](Channels c) {
                      return Channels{koShadeColors(tone.b, c.b, w), koShadeColors(tone.g, c.g, w),
                                      koShadeColors(tone.r, c.r, w), 0};
                  },
                  "MixWithColour");
        }
    }
}

// The table routines with and without the AVX-512 tier's VBMI step (where
// the CPU has VBMI; elsewhere both runs take the same copies).
TEST(AdjustRoutines, RoundDownToEveryStep) {
    for (bool vbmi : {true, false}) {
        ko::AllowVbmi(vbmi);
        // Step 1 changes nothing, and 256 and 257 lie above every channel value, so all channels
        // become 0. In between, 200 with step 64 gives 200 - 8 = 192.
        for (int step = 1; step <= 257; ++step) {
            Check([&](ko::Pixels p) { ko::RoundDownToStep(p, step); },
                  [&](Channels c) {
                      if (step > 255) return Channels{0, 0, 0, 0};
                      return Channels{c.b - c.b % step, c.g - c.g % step, c.r - c.r % step, 0};
                  },
                  vbmi ? "RoundDownToStep" : "RoundDownToStep without VBMI");
        }
    }
    // The setting outlasts the call that makes it, so it must be put back or later tests would run
    // without the VBMI step.
    ko::AllowVbmi(true);
}

// The entries are pseudo-random, so neighbouring ones are mostly unrelated and a lookup that is
// off by one index is likely to show. One table serves all three colour channels.
TEST(AdjustRoutines, ApplyChannelTable) {
    uint8_t table[256];
    uint32_t state = 7;
    for (auto &entry : table) {
        state = state * 1664525u + 1013904223u;
        entry = static_cast<uint8_t>(state >> 24);
    }
    for (bool vbmi : {true, false}) {
        ko::AllowVbmi(vbmi);
        Check([&](ko::Pixels p) { ko::ApplyChannelTable(p, table); },
              [&](Channels c) { return Channels{table[c.b], table[c.g], table[c.r], 0}; },
              vbmi ? "ApplyChannelTable" : "ApplyChannelTable without VBMI");
    }
    ko::AllowVbmi(true);
}

TEST(AdjustRoutines, ReplaceExactAndWithinATolerance) {
    // Old colours that the every-value pixels hit, and one they miss.
    for (const Channels old : {Channels{10, 245, 73, 0}, Channels{0, 255, 3, 0}, Channels{1, 1, 1, 0}}) {
        // Old colour first, then the new one, both as blue, green, red. (10, 245, 73) is the pixel
        // for v = 10, since 255 - 10 is 245 and 10 * 7 + 3 is 73. (1, 1, 1) is not among the first
        // 256 pixels, because blue 1 comes with green 254.
        const ko::Replacement r{old.b, old.g, old.r, 201, 202, 203};
        Check([&](ko::Pixels p) { ko::ReplaceExact(p, r); },
              [&](Channels c) {
                  const bool match = c.b == old.b && c.g == old.g && c.r == old.r;
                  return match ? Channels{201, 202, 203, 0} : c;
              },
              "ReplaceExact");
        for (int tolerance : {0, 1, 2, 10, 128, 254, 255}) {
            Check([&](ko::Pixels p) { ko::ReplaceWithin(p, r, tolerance); },
                  [&](Channels c) {
                      // All three channels must lie strictly inside the tolerance, so 0 matches
                      // nothing and 1 means equality.
                      const bool match = std::abs(old.b - c.b) < tolerance && std::abs(old.g - c.g) < tolerance &&
                                         std::abs(old.r - c.r) < tolerance;
                      return match ? Channels{201, 202, 203, 0} : c;
                  },
                  "ReplaceWithin");
        }
    }
}

// Negative sizes count as empty. The buffer holds one pixel, so a routine that ignored a zero or
// negative size could write past its end. Each argument below would change the pixel 1, 2, 3 if it
// were processed.
TEST(AdjustRoutines, EmptyBuffersAreLeftAlone) {
    uint8_t pixel[4] = {1, 2, 3, 4};
    for (const auto &size : {std::pair{0, 1}, std::pair{1, 0}, std::pair{-1, 5}, std::pair{5, -1}}) {
        const ko::Pixels p{pixel, size.first, size.second};
        ko::AddOffsets(p, {255, 255, 255});
        ko::InvertChannels(p);
        ko::MixWithGrey(p, 0);
        ko::RoundDownToStep(p, 256);
        ko::ReplaceWithin(p, {1, 2, 3, 0, 0, 0}, 255);
    }
    EXPECT_EQ(pixel[0], 1);
    EXPECT_EQ(pixel[1], 2);
    EXPECT_EQ(pixel[2], 3);
    EXPECT_EQ(pixel[3], 4);
}

}  // namespace
