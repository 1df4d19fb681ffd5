// Relief filters: emboss and engrave (grey from scaled channel differences
// with the upper-right neighbour) and relief (whole-word differences with
// the pixel two rows up and two columns right).
#include <cstddef>
#include <cstdint>

#include "colour.h"
#include "filter_routines.h"
#include "pixel_routines.h"
#include "ko.h"
#include "numbers.h"
#include "passes.h"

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
