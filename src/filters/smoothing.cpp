// Smoothing filters: a blur that carries its smoothing along the scan order,
// and a five-point anti-aliasing of the source over the destination.
#include <cstddef>

#include "filter_routines.h"
#include "pixel_routines.h"
#include "ko.h"
#include "passes.h"

extern "C" {

KO_EXPORT int32_t KO_API koBlur(KO_BLIT_PARAMETERS, int32_t /*reserved*/) {
    return ko::FilterPass(ko::StandardFilterPlan(KO_BLIT_ARGUMENTS), ko::BlurInScanOrder);
}

KO_EXPORT int32_t KO_API koAntiAlias(KO_BLIT_PARAMETERS, int32_t /*reserved*/) {
    return ko::CompositePass(ko::StandardCompositePlan(KO_BLIT_ARGUMENTS, ko::Output::Background),
                             ko::AntiAliasLayerIntoBackground);
}

}  // extern "C"
