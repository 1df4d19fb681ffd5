// Calls the library's exports and passes, and the device layer under them,
// with arbitrary parameters on small surfaces.  Sanitizers report any
// out-of-bounds access; the live-object count must return to where it was.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kodevice.h"
#include "ko.h"
#include "colour.h"
#include "passes.h"
#include "test_surface.h"

namespace {

// Reads the fuzzer's bytes as a stream of integers; zeros once exhausted.
class Input {
public:
    // The bytes are borrowed, not copied, so they must outlive the Input.
    Input(const uint8_t *data, size_t size) : data_(data), size_(size) {}
    // Least significant byte first, whatever the host's byte order. If the input ends midway the
    // upper bytes stay 0: a last 34 12 (hex) reads as 0x1234.
    uint32_t Word() {
        uint32_t value = 0;
        for (int i = 0; i < 4 && offset_ < size_; ++i) value |= static_cast<uint32_t>(data_[offset_++]) << (8 * i);
        return value;
    }
    uint8_t Byte() { return offset_ < size_ ? data_[offset_++] : 0; }
    int32_t Int() { return static_cast<int32_t>(Word()); }
    // Mostly small coordinates and sizes, now and then anything at all.
    int32_t Coordinate() {
        // 200 of the 256 kinds give a value from -64 to 63, the halved signed byte. The other 56
        // take a whole 32-bit integer. An exhausted input yields 0.
        const uint8_t kind = Byte();
        if (kind < 200) return static_cast<int8_t>(Byte()) / 2;
        return Int();
    }
    // Tested only between steps, so a step already begun finishes on zeros.
    bool Done() const { return offset_ >= size_; }
    // A short string of arbitrary bytes, without a zero.
    std::string Text() {
        // The length is 0 to 23. Setting the low bit keeps every byte non-zero, so c_str() shows
        // the callee the whole string; 0x42 becomes 0x43.
        std::string text;
        const int length = Byte() % 24;
        for (int i = 0; i < length; ++i) text.push_back(static_cast<char>(Byte() | 1));
        return text;
    }

private:
    const uint8_t *data_;
    size_t size_;
    size_t offset_ = 0;
};

// A surface of any of the layouts, filled with a fixed byte.
struct Surface : kotest::TestSurface {
    // The fixed fill makes a run depend on the input alone. The null test covers a surface that
    // has no pixel memory.
    Surface(int width, int height, int bitCount, bool topDown) : TestSurface(width, height, bitCount, topDown) {
        if (Bits()) std::memset(Bits(), 0x5A, Bytes());
    }
};

// Of eight choices, one is null, one an arbitrary value, one a bitmap handle, three are a and two
// are b. Source and destination are picked independently, so both can be the same surface and
// overlap.
HDC PickDc(Input &in, const Surface &a, const Surface &b) {
    switch (in.Byte() % 8) {
    case 0: return nullptr;
    case 1: return reinterpret_cast<HDC>(static_cast<uintptr_t>(in.Word()));
    case 2: return reinterpret_cast<HDC>(a.Bitmap());  // a live handle of the wrong kind
    case 3:
    case 4:
    case 5: return a.Dc();
    default: return b.Dc();
    }
}

// One statement per field fixes the order in which bytes are consumed, so a saved input replays
// the same parameters.
ko::BlitParams ReadParams(Input &in, const Surface &a, const Surface &b) {
    ko::BlitParams p{};
    p.hdcDest = PickDc(in, a, b);
    p.xDest = in.Coordinate();
    p.yDest = in.Coordinate();
    p.width = in.Coordinate();
    p.height = in.Coordinate();
    p.hdcSrc = PickDc(in, a, b);
    p.xSrc = in.Coordinate();
    p.ySrc = in.Coordinate();
    p.srcWidth = in.Coordinate();
    p.srcHeight = in.Coordinate();
    return p;
}

// A routine that reads and writes every pixel it is given, so a wrong size
// or stride shows up as an out-of-bounds access.
void TouchAll(ko::Pixels pixels) {
    // A zero or negative size skips the loops, so the bits pointer is not used then.
    for (int m = 0; m < pixels.height; ++m)
        for (int n = 0; n < pixels.width; ++n) {
            // Reading bytes 0 and 3 touches both ends of the 4-byte pixel; only byte 0 is written.
            uint8_t *pixel = pixels.At(m, n);
            pixel[0] = static_cast<uint8_t>(ko::ClampChannel(pixel[0] + pixel[3] + 1));
        }
}

double Real(Input &in) {
    const uint64_t bits = static_cast<uint64_t>(in.Word()) | static_cast<uint64_t>(in.Word()) << 32;
    double value;
    // Copying the bytes reinterprets them without breaking the aliasing rules.
    std::memcpy(&value, &bits, sizeof value);
    return value;  // any double: NaN, infinities and subnormals included
}

// The effects and the HSL conversion with arbitrary parameters.
void CallEffect(Input &in, const ko::BlitParams &p) {
// The ten arguments that most of the exports share, in their parameter order.
#define ARGS p.hdcDest, p.xDest, p.yDest, p.width, p.height, p.hdcSrc, p.xSrc, p.ySrc, p.srcWidth, p.srcHeight
    // Read before the selector, so the reserved argument takes arbitrary values too.
    const int32_t reserved = in.Int();
    // The cases cover 0 to 34, though not in numerical order. A further effect needs a new case
    // and a larger modulus, or it is never reached.
    switch (in.Byte() % 35) {
    case 0: koBrightness(ARGS, in.Int(), reserved); break;
    case 1: koAmbientLight(ARGS, in.Word(), in.Int(), reserved); break;
    case 2: koHue(ARGS, Real(in), reserved); break;
    case 3: koInversion(ARGS, in.Int(), reserved); break;
    case 4: koGreyscale(ARGS, reserved); break;
    case 5: koInvert(ARGS, reserved); break;
    case 6: koSaturation(ARGS, in.Int(), reserved); break;
    case 7: koTone(ARGS, in.Word(), in.Int(), reserved); break;
    case 8: koReduceColors(ARGS, in.Int(), reserved); break;
    case 9: koGamma(ARGS, Real(in), reserved); break;
    case 10: koReplaceColor(ARGS, in.Word(), in.Word(), reserved); break;
    case 11: koReplaceColors(ARGS, in.Word(), in.Word(), in.Int(), reserved); break;
    case 14: koBlur(ARGS, reserved); break;
    case 15: koAntiAlias(ARGS, reserved); break;
    case 16: koEmboss(ARGS, Real(in), reserved); break;
    case 17: koEngrave(ARGS, Real(in), reserved); break;
    case 18: koRelief(ARGS, reserved); break;
    case 19: koMosaic(ARGS, in.Int(), reserved); break;
    case 20: koTransparentBlt(ARGS, in.Word()); break;
    case 21: koSemitransparentBlt(ARGS, in.Word(), in.Int()); break;
    case 22: koAlphaBlend(ARGS, in.Int(), in.Word(), reserved); break;
    case 23: koRotate(p.hdcDest, p.xDest, p.yDest, p.hdcSrc, p.xSrc, p.ySrc, p.srcWidth, p.srcHeight, Real(in),
                      in.Word(), reserved);
        break;
    case 24: koRender(p.hdcDest, p.xDest, p.yDest, p.hdcSrc, p.xSrc, p.ySrc, p.srcWidth, p.srcHeight, in.Int(),
                      Real(in), Real(in), in.Word(), reserved);
        break;
    case 26: koGridelines(ARGS, in.Word(), in.Int(), in.Int(), reserved); break;
    case 27: koScanlines(ARGS, in.Word(), in.Int(), in.Int(), in.Int(), in.Int(), reserved); break;
    case 28: koLight(p.hdcDest, p.xDest, p.yDest, in.Word(), in.Coordinate(), in.Int(), in.Int(), in.Int()); break;
    case 29: koBitBlt(p.hdcDest, p.xDest, p.yDest, p.width, p.height, p.hdcSrc, p.xSrc, p.ySrc, in.Int()); break;
    case 30: koStretchBlt(ARGS, in.Int()); break;
    case 31: {
        const POINT offset{in.Coordinate(), in.Coordinate()};
        const RECT rect{in.Coordinate(), in.Coordinate(), in.Coordinate(), in.Coordinate()};
        const uint8_t which = in.Byte();
        // Two independent bits give all four combinations of null and non-null pointers. The point
        // and rectangle are read either way, so the flags don't shift the bytes that follow.
        koScroll(p.hdcDest, p.xSrc, p.ySrc, which & 1 ? &offset : nullptr, which & 2 ? &rect : nullptr, reserved);
        break;
    }
    case 32: {
        const std::string text = in.Text();
        koText(p.hdcDest, p.xDest, p.yDest, in.Byte() & 1 ? text.c_str() : nullptr, in.Word(), in.Int(), reserved);
        break;
    }
    case 33: {
        const std::string text = in.Text();
        HFONT font = CreateFontA(static_cast<int8_t>(in.Byte()), 0, 0, 0, in.Int(), in.Byte(), 0, 0, 0, 0, 0, 0, 0,
                                 in.Byte() & 1 ? "DejaVu Sans Mono" : nullptr);
        const uint8_t which = in.Byte();
        // The remainder picks the real font, null or the source DC's handle as a font, while bit 2
        // decides whether there is text. For example, 6 gives the real font with text, 1 gives
        // null for both.
        HFONT chosen = which % 3 == 0 ? font : which % 3 == 1 ? nullptr : reinterpret_cast<HFONT>(p.hdcSrc);
        koDrawText(p.hdcDest, p.xDest, p.yDest, p.width, p.height, which & 4 ? text.c_str() : nullptr, in.Word(),
                   chosen, in.Int(), reserved);
        // The font belongs to this case and is deleted even when another handle was passed to the
        // call.
        DeleteObject(font);
        break;
    }
    case 34: {
        // The cursor's place and shape are not arguments of koScreenShot, so they are set through
        // the device layer beforehand.
        SetCursorPos(in.Coordinate(), in.Coordinate());
        SetCursor(LoadCursorA(nullptr, in.Byte() & 1 ? IDC_CROSS : IDC_ARROW));
        koScreenShot(p.hdcDest, p.xDest, p.yDest, p.width, p.height, in.Int(), reserved);
        break;
    }
    case 25: koZoom(p.hdcDest, p.xDest, p.yDest, p.hdcSrc, p.xSrc, p.ySrc, p.srcWidth, p.srcHeight, Real(in),
                    in.Word(), reserved);
        break;
    case 12: {
        double hue, saturation, lightness;
        // Only the saturation pointer is ever null here, in half of the byte values.
        koRGBtoHSL(in.Word(), &hue, in.Byte() & 1 ? &saturation : nullptr, &lightness);
        break;
    }
    case 13: {
        // The volatile store keeps the result in use.
        volatile COLORREF sink = koHSLtoRGB(Real(in), Real(in), Real(in));
        (void)sink;
        break;
    }
    }
#undef ARGS
}

void RunOne(Input &in, const Surface &a, const Surface &b) {
    // Nine kinds of step: 0 to 6 and 8 are named, and the default takes 7.
    switch (in.Byte() % 9) {
    case 8: CallEffect(in, ReadParams(in, a, b)); break;
    case 0: {
        // Folding the results into one volatile value keeps all these calls in use. The
        // declarators are evaluated left to right, so the bytes are read in a fixed order.
        const int32_t x = in.Int(), y = in.Int(), z = in.Int(), w = in.Int();
        volatile uint32_t sink = koRGB(x, y, z) ^ koPaletteRGB(x, y, z) ^ koPaletteIndex(x) ^ koCMYK(x, y, z, w) ^
                                 static_cast<uint32_t>(koGetRed(static_cast<COLORREF>(x))) ^
                                 static_cast<uint32_t>(koGetGreen(static_cast<COLORREF>(y))) ^
                                 static_cast<uint32_t>(koGetBlue(static_cast<COLORREF>(z))) ^
                                 static_cast<uint32_t>(koShadeColors(x, y, z));
        (void)sink;
        break;
    }
    case 1: ko::FilterPass(ko::StandardFilterPlan(ReadParams(in, a, b)), TouchAll); break;
    case 2: {
        const ko::BlitParams p = ReadParams(in, a, b);
        const ko::Output output = in.Byte() & 1 ? ko::Output::Layer : ko::Output::Background;
        ko::CompositePass(ko::StandardCompositePlan(p, output), [](ko::Pixels background, ko::Pixels layer) {
            TouchAll(background);
            TouchAll(layer);
        });
        break;
    }
    case 3: {
        const ko::BlitParams p = ReadParams(in, a, b);
        // Modes 0 to 5 include the four defined ones, 1 to 4, and an undefined value on each side.
        SetStretchBltMode(p.hdcDest, static_cast<int>(in.Byte() % 6));
        // The byte becomes the raster operation's index in bits 16 to 23. For example, 0xCC gives
        // 0x00CC0020, which is SRCCOPY.
        StretchBlt(p.hdcDest, p.xDest, p.yDest, p.width, p.height, p.hdcSrc, p.xSrc, p.ySrc, p.srcWidth, p.srcHeight,
                   static_cast<DWORD>(in.Byte()) << 16 | 0x20);
        break;
    }
    case 4: {
        const ko::BlitParams p = ReadParams(in, a, b);
        BitBlt(p.hdcDest, p.xDest, p.yDest, p.width, p.height, p.hdcSrc, p.xSrc, p.ySrc,
               static_cast<DWORD>(in.Byte()) << 16 | 0x20);
        break;
    }
    case 5: {
        HDC dc = PickDc(in, a, b);
        const int x = in.Coordinate(), y = in.Coordinate();
        // The pixel is read back at the same position, inside the surface or not.
        SetPixel(dc, x, y, in.Word());
        GetPixel(dc, x, y);
        PatBlt(dc, in.Coordinate(), in.Coordinate(), in.Coordinate(), in.Coordinate(),
               static_cast<DWORD>(in.Byte()) << 16);
        break;
    }
    case 6: {
        // Objects made and broken in arbitrary orders.
        HDC dc = CreateCompatibleDC(PickDc(in, a, b));
        HBITMAP bitmap = CreateCompatibleBitmap(PickDc(in, a, b), in.Coordinate(), in.Coordinate());
        // The old bitmap is selected back before the DC is deleted. That frees the new one for the
        // last DeleteObject, which has to succeed when the early one was refused.
        HGDIOBJ previous = SelectObject(dc, bitmap);
        if (in.Byte() & 1) DeleteObject(bitmap);  // refused while selected
        SelectObject(dc, previous);
        DeleteDC(dc);
        DeleteObject(bitmap);
        break;
    }
    default: {
        // A plan with variant sizes and a write-back offset.
        const ko::BlitParams p = ReadParams(in, a, b);
        ko::FilterPlan plan = ko::StandardFilterPlan(p);
        // The addition is unsigned because width can be any int and signed overflow is undefined.
        // 2147483647 + 2 wraps to -2147483647.
        plan.width = static_cast<int>(static_cast<uint32_t>(p.width) + 2u);
        plan.height = static_cast<int>(static_cast<uint32_t>(p.height) + 2u);
        plan.fillKind = in.Byte() & 1 ? ko::FillKind::PlainCopy : ko::FillKind::HalftoneStretch;
        // These values are independent of the plan's width and height, so the write-back may
        // disagree with the buffer.
        plan.writeBack.bufferY = in.Coordinate();
        plan.writeBack.stretch = in.Byte() & 1;
        plan.writeBack.bufferWidth = in.Coordinate();
        plan.writeBack.bufferHeight = in.Coordinate();
        ko::FilterPass(plan, TouchAll);
        break;
    }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    KoDeviceSetBitmapLimit(1 << 20);  // keep arbitrary sizes cheap
    // A static initialiser runs once per process, so the screen size is set on the first input,
    // ahead of the count below.
    static const bool smallScreen = KoDeviceSetScreenSize(40, 30);
    (void)smallScreen;
    // Counted before the surfaces exist. The inner block destroys them before the second count, so
    // their own objects cancel out.
    const int baseline = KoDeviceLiveObjects();
    {
        Input in(data, size);
        // One byte sets the size and layout of a: width 1 to 23, height 1 to 11, bit 7 for 24-bit
        // pixels, bit 0 for top-down. For example, 128 gives 14 x 6, 24-bit and not top-down.
        const uint8_t shape = in.Byte();
        Surface a(1 + shape % 23, 1 + (shape / 23) % 11, shape & 0x80 ? 24 : 32, shape & 1);
        Surface b(13, 9, 32, false);
        // At most 16 steps share the two surfaces, so modes and pixels left by one step are what
        // the next one meets.
        for (int step = 0; step < 16 && !in.Done(); ++step) RunOne(in, a, b);
    }
    // Aborting makes the fuzzer record the input as a crash.
    if (KoDeviceLiveObjects() != baseline) std::abort();  // a leaked DC or bitmap
    return 0;
}
