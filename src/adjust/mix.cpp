// Mix and quantise adjustments: greyscale, negative, saturation, toning,
// colour reduction and gamma.  Each clamps its parameter, works out its
// per-call constants and runs one FilterPass.
#include <cmath>

#include "adjust.h"
#include "colour_mix.h"
#include "pixel_routines.h"
#include "colour.h"
#include "hsl.h"
#include "ko.h"
#include "numbers.h"
#include "passes.h"

namespace ko {

void FillGammaTable(double gamma, uint8_t table[256]) {
    const double exponent = gamma == 0.0 ? 0.0 : 1.0 / gamma;
    const bool black = gamma == 0.0 || !std::isfinite(exponent);
    for (int v = 0; v < 256; ++v) {
        if (black) {
            table[v] = 0;
            continue;
        }
        const double x = static_cast<double>(v) * kChannelFraction;
        const double y = std::pow(x, exponent);
        table[v] = static_cast<uint8_t>(TruncateToInt64(y * 255.0));
    }
}

}  // namespace ko

extern "C" {

KO_EXPORT int32_t KO_API koGreyscale(KO_BLIT_PARAMETERS, int32_t /*reserved*/) {
    // Weight 0 mixes nothing of the channel in: every channel becomes the grey.
    return ko::FilterPass(ko::StandardFilterPlan(KO_BLIT_ARGUMENTS),
                          [](ko::Pixels pixels) { ko::MixWithGrey(pixels, 0); });
}

KO_EXPORT int32_t KO_API koInvert(KO_BLIT_PARAMETERS, int32_t /*reserved*/) {
    return ko::FilterPass(ko::StandardFilterPlan(KO_BLIT_ARGUMENTS),
                          [](ko::Pixels pixels) { ko::InvertChannels(pixels); });
}

KO_EXPORT int32_t KO_API koSaturation(KO_BLIT_PARAMETERS, int32_t saturation, int32_t /*reserved*/) {
    const int32_t weight = ko::ClampInt(saturation, 0, 255);
    return ko::FilterPass(ko::StandardFilterPlan(KO_BLIT_ARGUMENTS),
                          [=](ko::Pixels pixels) { ko::MixWithGrey(pixels, weight); });
}

KO_EXPORT int32_t KO_API koTone(KO_BLIT_PARAMETERS, COLORREF toneColor, int32_t level, int32_t /*reserved*/) {
    const ko::ColourMix tone{ko::ClampChannel(ko::koGetBlue(toneColor)), ko::ClampChannel(ko::koGetGreen(toneColor)),
                           ko::ClampChannel(ko::koGetRed(toneColor)), 255 - ko::ClampInt(level, 0, 255)};
    return ko::FilterPass(ko::StandardFilterPlan(KO_BLIT_ARGUMENTS),
                          [=](ko::Pixels pixels) { ko::MixWithColour(pixels, tone); });
}

KO_EXPORT int32_t KO_API koReduceColors(KO_BLIT_PARAMETERS, int32_t amount, int32_t /*reserved*/) {
    // From 255 on the step exceeds every channel (and amount + 1 could
    // overflow): every channel becomes 0, which step 256 gives.
    const int32_t clamped = amount < 0 ? 0 : amount;
    const int32_t step = clamped >= 255 ? 256 : clamped + 1;
    return ko::FilterPass(ko::StandardFilterPlan(KO_BLIT_ARGUMENTS),
                          [=](ko::Pixels pixels) { ko::RoundDownToStep(pixels, step); });
}

KO_EXPORT int32_t KO_API koGamma(KO_BLIT_PARAMETERS, double gamma, int32_t /*reserved*/) {
    uint8_t table[256];
    ko::FillGammaTable(ko::ClampReal(gamma, 0.0, 10.0), table);
    return ko::FilterPass(ko::StandardFilterPlan(KO_BLIT_ARGUMENTS),
                          [&table](ko::Pixels pixels) { ko::ApplyChannelTable(pixels, table); });
}

}  // extern "C"
