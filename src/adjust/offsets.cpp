// Offset adjustments: brightness, ambient light, hue shift, inversion about
// a level.  Each clamps its parameter, works out its per-channel constants
// and runs one FilterPass whose routine changes every channel by itself.
#include "adjust.h"
#include "pixel_routines.h"
#include "colour.h"
#include "ko.h"
#include "numbers.h"
#include "passes.h"

namespace ko {

ChannelOffsets AmbientOffsets(COLORREF lightColor, int32_t intensity) {
    return ChannelOffsets{koGetBlue(lightColor) + intensity - 255, koGetGreen(lightColor) + intensity - 255,
                          koGetRed(lightColor) + intensity - 255};
}

namespace {

// (x * 0.06) * 255.0 truncated: 0 to 255 across the width of one band.
int32_t Ramp(double x) { return static_cast<int32_t>(TruncateToInt64((x * 0.06) * 255.0)); }

// Band bounds: the doubles nearest to 100/6, 200/6, 400/6 and 500/6.
constexpr double kSixth = 16.666666666666668;
constexpr double kTwoSixths = 33.333333333333336;
constexpr double kFourSixths = 66.66666666666667;
constexpr double kFiveSixths = 83.33333333333333;

}  // namespace

ChannelOffsets HueOffsets(double hueShift) {
    const double percent = hueShift * 100.0;
    const int32_t sign = percent < 0 ? -1 : 1;
    const double a = percent < 0 ? percent * -1.0 : percent;
    int32_t red = 0, green = 0, blue = 0;
    // Each band excludes its lower bound and includes its upper one.
    if (a > 0 && a <= kSixth) {
        red = 255, green = Ramp(a);
    } else if (a > kSixth && a <= kTwoSixths) {
        red = Ramp(kTwoSixths - a), green = 255;
    } else if (a > kTwoSixths && a <= 50) {
        green = 255, blue = Ramp(a - kTwoSixths);
    } else if (a > 50 && a <= kFourSixths) {
        green = Ramp(kFourSixths - a), blue = 255;
    } else if (a > kFourSixths && a <= kFiveSixths) {
        red = Ramp(a - kFourSixths), blue = 255;
    } else if (a > kFiveSixths && a <= 100) {
        red = 255, blue = Ramp(100 - a);
    }
    return ChannelOffsets{blue * sign, green * sign, red * sign};
}

}  // namespace ko

extern "C" {

KO_EXPORT int32_t KO_API koBrightness(KO_BLIT_PARAMETERS, int32_t amount, int32_t /*reserved*/) {
    const int32_t offset = ko::ClampInt(amount, -255, 255);
    return ko::FilterPass(ko::StandardFilterPlan(KO_BLIT_ARGUMENTS),
                          [=](ko::Pixels pixels) { ko::AddOffsets(pixels, {offset, offset, offset}); });
}

KO_EXPORT int32_t KO_API koAmbientLight(KO_BLIT_PARAMETERS, COLORREF lightColor, int32_t intensity,
                                        int32_t /*reserved*/) {
    const ko::ChannelOffsets offsets = ko::AmbientOffsets(lightColor, ko::ClampInt(intensity, 0, 255));
    return ko::FilterPass(ko::StandardFilterPlan(KO_BLIT_ARGUMENTS),
                          [=](ko::Pixels pixels) { ko::AddOffsets(pixels, offsets); });
}

KO_EXPORT int32_t KO_API koHue(KO_BLIT_PARAMETERS, double hueShift, int32_t /*reserved*/) {
    const ko::ChannelOffsets offsets = ko::HueOffsets(ko::ClampReal(hueShift, -1.0, 1.0));
    return ko::FilterPass(ko::StandardFilterPlan(KO_BLIT_ARGUMENTS),
                          [=](ko::Pixels pixels) { ko::AddOffsets(pixels, offsets); });
}

KO_EXPORT int32_t KO_API koInversion(KO_BLIT_PARAMETERS, int32_t level, int32_t /*reserved*/) {
    const int32_t clamped = ko::ClampInt(level, 0, 255);
    return ko::FilterPass(ko::StandardFilterPlan(KO_BLIT_ARGUMENTS),
                          [=](ko::Pixels pixels) { ko::DistanceFromLevel(pixels, clamped); });
}

}  // extern "C"
