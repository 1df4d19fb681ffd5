// Relief filters: emboss and engrave (grey from scaled channel differences
// with the upper-right neighbour) and relief (whole-word differences with
// the pixel two rows up and two columns right).
#include <cstddef>

#include "colour.h"
#include "kernels.h"
#include "filters.h"
#include "ko.h"
#include "numbers.h"
#include "passes.h"

namespace ko {

namespace {

// One row: P on `row`, Q one row up and one column right.  The term of a
// channel is (difference * depth + 128.0) truncated toward zero; with depth
// 0..4 it stays far inside the int range.  Whole pixel words and no inner
// loop, so the compiler vectorises the double arithmetic.
template <int Sign>
[[gnu::always_inline]] inline void EmbossRow(uint32_t *row, const uint32_t *above, int columns, double depth) {
    auto term = [depth](uint32_t p, uint32_t q, int shift) {
        const int32_t difference =
            Sign * (static_cast<int32_t>((p >> shift) & 0xFF) - static_cast<int32_t>((q >> shift) & 0xFF));
        const int32_t t = static_cast<int32_t>(static_cast<double>(difference) * depth + 128.0);
        return static_cast<uint32_t>(t < 0 ? -t : t);
    };
    for (int n = 0; n < columns; ++n) {
        const uint32_t p = row[n], q = above[n + 1];
        const uint32_t sum = term(p, q, 0) + term(p, q, 8) + term(p, q, 16);
        const uint32_t third = (sum * 0xAAABu) >> 17;  // sum / 3: sums stay below 3500
        const uint32_t grey = third > 255 ? 255 : third;
        row[n] = grey | grey << 8 | grey << 16 | (p & 0xFF000000u);
    }
}

// Each sign built for every CPU the clones cover (a template can't be cloned
// itself, its inlined body is).
KO_INLINE_BODY void EmbossedRow(uint32_t *row, const uint32_t *above, int columns, double depth) {
    EmbossRow<1>(row, above, columns, depth);
}
KO_INLINE_BODY void EngraveRow(uint32_t *row, const uint32_t *above, int columns, double depth) {
    EmbossRow<-1>(row, above, columns, depth);
}

// The pixel word with its fourth byte cleared: the pass leaves that byte 0,
// but some platforms carry the source's fourth byte into the buffer.
KO_INLINE_BODY void ReliefRow(uint32_t *row, const uint32_t *twoUp, int columns) {
    for (int n = 0; n < columns; ++n) {
        const uint32_t v = (row[n] & 0x00FFFFFF) - (twoUp[n + 2] & 0x00FFFFFF) + 0x808080u;
        row[n] = (v & 0x80000000u) ? 0 : v > 0xFFFFFF ? 0xFFFFFF : v;
    }
}

}  // namespace

KO_INLINE_BODY void EmbossInPlaceBody(Pixels pixels, double depth, ReliefSign sign) {
    const int width = pixels.width, height = pixels.height;
    if (!pixels.bits || width <= 1 || height <= 1) return;
    // Row m reads row m + 1, which is not yet visited.
    for (int m = 0; m <= height - 2; ++m) {
        auto *row = reinterpret_cast<uint32_t *>(pixels.Row(m));
        const auto *above = reinterpret_cast<const uint32_t *>(pixels.Row(m + 1));
        if (sign == ReliefSign::Emboss) {
            EmbossedRow(row, above, width - 1, depth);
        } else {
            EngraveRow(row, above, width - 1, depth);
        }
    }
}

KO_INLINE_BODY void ReliefInPlaceBody(Pixels buffer, int32_t width, int32_t height) {
    if (!buffer.bits || width <= 0 || height <= 0) return;
    for (int m = 0; m < height; ++m) {
        ReliefRow(reinterpret_cast<uint32_t *>(buffer.Row(m)), reinterpret_cast<const uint32_t *>(buffer.Row(m + 2)),
                  width);
    }
}

KO_KERNEL_ON_EVERY_TIER(EmbossInPlace, EmbossInPlaceBody, (Pixels pixels, double depth, ReliefSign sign), (pixels, depth, sign))
KO_KERNEL_ON_EVERY_TIER(ReliefInPlace, ReliefInPlaceBody, (Pixels buffer, int32_t width, int32_t height), (buffer, width, height))

void EmbossInPlace(Pixels pixels, double depth, ReliefSign sign) { ActiveKernels().embossInPlace(pixels, depth, sign); }
void ReliefInPlace(Pixels buffer, int32_t width, int32_t height) { ActiveKernels().reliefInPlace(buffer, width, height); }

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
