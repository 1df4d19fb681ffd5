// Keyed and blended blits: a CompositePass that lays the resampled source
// over the captured destination and writes the layer back.
#include "keyed_blits.h"

#include <cstddef>

#include "colour.h"
#include "kernels.h"
#include "ko.h"
#include "numbers.h"
#include "passes.h"

namespace ko {

namespace {

uint32_t *Words(const Pixels &pixels) { return reinterpret_cast<uint32_t *>(pixels.bits); }

KO_INLINE_BODY void KeyOutWords(const uint32_t *background, uint32_t *layer, size_t count, uint32_t key) {
    for (size_t i = 0; i < count; ++i) {
        const uint32_t l = layer[i];
        layer[i] = (l & 0x00FFFFFF) == key ? (l & 0xFF000000u) | (background[i] & 0x00FFFFFF) : l;
    }
}

KO_INLINE_BODY void BlendKeyWords(const uint32_t *background, uint32_t *layer, size_t count, uint32_t key,
                                 ShadeShares shares) {
    for (size_t i = 0; i < count; ++i) {
        const uint32_t l = layer[i];
        layer[i] = (l & 0x00FFFFFF) == key ? (l & 0xFF000000u) | ShadeWords(l, background[i], shares) : l;
    }
}

KO_INLINE_BODY void BlendLayerWords(const uint32_t *background, uint32_t *layer, size_t count, uint32_t key,
                                   ShadeShares shares) {
    for (size_t i = 0; i < count; ++i) {
        const uint32_t l = layer[i], b = background[i];
        const uint32_t colour = (l & 0x00FFFFFF) == key ? b & 0x00FFFFFF : ShadeWords(b, l, shares);
        layer[i] = (l & 0xFF000000u) | colour;
    }
}

}  // namespace

KO_INLINE_BODY void KeyOutLayerBody(Pixels background, Pixels layer, COLORREF keyColor) {
    KeyOutWords(Words(background), Words(layer), layer.Count(), KeyAsPixelWord(keyColor));
}

KO_INLINE_BODY void BlendKeyIntoBackgroundBody(Pixels background, Pixels layer, COLORREF keyColor, int32_t transparency) {
    BlendKeyWords(Words(background), Words(layer), layer.Count(), KeyAsPixelWord(keyColor),
                  ShadeSharesOf(transparency));
}

KO_INLINE_BODY void BlendLayerOverBackgroundBody(Pixels background, Pixels layer, int32_t alpha, COLORREF keyColor) {
    // A negative key switches keying off.
    const uint32_t key = static_cast<int32_t>(keyColor) < 0 ? kNoPixel : KeyAsPixelWord(keyColor);
    BlendLayerWords(Words(background), Words(layer), layer.Count(), key, ShadeSharesOf(alpha));
}

KO_KERNEL_ON_EVERY_TIER(KeyOutLayer, KeyOutLayerBody, (Pixels background, Pixels layer, COLORREF keyColor), (background, layer, keyColor))
KO_KERNEL_ON_EVERY_TIER(BlendKeyIntoBackground, BlendKeyIntoBackgroundBody, (Pixels background, Pixels layer, COLORREF keyColor, int32_t transparency), (background, layer, keyColor, transparency))
KO_KERNEL_ON_EVERY_TIER(BlendLayerOverBackground, BlendLayerOverBackgroundBody, (Pixels background, Pixels layer, int32_t alpha, COLORREF keyColor), (background, layer, alpha, keyColor))

void KeyOutLayer(Pixels background, Pixels layer, COLORREF keyColor) { ActiveKernels().keyOutLayer(background, layer, keyColor); }
void BlendKeyIntoBackground(Pixels background, Pixels layer, COLORREF keyColor, int32_t transparency) { ActiveKernels().blendKeyIntoBackground(background, layer, keyColor, transparency); }
void BlendLayerOverBackground(Pixels background, Pixels layer, int32_t alpha, COLORREF keyColor) { ActiveKernels().blendLayerOverBackground(background, layer, alpha, keyColor); }

}  // namespace ko

extern "C" {

KO_EXPORT int32_t KO_API koTransparentBlt(KO_BLIT_PARAMETERS, COLORREF keyColor) {
    return ko::CompositePass(ko::StandardCompositePlan(KO_BLIT_ARGUMENTS, ko::Output::Layer),
                             [=](ko::Pixels background, ko::Pixels layer) {
                                 ko::KeyOutLayer(background, layer, keyColor);
                             });
}

KO_EXPORT int32_t KO_API koSemitransparentBlt(KO_BLIT_PARAMETERS, COLORREF keyColor, int32_t transparency) {
    const int32_t weight = ko::ClampInt(transparency, 0, 255);
    return ko::CompositePass(ko::StandardCompositePlan(KO_BLIT_ARGUMENTS, ko::Output::Layer),
                             [=](ko::Pixels background, ko::Pixels layer) {
                                 ko::BlendKeyIntoBackground(background, layer, keyColor, weight);
                             });
}

KO_EXPORT int32_t KO_API koAlphaBlend(KO_BLIT_PARAMETERS, int32_t alpha, COLORREF keyColor, int32_t /*reserved*/) {
    const int32_t weight = ko::ClampInt(alpha, 0, 255);
    return ko::CompositePass(ko::StandardCompositePlan(KO_BLIT_ARGUMENTS, ko::Output::Layer),
                             [=](ko::Pixels background, ko::Pixels layer) {
                                 ko::BlendLayerOverBackground(background, layer, weight, keyColor);
                             });
}

}  // extern "C"
