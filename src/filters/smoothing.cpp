// Smoothing filters: a blur that carries its smoothing along the scan order,
// and a five-point anti-aliasing of the source over the destination.
#include <cstddef>

#include "kernels.h"
#include "filters.h"
#include "ko.h"
#include "passes.h"

namespace ko {

namespace {

// Pixels of a row handled per step of the blur's first stage.
constexpr int kBlurChunk = 256;

// The part of each sum that the scan order doesn't touch while a row is
// smoothed: the three column sums of the rows below (already smoothed) and
// above (as resampled), plus the pixel itself and its right neighbour (still
// as resampled), for columns first to first + count - 1.  Blue with red and
// green with the fourth byte are summed in pairs of 16-bit fields (at most
// 8 x 255, so no field carries into the next).
KO_INLINE_BODY void BlurBaseSums(uint32_t *blueRed, uint32_t *green, const uint32_t *below, const uint32_t *row,
                                const uint32_t *above, int first, int count) {
    for (int i = 0; i < count; ++i) {
        const int n = first + i;
        auto sums = [&](int shift) {
            auto pair = [shift](uint32_t w) { return (w >> shift) & 0x00FF00FFu; };
            return pair(below[n - 1]) + pair(below[n]) + pair(below[n + 1]) + pair(above[n - 1]) + pair(above[n]) +
                   pair(above[n + 1]) + pair(row[n]) + pair(row[n + 1]);
        };
        blueRed[i] = sums(0);
        green[i] = sums(8) & 0xFFFF;
    }
}

}  // namespace

// What is left for the scan is, per channel, a chain of (sum + the value
// just stored to the left) / 9: three independent chains per row.
KO_INLINE_BODY void BlurInScanOrderBody(Pixels pixels) {
    const int width = pixels.width, height = pixels.height;
    if (!pixels.bits || width <= 2 || height <= 2) return;
    uint32_t blueRed[kBlurChunk], green[kBlurChunk];
    auto words = [&](int m) { return reinterpret_cast<uint32_t *>(pixels.Row(m)); };
    for (int m = 1; m <= height - 2; ++m) {
        uint8_t *row = pixels.Row(m);
        uint32_t b = row[0], g = row[1], r = row[2];
        for (int first = 1; first <= width - 2; first += kBlurChunk) {
            const int count = width - 1 - first < kBlurChunk ? width - 1 - first : kBlurChunk;
            BlurBaseSums(blueRed, green, words(m - 1), words(m), words(m + 1), first, count);
            uint8_t *out = row + static_cast<size_t>(first) * 4;
            for (int i = 0; i < count; ++i, out += 4) {
                b = ((blueRed[i] & 0xFFFF) + b) / 9;
                g = (green[i] + g) / 9;
                r = ((blueRed[i] >> 16) + r) / 9;
                out[0] = static_cast<uint8_t>(b);
                out[1] = static_cast<uint8_t>(g);
                out[2] = static_cast<uint8_t>(r);
            }
        }
    }
}

namespace {

// One row of the five-point mean: the layer's row and its rows below and
// above, into the background's row, columns 1 to width - 2, the fourth byte
// kept.  Blue with red and green with the fourth byte are summed in pairs
// of 16-bit fields (each sum is at most 2550, so no field carries into the
// next); (sum * 6554) >> 16 is then the exact sum / 10.
KO_INLINE_BODY void AntiAliasRow(uint32_t *out, const uint32_t *below, const uint32_t *row, const uint32_t *above,
                                int width) {
    for (int n = 1; n <= width - 2; ++n) {
        auto sums = [&](int shift) {
            auto pair = [shift](uint32_t w) { return (w >> shift) & 0x00FF00FFu; };
            return 6 * pair(row[n]) + pair(row[n - 1]) + pair(row[n + 1]) + pair(below[n]) + pair(above[n]);
        };
        const uint32_t blueRed = sums(0), green = sums(8) & 0xFFFF;
        const uint32_t blue = ((blueRed & 0xFFFF) * 6554u) >> 16, red = ((blueRed >> 16) * 6554u) >> 16;
        out[n] = blue | ((green * 6554u) >> 16) << 8 | red << 16 | (out[n] & 0xFF000000u);
    }
}

}  // namespace

KO_INLINE_BODY void AntiAliasLayerIntoBackgroundBody(Pixels background, Pixels layer) {
    const int width = layer.width, height = layer.height;
    if (!background.bits || !layer.bits || width <= 2 || height <= 2) return;
    for (int m = 1; m <= height - 2; ++m) {
        auto words = [](const Pixels &p, int m) { return reinterpret_cast<uint32_t *>(p.Row(m)); };
        AntiAliasRow(words(background, m), words(layer, m - 1), words(layer, m), words(layer, m + 1), width);
    }
}

KO_KERNEL_ON_EVERY_TIER(BlurInScanOrder, BlurInScanOrderBody, (Pixels pixels), (pixels))
KO_KERNEL_ON_EVERY_TIER(AntiAliasLayerIntoBackground, AntiAliasLayerIntoBackgroundBody, (Pixels background, Pixels layer), (background, layer))

void BlurInScanOrder(Pixels pixels) { ActiveKernels().blurInScanOrder(pixels); }
void AntiAliasLayerIntoBackground(Pixels background, Pixels layer) { ActiveKernels().antiAliasLayerIntoBackground(background, layer); }

}  // namespace ko

extern "C" {

KO_EXPORT int32_t KO_API koBlur(KO_BLIT_PARAMETERS, int32_t /*reserved*/) {
    return ko::FilterPass(ko::StandardFilterPlan(KO_BLIT_ARGUMENTS), ko::BlurInScanOrder);
}

KO_EXPORT int32_t KO_API koAntiAlias(KO_BLIT_PARAMETERS, int32_t /*reserved*/) {
    return ko::CompositePass(ko::StandardCompositePlan(KO_BLIT_ARGUMENTS, ko::Output::Background),
                             ko::AntiAliasLayerIntoBackground);
}

}  // extern "C"
