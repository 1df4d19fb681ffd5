// Keyed and blended blits: a CompositePass that lays the resampled source
// over the captured destination and writes the layer back.
#include "blend_routines.h"
#include "pixel_routines.h"

#include <cstddef>

#include "colour.h"
#include "ko.h"
#include "numbers.h"
#include "passes.h"

extern "C" {

// The key is compared after resampling, so a stretch that mixes neighbouring pixels can turn a key
// pixel into a near-key colour that stays visible.
KO_EXPORT int32_t KO_API koTransparentBlt(KO_BLIT_PARAMETERS, COLORREF keyColor) {
    return ko::CompositePass(ko::StandardCompositePlan(KO_BLIT_ARGUMENTS, ko::Output::Layer),
                             [=](ko::Pixels background, ko::Pixels layer) {
                                 ko::KeyOutLayer(background, layer, keyColor);
                             });
}

// Only key pixels change: weight 0 keeps the key colour and 255 shows the destination. A layer
// channel of 200 over 100 at weight 64 gives (191 * 200 + 64 * 100) >> 8 = 174.
KO_EXPORT int32_t KO_API koSemitransparentBlt(KO_BLIT_PARAMETERS, COLORREF keyColor, int32_t transparency) {
    const int32_t weight = ko::ClampInt(transparency, 0, 255);
    return ko::CompositePass(ko::StandardCompositePlan(KO_BLIT_ARGUMENTS, ko::Output::Layer),
                             [=](ko::Pixels background, ko::Pixels layer) {
                                 ko::BlendKeyIntoBackground(background, layer, keyColor, weight);
                             });
}

// Here the weight is the source's share, so 0 leaves the destination. A keyColor with its top bit
// set counts as negative and turns keying off.
KO_EXPORT int32_t KO_API koAlphaBlend(KO_BLIT_PARAMETERS, int32_t alpha, COLORREF keyColor, int32_t /*reserved*/) {
    const int32_t weight = ko::ClampInt(alpha, 0, 255);
    return ko::CompositePass(ko::StandardCompositePlan(KO_BLIT_ARGUMENTS, ko::Output::Layer),
                             [=](ko::Pixels background, ko::Pixels layer) {
                                 ko::BlendLayerOverBackground(background, layer, weight, keyColor);
                             });
}

}  // extern "C"
