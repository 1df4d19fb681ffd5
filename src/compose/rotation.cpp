// Rotation and rendering: a square of the source, turned (and for rendering
// scaled and blended) about its centre, laid over the destination centred
// on a point.  A CompositePass with square buffers whose background takes
// the result.
#include "rotation.h"

#include <cmath>
#include <cstddef>

#include "blend_routines.h"
#include "pixel_routines.h"
#include "ko.h"
#include "numbers.h"
#include "passes.h"

namespace ko {

// Angles beyond a full turn are clamped, not wrapped: 450 becomes 360 and so gives no turn, not a
// quarter turn.
double RotationRadians(double degrees) {
    const double angle = ClampReal(degrees, -360.0, 360.0);
    // In floating point the sine of a full turn is a tiny nonzero number, so these cases return 0
    // to give exactly sine 0 and cosine 1.
    if (angle == 0.0 || angle == 360.0 || angle == -360.0) return 0.0;
    return angle * 0.017453292519943295;  // the double nearest to pi / 180
}

}  // namespace ko

namespace {

// The square's side and the top-left corner of the destination square.
struct Square {
    int32_t n, x, y;
};
// The half side is truncated, so an odd side has the centre pixel in its middle: side 5 about 100
// covers 98 to 102. An even side reaches one pixel further to the left and top: side 4 covers 98
// to 101.
Square SquareAbout(int32_t n, int32_t xCenter, int32_t yCenter) {
    const int32_t half = static_cast<int32_t>(n * 0.5);
    return Square{n, ko::WrappingSubtract(xCenter, half), ko::WrappingSubtract(yCenter, half)};
}

// Sine and cosine are computed once per call, not per pixel. The key is converted because a
// COLORREF holds red in its low byte, where a pixel word holds blue.
ko::Rotation RotationOf(double angle, COLORREF keyColor, int32_t alpha) {
    const double theta = ko::RotationRadians(angle);
    return ko::Rotation{std::sin(theta), std::cos(theta), ko::KeyAsPixelWord(keyColor), alpha};
}

}  // namespace

extern "C" {

// The longer source extent is the side, so a 100 by 40 source is read as 100 by 100 from (xSrc,
// ySrc) and turns about that square's centre. The square doesn't grow with the angle: at 45
// degrees, corners that swing outside it are cut off.
KO_EXPORT int32_t KO_API koRotate(HDC hdcDest, int32_t xCenter, int32_t yCenter, HDC hdcSrc, int32_t xSrc,
                                  int32_t ySrc, int32_t srcWidth, int32_t srcHeight, double angle, COLORREF keyColor,
                                  int32_t /*reserved*/) {
    const ko::Rotation rotation = RotationOf(angle, keyColor, 255);
    const Square square = SquareAbout(srcWidth > srcHeight ? srcWidth : srcHeight, xCenter, yCenter);
    // A plain copy doesn't scale, so the fill extents stay 0 and the side given first sizes the
    // buffers.
    const ko::CompositePlan plan{square.n,
                                 square.n,
                                 hdcDest,
                                 hdcSrc,
                                 ko::FillKind::PlainCopy,
                                 ko::FillBlit{hdcSrc, xSrc, ySrc, 0, 0},
                                 ko::FillBlit{hdcDest, square.x, square.y, 0, 0},
                                 ko::Output::Background,
                                 ko::WriteBack{hdcDest, square.x, square.y, square.n, square.n}};
    return ko::CompositePass(plan, [&](ko::Pixels background, ko::Pixels layer) {
        ko::RotateLayerIntoBackground(background, layer, rotation);
    });
}

// The stretch that fills the layer does the scaling, so the routine shared with koRotate only
// turns pixels that already have their final size.
KO_EXPORT int32_t KO_API koRender(HDC hdcDest, int32_t xCenter, int32_t yCenter, HDC hdcSrc, int32_t xSrc,
                                  int32_t ySrc, int32_t srcWidth, int32_t srcHeight, int32_t alpha, double angle,
                                  double scale, COLORREF keyColor, int32_t /*reserved*/) {
    const ko::Rotation rotation = RotationOf(angle, keyColor, ko::ClampInt(alpha, 0, 255));
    // A scale that is not a number ends at the lower bound, 0, as in RotationRadians.
    const double clampedScale = ko::ClampReal(scale, 0.0, 4.0);
    const int32_t srcSize = srcWidth > srcHeight ? srcWidth : srcHeight;
    // The product is a double because it can pass the int32_t range: 600000000 at scale 4 is
    // 2400000000. A side of 100 at 1.5 gives 150, with the corner 75 left of and above the centre.
    const Square square = SquareAbout(ko::TruncateToInt32OrMin(srcSize * clampedScale), xCenter, yCenter);
    const ko::CompositePlan plan{square.n,
                                 square.n,
                                 hdcDest,
                                 hdcSrc,
                                 ko::FillKind::HalftoneStretch,
                                 ko::FillBlit{hdcSrc, xSrc, ySrc, srcSize, srcSize},
                                 ko::FillBlit{hdcDest, square.x, square.y, square.n, square.n},
                                 ko::Output::Background,
                                 ko::WriteBack{hdcDest, square.x, square.y, square.n, square.n}};
    return ko::CompositePass(plan, [&](ko::Pixels background, ko::Pixels layer) {
        ko::RotateLayerIntoBackground(background, layer, rotation);
    });
}

}  // extern "C"
