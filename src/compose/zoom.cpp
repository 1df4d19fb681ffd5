// Zoom about a point: the source rectangle scaled by a factor, keyed, laid
// over the destination centred on (xCenter, yCenter).  The standard
// CompositePass with a size and corner computed from the factor.
#include "blend_routines.h"
#include "pixel_routines.h"
#include "ko.h"
#include "numbers.h"
#include "passes.h"

extern "C" {

KO_EXPORT int32_t KO_API koZoom(HDC hdcDest, int32_t xCenter, int32_t yCenter, HDC hdcSrc, int32_t xSrc, int32_t ySrc,
                                int32_t srcWidth, int32_t srcHeight, double factor, COLORREF keyColor,
                                int32_t /*reserved*/) {
    const double scale = ko::ClampReal(factor, 0.0, 16.0);
    const int32_t w = ko::TruncateToInt32OrMin(srcWidth * scale);
    const int32_t h = ko::TruncateToInt32OrMin(srcHeight * scale);
    const int32_t x = ko::WrappingSubtract(xCenter, static_cast<int32_t>(w * 0.5));
    const int32_t y = ko::WrappingSubtract(yCenter, static_cast<int32_t>(h * 0.5));
    const ko::BlitParams params{hdcDest, x, y, w, h, hdcSrc, xSrc, ySrc, srcWidth, srcHeight};
    return ko::CompositePass(ko::StandardCompositePlan(params, ko::Output::Layer),
                             [=](ko::Pixels background, ko::Pixels layer) {
                                 ko::KeyOutLayer(background, layer, keyColor);
                             });
}

}  // extern "C"
