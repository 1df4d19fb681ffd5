/*
 * Computes three pictures pixel by pixel, for use when no file is given or beside one that is. The
 * pixels are 0x00RRGGBB words, while the ko functions and GDI deal in COLORREF values with red in
 * the low byte, so Word stands between the two. Text is drawn by Write through the pixel buffer's
 * device context, after the loops, because they set every pixel and would cover it.
 */
#include "sample.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "ko.h"

namespace kotool {

namespace {

// Swaps red and blue and drops the top byte: RGB(40, 90, 230) is 0x00E65A28 and becomes
// 0x00285AE6.
uint32_t Word(COLORREF c) { return (c & 0xFF) << 16 | (c & 0xFF00) | ((c >> 16) & 0xFF); }

// Draws text onto a picture through a memory DC.
void Write(Picture &picture, int x, int y, int size, COLORREF colour, const char *text) {
    const HDC dc = picture.pixels.Dc();
    // A negative height asks GDI for that character height, without the internal leading a
    // positive one would include.
    HFONT font = CreateFontA(-size, 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "DejaVu Sans");
    HGDIOBJ initialFont = SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    koText(dc, x, y, text, colour, TA_LEFT | TA_TOP, 0);
    // The first font goes back before the delete, since GDI objects must not be deleted while
    // selected into a device context.
    SelectObject(dc, initialFont);
    DeleteObject(font);
    picture.pixels.FinishDrawing();
}

}  // namespace

// The shapes are layered by the order of the tests: each later one overwrites what an earlier one
// put in the pixel.
Picture SamplePicture(int width, int height) {
    Picture p(width, height);
    // At 320 x 200 the wheel has radius 64 around (86.4, 110).
    const double radius = height * 0.32, cx = width * 0.27, cy = height * 0.55;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint32_t &pixel = p.pixels[static_cast<size_t>(y) * width + x];
            // Sky: a vertical gradient; ground: a horizontal one.
            pixel = y < height / 2 ? Word(RGB(40 + 120 * y / height, 90 + 200 * y / height, 230))
                                   : Word(RGB(60 + 160 * x / width, 110, 40 + 60 * x / width));
            // A colour wheel: hue by angle, lightness by distance.
            const double dx = x - cx, dy = y - cy, distance = std::sqrt(dx * dx + dy * dy);
            if (distance < radius) {
                // Maps atan2's range of -pi to pi onto 0 to 1; a pixel straight to the right of
                // the centre has angle 0 and gets 0.5. The lightness then falls from 0.85 at the
                // centre to 0.35 at the rim.
                const double hue = (std::atan2(dy, dx) + std::numbers::pi) / (2 * std::numbers::pi);
                pixel = Word(koHSLtoRGB(hue, 1.0, 0.35 + 0.5 * (1 - distance / radius)));
            }
            // Hard edges: a checkerboard block.
            if (x > width * 0.58 && x < width * 0.95 && y > height * 0.08 && y < height * 0.45)
                pixel = ((x / 8 + y / 8) % 2) ? 0xFFFFFF : 0x101010;
            // A key-coloured area with a figure on it.
            if (x > width * 0.58 && x < width * 0.95 && y > height * 0.55 && y < height * 0.92) {
                // Measured from the middle of the area: 0.765 lies halfway between 0.58 and 0.95,
                // and 0.735 between 0.55 and 0.92. The figure is a disc of radius about 0.11 times
                // the height, 22 pixels at 200.
                const double fx = x - width * 0.765, fy = y - height * 0.735;
                pixel = fx * fx + fy * fy < height * height * 0.012 ? 0xE0A020 : 0xFF00FF;
            }
        }
    Write(p, 8, 4, height / 8, RGB(255, 255, 255), "ko.dll");
    return p;
}

Picture BackgroundPicture(int width, int height) {
    Picture p(width, height);
    // Pixels with equal x + y share a colour, which gives diagonal stripes 12 pixels wide along a
    // row.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            p.pixels[static_cast<size_t>(y) * width + x] = ((x + y) / 12) % 2 ? 0x2A3A5A : 0x5A6A8A;
    Write(p, width / 2, height - height / 6, height / 10, RGB(255, 220, 120), "background");
    return p;
}

Picture ColourFunctionsPicture(int width, int height) {
    Picture p(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint32_t &pixel = p.pixels[static_cast<size_t>(y) * width + x];
            // At a height of 200 the bands are rows 0 to 65, 66 to 99 and 100 to 199.
            if (y < height / 3) {
                // koHSLtoRGB: hue across, lightness down.
                pixel = Word(koHSLtoRGB(static_cast<double>(x) / width, 1.0, 0.15 + 0.7 * y / (height / 3.0)));
            } else if (y < height / 2) {
                // koRGBtoHSL and back with the hue turned by a third, of
                // koPaletteRGB colours (their kind byte dropped) and of
                // colours unpacked from koCMYK values.
                const int32_t level = 255 * x / std::max(width - 1, 1);
                const COLORREF plain = koPaletteRGB(level, 255 - level, 128) & 0x00FFFFFF;
                const uint32_t cmyk = koCMYK(level, 0, 255 - level, koPaletteIndex(32) & 0xFF);
                const COLORREF fromCmyk = koRGB(255 - static_cast<int32_t>(cmyk >> 24) - static_cast<int32_t>(cmyk & 0xFF),
                                                255 - static_cast<int32_t>((cmyk >> 16) & 0xFF),
                                                255 - static_cast<int32_t>((cmyk >> 8) & 0xFF));
                double hue = 0, saturation = 0, lightness = 0;
                // Splits the middle band in two: at a height of 200, rows 66 to 82 use plain and
                // rows 83 to 99 fromCmyk.
                koRGBtoHSL(y < height * 5 / 12 ? plain : fromCmyk, &hue, &saturation, &lightness);
                pixel = Word(koHSLtoRGB(hue + 0.3333333333333333, saturation, lightness));
            } else {
                // koShadeColors: a weight ramp between two koRGB colours.
                const COLORREF a = koRGB(20, 40, 160), b = koRGB(250, 200, 30);
                // Runs from 0 in the first column to exactly 255 in the last; the lower bound of 1
                // avoids a division by zero in a picture one pixel wide.
                const int weight = 255 * x / std::max(width - 1, 1);
                pixel = Word(koRGB(koShadeColors(koGetRed(a), koGetRed(b), weight),
                                   koShadeColors(koGetGreen(a), koGetGreen(b), weight),
                                   koShadeColors(koGetBlue(a), koGetBlue(b), weight)));
            }
        }
    return p;
}

}  // namespace kotool
