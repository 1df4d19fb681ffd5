// Relief filters: emboss and engrave (grey from scaled channel differences
// with the upper-right neighbour) and relief (whole-word differences with
// the pixel two rows up and two columns right).
#include <cstddef>

#include "colour.h"
#include "cpu_clones.h"
#include "filters.h"
#include "ko.h"
#include "numbers.h"
#include "passes.h"

namespace ko {

namespace {

// One row: P on `row`, Q one row up and one column right.  The term of a
// channel is (difference * depth + 128.0) truncated toward zero; with depth
// 0..4 it stays far inside the int range.
KO_CPU_CLONES void EmbossRow(uint8_t *row, const uint8_t *above, int columns, double depth, int32_t sign) {
    for (int n = 0; n < columns; ++n) {
        uint8_t *p = row + static_cast<size_t>(n) * 4;
        const uint8_t *q = above + static_cast<size_t>(n + 1) * 4;
        int32_t sum = 0;
        for (int c = 0; c < 3; ++c) {
            const int32_t difference = sign * (static_cast<int32_t>(p[c]) - static_cast<int32_t>(q[c]));
            const int32_t term = static_cast<int32_t>(static_cast<double>(difference) * depth + 128.0);
            sum += term < 0 ? -term : term;
        }
        const uint8_t grey = static_cast<uint8_t>(ClampChannel(sum / 3));
        p[0] = p[1] = p[2] = grey;
    }
}

// The pixel word with its fourth byte cleared: the pass leaves that byte 0,
// but some platforms carry the source's fourth byte into the buffer.
KO_CPU_CLONES void ReliefRow(uint32_t *row, const uint32_t *twoUp, int columns) {
    for (int n = 0; n < columns; ++n) {
        const uint32_t v = (row[n] & 0x00FFFFFF) - (twoUp[n + 2] & 0x00FFFFFF) + 0x808080u;
        row[n] = (v & 0x80000000u) ? 0 : v > 0xFFFFFF ? 0xFFFFFF : v;
    }
}

}  // namespace

void EmbossInPlace(Pixels pixels, double depth, ReliefSign sign) {
    const int width = pixels.width, height = pixels.height;
    if (!pixels.bits || width <= 1 || height <= 1) return;
    // Row m reads row m + 1, which is not yet visited.
    for (int m = 0; m <= height - 2; ++m) {
        EmbossRow(pixels.Row(m), pixels.Row(m + 1), width - 1, depth, sign == ReliefSign::Emboss ? 1 : -1);
    }
}

void ReliefInPlace(Pixels buffer, int32_t width, int32_t height) {
    if (!buffer.bits || width <= 0 || height <= 0) return;
    for (int m = 0; m < height; ++m) {
        ReliefRow(reinterpret_cast<uint32_t *>(buffer.Row(m)), reinterpret_cast<const uint32_t *>(buffer.Row(m + 2)),
                  width);
    }
}

}  // namespace ko

namespace {

int32_t ReliefEffect(const ko::BlitParams &p, double depth, ko::ReliefSign sign) {
    return ko::FilterPass(ko::StandardFilterPlan(p),
                          [=](ko::Pixels pixels) { ko::EmbossInPlace(pixels, depth, sign); });
}

// width + 2 without signed overflow: a wrapped size is the platform's to refuse.
int32_t PlusTwo(int32_t value) { return static_cast<int32_t>(static_cast<uint32_t>(value) + 2u); }

}  // namespace

extern "C" {

KO_EXPORT int32_t KO_API koEmboss(KO_BLIT_PARAMETERS, double depth, int32_t /*reserved*/) {
    return ReliefEffect(KO_BLIT_ARGUMENTS, ko::ClampReal(depth, 0.0, 4.0), ko::ReliefSign::Emboss);
}

KO_EXPORT int32_t KO_API koEngrave(KO_BLIT_PARAMETERS, double depth, int32_t /*reserved*/) {
    return ReliefEffect(KO_BLIT_ARGUMENTS, ko::ClampReal(depth, 0.0, 4.0), ko::ReliefSign::Engrave);
}

// The buffer is two pixels larger each way and filled from a source
// rectangle two pixels larger.  Only the visited pixels, memory rows 0 to
// height - 1 and columns 0 to width - 1 (device rows 2 and below of the
// bottom-up buffer), go to the destination rectangle: the two extra rows and
// columns are neighbours, not part of the picture.
KO_EXPORT int32_t KO_API koRelief(KO_BLIT_PARAMETERS, int32_t /*reserved*/) {
    const ko::FilterPlan plan{PlusTwo(width),
                              PlusTwo(height),
                              hdcSrc,
                              ko::FillKind::HalftoneStretch,
                              ko::FillBlit{hdcSrc, xSrc, ySrc, PlusTwo(srcWidth), PlusTwo(srcHeight)},
                              ko::WriteBack{hdcDest, xDest, yDest, width, height, 0, 2}};
    return ko::FilterPass(plan, [=](ko::Pixels buffer) { ko::ReliefInPlace(buffer, width, height); });
}

}  // extern "C"
