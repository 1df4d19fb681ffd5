// Zoom about a point: the source rectangle scaled by a factor, keyed, laid
// over the destination centred on (xCenter, yCenter).  The standard
// CompositePass with a size and corner computed from the factor.
//
// A large factor makes a result far larger than the destination shows, and
// its buffers may be refused.  Each pixel is keyed by itself, so the pass is
// then run again on the part the destination shows alone: the stretch is
// placed so that the part lands in buffers of its size.  Only then: a
// platform's stretch clipped to a buffer need not sample the source exactly
// as the whole stretch does (the device layer's does; Wine's does not).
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
    ko::CompositePlan plan = ko::StandardCompositePlan(params, ko::Output::Layer);
    const auto keyOut = [=](ko::Pixels background, ko::Pixels layer) { ko::KeyOutLayer(background, layer, keyColor); };
    const int whole = ko::CompositePass(plan, keyOut);
    if (whole || w <= 0 || h <= 0) return whole;
    // A failed pass left the destination as it was.
    const ko::SeenPart seen = ko::SeenPartOf(hdcDest, x, y, w, h);
    if (seen.Whole(w, h)) return 0;
    const int seenX = x + seen.dx, seenY = y + seen.dy;
    plan.width = seen.width;
    plan.height = seen.height;
    plan.layerFill.placed = true;
    plan.layerFill.toX = -seen.dx;
    plan.layerFill.toY = -seen.dy;
    plan.layerFill.toWidth = w;
    plan.layerFill.toHeight = h;
    plan.backgroundFill = ko::FillBlit{hdcDest, seenX, seenY, seen.width, seen.height};
    plan.writeBack = ko::WriteBack{hdcDest, seenX, seenY, seen.width, seen.height};
    return ko::CompositePass(plan, keyOut);
}

}  // extern "C"
