// The two passes every effect runs through.
//
// A pass brings pixels into WorkBuffers with device operations, runs the
// effect's pixel routine on them and writes one buffer back.  What varies
// between effects (buffer size, the DC the buffers are created against, how
// a buffer is filled, where the result goes) is a plan value; the sequence
// of operations and its release order are written once, here.
//
// FilterPass:    create buffer; fill stage (memory DC, select, [HALFTONE],
//                blit, [extra drawing], initial bitmap back, delete DC);
//                pixel routine; write-back stage (memory DC, select, blit,
//                delete DC); delete buffer.
// CompositePass: create background, then layer; fill stage (one memory DC:
//                select layer, [HALFTONE], layer blit, [extra drawing], select
//                background, background blit, initial bitmap back, delete DC);
//                pixel routine on both; write-back of one buffer; delete the
//                DC, the layer, the background.
//
// A failed blit ends the pass at once with 0 after releasing everything it
// created.  So does a buffer, memory DC or selection that the platform
// refuses while the size is positive: carrying on would copy the memory DC's
// stock bitmap over the caller's picture and report success.  A negative
// buffer or write-back size draws nothing and returns 0 before any device
// operation: the platform makes no buffer for it (or a top-down one), and a
// blit with a negative extent still covers pixels, so the write-back would
// put the stock bitmap or unprocessed pixels into the caller's picture.
// Sizes of exactly 0 still issue every operation (they draw nothing) and
// return what the blits report.
//
// Some platforms' GDI (Wine's) crashes the calling process, not just fails,
// on a work buffer of 2 GiB or more, on a stretch from a zero source extent
// (from the screen DC) and on INT_MIN extents.  The library never hands it
// those: such a pass draws nothing and returns 0 before any operation.
#pragma once

#include <algorithm>
#include <climits>
#include <cstdint>

#include "device.h"
#include "work_buffer.h"

namespace ko {

// The ten parameters that open most effects.
struct BlitParams {
    HDC hdcDest;
    int xDest, yDest, width, height;
    HDC hdcSrc;
    int xSrc, ySrc, srcWidth, srcHeight;
};

// How every fill blit of a pass reads its source: StretchBlt after setting
// HALFTONE on the memory DC, or BitBlt with no stretch mode set.
enum class FillKind { HalftoneStretch, PlainCopy };

// One fill blit into a whole buffer.  For a PlainCopy only x and y are read.
// A placed stretch lands on the rectangle `to` instead: a buffer that holds
// only the seen part of a larger result receives that part of the stretch.
struct FillBlit {
    HDC source;
    int x, y, width, height;
    DWORD rop = SRCCOPY;
    bool placed = false;
    int toX = 0, toY = 0, toWidth = 0, toHeight = 0;
};

// The write-back blit: the buffer (from bufferX, bufferY) to a destination
// rectangle, with BitBlt, or with StretchBlt in the destination's own mode
// from a bufferWidth x bufferHeight region when `stretch` is set.
struct WriteBack {
    HDC dest;
    int x, y, width, height;
    int bufferX = 0, bufferY = 0;
    bool stretch = false;
    int bufferWidth = 0, bufferHeight = 0;
};

struct FilterPlan {
    int width, height;  // the buffer
    HDC bufferDc;       // handed to CreateDIBSection
    FillKind fillKind;
    FillBlit fill;
    WriteBack writeBack;
};

enum class Output { Layer, Background };

struct CompositePlan {
    int width, height;  // both buffers
    HDC backgroundDc, layerDc;
    FillKind fillKind;
    FillBlit layerFill;
    FillBlit backgroundFill;
    Output output;
    WriteBack writeBack;
};

// The part of the rectangle (x, y, width, height) of `dc` that drawing on
// it can reach, from GetClipBox: its offset from the rectangle's corner and
// its size.  Pixels outside it are never seen, so an effect whose every
// pixel depends only on its own place may work on this part alone.  The
// whole rectangle when the platform gives no bounds; for a positive size.
struct SeenPart {
    int dx, dy, width, height;
    bool Whole(int fullWidth, int fullHeight) const { return width == fullWidth && height == fullHeight; }
};

inline SeenPart SeenPartOf(HDC dc, int x, int y, int width, int height) {
    RECT bounds{};
    const int kind = GetClipBox(dc, &bounds);
    if (kind == ERROR) return SeenPart{0, 0, width, height};
    const int64_t left = std::max<int64_t>(x, bounds.left), top = std::max<int64_t>(y, bounds.top);
    const int64_t right = std::min<int64_t>(int64_t{x} + width, bounds.right);
    const int64_t bottom = std::min<int64_t>(int64_t{y} + height, bounds.bottom);
    if (kind == NULLREGION || left >= right || top >= bottom) return SeenPart{0, 0, 0, 0};
    return SeenPart{static_cast<int>(left - x), static_cast<int>(top - y), static_cast<int>(right - left),
                    static_cast<int>(bottom - top)};
}

// The ten blit parameters of an export (named as in ko.h) as BlitParams.
#define KO_BLIT_ARGUMENTS \
    ko::BlitParams { hdcDest, xDest, yDest, width, height, hdcSrc, xSrc, ySrc, srcWidth, srcHeight }

// The standard plans of the ten blit parameters.
inline FilterPlan StandardFilterPlan(const BlitParams &p) {
    return FilterPlan{p.width, p.height, p.hdcSrc, FillKind::HalftoneStretch,
                      FillBlit{p.hdcSrc, p.xSrc, p.ySrc, p.srcWidth, p.srcHeight},
                      WriteBack{p.hdcDest, p.xDest, p.yDest, p.width, p.height}};
}

inline CompositePlan StandardCompositePlan(const BlitParams &p, Output output) {
    return CompositePlan{p.width, p.height, p.hdcDest, p.hdcSrc, FillKind::HalftoneStretch,
                         FillBlit{p.hdcSrc, p.xSrc, p.ySrc, p.srcWidth, p.srcHeight},
                         FillBlit{p.hdcDest, p.xDest, p.yDest, p.width, p.height}, output,
                         WriteBack{p.hdcDest, p.xDest, p.yDest, p.width, p.height}};
}

namespace pass_detail {

inline bool Fill(HDC context, int width, int height, FillKind kind, const FillBlit &blit) {
    if (kind == FillKind::PlainCopy) return BitBlt(context, 0, 0, width, height, blit.source, blit.x, blit.y, blit.rop);
    if (blit.placed) {
        return StretchBlt(context, blit.toX, blit.toY, blit.toWidth, blit.toHeight, blit.source, blit.x, blit.y,
                          blit.width, blit.height, blit.rop);
    }
    return StretchBlt(context, 0, 0, width, height, blit.source, blit.x, blit.y, blit.width, blit.height, blit.rop);
}

inline bool Write(HDC context, const WriteBack &to) {
    if (to.stretch) {
        return StretchBlt(to.dest, to.x, to.y, to.width, to.height, context, to.bufferX, to.bufferY, to.bufferWidth,
                          to.bufferHeight, SRCCOPY);
    }
    return BitBlt(to.dest, to.x, to.y, to.width, to.height, context, to.bufferX, to.bufferY, SRCCOPY);
}

// A stretch the library never issues: an INT_MIN extent, or a zero source
// extent while the destination's are not.
inline bool UnsafeStretch(int width, int height, int srcWidth, int srcHeight) {
    if (width == INT_MIN || height == INT_MIN || srcWidth == INT_MIN || srcHeight == INT_MIN) return true;
    return width != 0 && height != 0 && (srcWidth == 0 || srcHeight == 0);
}

// A 32-bit buffer of 2 GiB or more.
inline bool HugeBuffer(int width, int height) {
    return width > 0 && height > 0 && static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * 4 >= (1ull << 31);
}

// What a pass refuses before creating anything (see above): a negative
// buffer or write-back size, a buffer of 2 GiB or more, or a write-back
// stretch UnsafeStretch names; and a fill stretch it names.
inline bool RefusedSizes(int width, int height, const WriteBack &to) {
    return width < 0 || height < 0 || to.width < 0 || to.height < 0 || HugeBuffer(width, height) ||
           (to.stretch && (to.bufferWidth < 0 || to.bufferHeight < 0 ||
                           UnsafeStretch(to.width, to.height, to.bufferWidth, to.bufferHeight)));
}
inline bool RefusedFill(int width, int height, FillKind kind, const FillBlit &fill) {
    if (fill.placed) return kind == FillKind::HalftoneStretch && UnsafeStretch(fill.toWidth, fill.toHeight, fill.width, fill.height);
    return kind == FillKind::HalftoneStretch && UnsafeStretch(width, height, fill.width, fill.height);
}

// Whether a stage may go on: with a positive size the DC and the selection
// must exist; with an empty one the blits decide.
inline bool StageReady(bool positiveSize, const MemoryDC &context, bool selected) {
    return !positiveSize || (context.Get() && selected);
}

struct NoExtraDrawing {
    void operator()(HDC) const {}
};

}  // namespace pass_detail

// routine(Pixels buffer); extra(HDC context) draws into the filled buffer
// while the fill stage's memory DC still holds it.
template <typename Routine, typename Extra = pass_detail::NoExtraDrawing>
int FilterPass(const FilterPlan &plan, Routine &&routine, Extra &&extra = {}) {
    using namespace pass_detail;
    if (RefusedSizes(plan.width, plan.height, plan.writeBack) ||
        RefusedFill(plan.width, plan.height, plan.fillKind, plan.fill))
        return 0;
    const bool positiveSize = plan.width > 0 && plan.height > 0;
    WorkBuffer buffer(plan.bufferDc, plan.width, plan.height);
    if (positiveSize && !buffer.HasPixels()) return 0;
    {
        MemoryDC context(MemoryDC::RestoreInitialThenDelete);
        if (!StageReady(positiveSize, context, context.Select(buffer.Bitmap()))) return 0;
        if (plan.fillKind == FillKind::HalftoneStretch) SetStretchBltMode(context.Get(), HALFTONE);
        if (!Fill(context.Get(), plan.width, plan.height, plan.fillKind, plan.fill)) return 0;
        extra(context.Get());
    }
    if (buffer.HasPixels()) routine(buffer.View());
    MemoryDC context(MemoryDC::DeleteOnly);
    if (!StageReady(positiveSize, context, context.Select(buffer.Bitmap()))) return 0;
    if (!Write(context.Get(), plan.writeBack)) return 0;
    return 1;
}

// routine(Pixels background, Pixels layer); extra(HDC context) draws into
// the filled layer before the background is captured.
template <typename Routine, typename Extra = pass_detail::NoExtraDrawing>
int CompositePass(const CompositePlan &plan, Routine &&routine, Extra &&extra = {}) {
    using namespace pass_detail;
    if (RefusedSizes(plan.width, plan.height, plan.writeBack) ||
        RefusedFill(plan.width, plan.height, plan.fillKind, plan.layerFill) ||
        RefusedFill(plan.width, plan.height, plan.fillKind, plan.backgroundFill))
        return 0;
    const bool positiveSize = plan.width > 0 && plan.height > 0;
    WorkBuffer background(plan.backgroundDc, plan.width, plan.height);
    WorkBuffer layer(plan.layerDc, plan.width, plan.height);
    if (positiveSize && !(background.HasPixels() && layer.HasPixels())) return 0;
    {
        MemoryDC context(MemoryDC::RestoreInitialThenDelete);
        if (!StageReady(positiveSize, context, context.Select(layer.Bitmap()))) return 0;
        if (plan.fillKind == FillKind::HalftoneStretch) SetStretchBltMode(context.Get(), HALFTONE);
        if (!Fill(context.Get(), plan.width, plan.height, plan.fillKind, plan.layerFill)) return 0;
        extra(context.Get());
        if (!StageReady(positiveSize, context, context.Select(background.Bitmap()))) return 0;
        if (!Fill(context.Get(), plan.width, plan.height, plan.fillKind, plan.backgroundFill)) return 0;
    }
    if (background.HasPixels() && layer.HasPixels()) routine(background.View(), layer.View());
    const WorkBuffer &result = plan.output == Output::Layer ? layer : background;
    MemoryDC context(MemoryDC::DeleteOnly);
    if (!StageReady(positiveSize, context, context.Select(result.Bitmap()))) return 0;
    if (!Write(context.Get(), plan.writeBack)) return 0;
    return 1;
}

}  // namespace ko
