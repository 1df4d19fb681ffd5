// Smoothing filters: a blur that carries its smoothing along the scan order,
// and a five-point anti-aliasing of the source over the destination.
#include <cstddef>

#include "cpu_clones.h"
#include "filters.h"
#include "ko.h"
#include "passes.h"

namespace ko {

void BlurInScanOrder(Pixels pixels) {
    const int width = pixels.width, height = pixels.height;
    if (!pixels.bits || width <= 2 || height <= 2) return;
    for (int m = 1; m <= height - 2; ++m) {
        const uint8_t *below = pixels.Row(m - 1);  // already smoothed
        uint8_t *row = pixels.Row(m);
        const uint8_t *above = pixels.Row(m + 1);  // still as resampled
        for (int c = 0; c < 3; ++c) {
            // Column sums of the rows below and above, sliding right; the
            // left neighbour is the value just stored, the pixel itself and
            // its right neighbour are still as resampled.
            uint32_t leftColumn = below[c] + above[c];
            uint32_t centreColumn = below[4 + c] + above[4 + c];
            uint32_t left = row[c];
            for (int n = 1; n <= width - 2; ++n) {
                const size_t right = static_cast<size_t>(n + 1) * 4 + c;
                const uint32_t rightColumn = below[right] + above[right];
                const uint32_t centre = row[static_cast<size_t>(n) * 4 + c];
                left = (leftColumn + centreColumn + rightColumn + left + centre + row[right]) / 9;
                row[static_cast<size_t>(n) * 4 + c] = static_cast<uint8_t>(left);
                leftColumn = centreColumn;
                centreColumn = rightColumn;
            }
        }
    }
}

namespace {

// One row of the five-point mean: the layer's row and its rows below and
// above, into the background's row, columns 1 to width - 2.  Sums reach
// 2550, so (sum * 6554) >> 16 is the exact sum / 10.
KO_CPU_CLONES void AntiAliasRow(uint8_t *out, const uint8_t *below, const uint8_t *row, const uint8_t *above,
                                int width) {
    for (int n = 1; n <= width - 2; ++n) {
        for (int c = 0; c < 3; ++c) {
            const size_t i = static_cast<size_t>(n) * 4 + c;
            const uint32_t sum = 6u * row[i] + row[i - 4] + row[i + 4] + below[i] + above[i];
            out[i] = static_cast<uint8_t>((sum * 6554u) >> 16);
        }
    }
}

}  // namespace

void AntiAliasLayerIntoBackground(Pixels background, Pixels layer) {
    const int width = layer.width, height = layer.height;
    if (!background.bits || !layer.bits || width <= 2 || height <= 2) return;
    for (int m = 1; m <= height - 2; ++m) {
        AntiAliasRow(background.Row(m), layer.Row(m - 1), layer.Row(m), layer.Row(m + 1), width);
    }
}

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
