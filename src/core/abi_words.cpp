// The number of 32-bit argument words each export removes is part of its
// ABI: a caller that pushes another number unbalances its own stack.  In the
// 32-bit build each parameter takes its size rounded up to 4 bytes, so the
// words follow from the prototypes in ko.h, and this file proves them against
// the export table at compile time.
#include <cstddef>

#include "ko.h"

namespace {

template <typename T>
constexpr std::size_t WordsOf() {
    return (sizeof(T) + 3) / 4;
}

template <typename Result, typename... Params>
constexpr std::size_t ArgumentWords(Result(KO_API *)(Params...)) {
    return (std::size_t{0} + ... + WordsOf<Params>());
}

#if defined(_WIN32) && !defined(_WIN64)
#define KO_CHECK_WORDS(name, words) \
    static_assert(ArgumentWords(&name) == (words), #name " must remove " #words " argument words")
#else
// Pointers and handles are wider than a word here; the table is proven by
// the 32-bit build.  Still make sure every name exists with a prototype.
#define KO_CHECK_WORDS(name, words) static_assert(ArgumentWords(&name) > 0 || (words) == 0)
#endif

KO_CHECK_WORDS(koCMYK, 4);
KO_CHECK_WORDS(koGetBlue, 1);
KO_CHECK_WORDS(koGetGreen, 1);
KO_CHECK_WORDS(koGetRed, 1);
KO_CHECK_WORDS(koPaletteIndex, 1);
KO_CHECK_WORDS(koPaletteRGB, 3);
KO_CHECK_WORDS(koRGB, 3);
KO_CHECK_WORDS(koShadeColors, 3);
KO_CHECK_WORDS(koRGBtoHSL, 4);
KO_CHECK_WORDS(koHSLtoRGB, 6);
KO_CHECK_WORDS(koBrightness, 12);
KO_CHECK_WORDS(koAmbientLight, 13);
KO_CHECK_WORDS(koHue, 13);
KO_CHECK_WORDS(koInversion, 12);
KO_CHECK_WORDS(koGreyscale, 11);
KO_CHECK_WORDS(koInvert, 11);
KO_CHECK_WORDS(koSaturation, 12);
KO_CHECK_WORDS(koTone, 13);
KO_CHECK_WORDS(koReduceColors, 12);
KO_CHECK_WORDS(koGamma, 13);
KO_CHECK_WORDS(koReplaceColor, 13);
KO_CHECK_WORDS(koReplaceColors, 14);
KO_CHECK_WORDS(koBlur, 11);
KO_CHECK_WORDS(koAntiAlias, 11);
KO_CHECK_WORDS(koEmboss, 13);
KO_CHECK_WORDS(koEngrave, 13);
KO_CHECK_WORDS(koRelief, 11);
KO_CHECK_WORDS(koMosaic, 12);
KO_CHECK_WORDS(koTransparentBlt, 11);
KO_CHECK_WORDS(koSemitransparentBlt, 12);
KO_CHECK_WORDS(koAlphaBlend, 13);
KO_CHECK_WORDS(koRotate, 12);
KO_CHECK_WORDS(koRender, 15);
KO_CHECK_WORDS(koZoom, 12);
KO_CHECK_WORDS(koGridelines, 14);
KO_CHECK_WORDS(koScanlines, 16);
KO_CHECK_WORDS(koLight, 8);
KO_CHECK_WORDS(koBitBlt, 9);
KO_CHECK_WORDS(koStretchBlt, 11);
KO_CHECK_WORDS(koScroll, 6);
KO_CHECK_WORDS(koText, 7);
KO_CHECK_WORDS(koDrawText, 10);
KO_CHECK_WORDS(koScreenShot, 7);

}  // namespace
