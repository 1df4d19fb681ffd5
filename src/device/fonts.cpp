#include "fonts.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <map>
#include <mutex>
#include <string>

namespace kodevice {

namespace {

// FreeType faces are not thread-safe: every use of them holds this lock.
std::mutex &TextLock() {
    static std::mutex lock;
    return lock;
}

constexpr const char *kDefaultFace = "DejaVu Sans";
constexpr const char *kFallbackFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr int kLargestPixelHeight = 2048;

// The library and the faces loaded so far; they live as long as the process.
struct Faces {
    FT_Library library = nullptr;
    bool started = false;
    std::map<std::string, FT_Face> byRequest;
};
Faces &TheFaces() {
    static Faces faces;
    return faces;
}

// The font file fontconfig picks for a face name, weight and slant.
std::pair<std::string, int> FindFontFile(const std::string &face, bool bold, bool italic) {
    std::pair<std::string, int> found{kFallbackFile, 0};
    if (!FcInit()) return found;
    FcPattern *pattern = FcPatternCreate();
    if (!pattern) return found;
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8 *>(face.c_str()));
    FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern *match = FcFontMatch(nullptr, pattern, &result);
    if (match) {
        FcChar8 *file = nullptr;
        int index = 0;
        if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file) {
            found.first = reinterpret_cast<const char *>(file);
            if (FcPatternGetInteger(match, FC_INDEX, 0, &index) == FcResultMatch) found.second = index;
        }
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
    return found;
}

// The face for a LOGFONT, sized; nullptr when none loads.  TextLock held.
FT_Face SizedFace(const LOGFONTA &font) {
    Faces &faces = TheFaces();
    if (!faces.started) {
        faces.started = true;
        if (FT_Init_FreeType(&faces.library) != 0) faces.library = nullptr;
    }
    if (!faces.library) return nullptr;
    char name[LF_FACESIZE + 1] = {};
    for (int i = 0; i < LF_FACESIZE && font.lfFaceName[i]; ++i) name[i] = font.lfFaceName[i];
    const std::string face = name[0] ? name : kDefaultFace;
    const bool bold = font.lfWeight >= 600, italic = font.lfItalic != 0;
    const std::string key = face + (bold ? "|b" : "|r") + (italic ? "i" : "");
    FT_Face loaded = nullptr;
    if (auto known = faces.byRequest.find(key); known != faces.byRequest.end()) {
        loaded = known->second;
    } else {
        const auto [file, index] = FindFontFile(face, bold, italic);
        if (FT_New_Face(faces.library, file.c_str(), index, &loaded) != 0 &&
            FT_New_Face(faces.library, kFallbackFile, 0, &loaded) != 0) {
            loaded = nullptr;
        }
        faces.byRequest[key] = loaded;
    }
    if (!loaded) return nullptr;
    // A negative height is the character (em) height, a positive one the
    // cell height; 0 is the default 16-pixel cell.
    int64_t pixels = font.lfHeight;
    const bool cell = pixels >= 0;
    if (pixels < 0) pixels = -pixels;
    if (pixels == 0) pixels = 16;
    if (pixels > kLargestPixelHeight) pixels = kLargestPixelHeight;
    FT_Size_RequestRec request{};
    request.type = cell ? FT_SIZE_REQUEST_TYPE_CELL : FT_SIZE_REQUEST_TYPE_NOMINAL;
    request.height = static_cast<FT_Long>(pixels * 64);
    if (FT_Request_Size(loaded, &request) != 0) return nullptr;
    return loaded;
}

// The cell: a positive LOGFONT height is the cell's height exactly, split
// at the rounded-up ascent; otherwise ascent and descent are rounded up.
TextLine Layout(FT_Face face, const LOGFONTA &font, const char *text, int length) {
    TextLine line;
    line.ascent = static_cast<int>((face->size->metrics.ascender + 63) >> 6);
    line.descent = static_cast<int>((-face->size->metrics.descender + 63) >> 6);
    const int64_t cell = font.lfHeight > 0 ? std::min<int64_t>(font.lfHeight, kLargestPixelHeight)
                         : font.lfHeight == 0 ? 16
                                              : 0;
    if (cell > 0) {
        if (line.ascent > cell) line.ascent = static_cast<int>(cell);
        line.descent = static_cast<int>(cell) - line.ascent;
    }
    for (int i = 0; i < length; ++i) {
        const FT_UInt glyph = FT_Get_Char_Index(face, static_cast<unsigned char>(text[i]));
        if (FT_Load_Glyph(face, glyph, FT_LOAD_DEFAULT) == 0) line.width += (face->glyph->advance.x + 32) >> 6;
    }
    return line;
}

void Blend(const Surface &surface, int64_t x, int64_t y, uint32_t colour, unsigned coverage) {
    if (x < 0 || y < 0 || x >= surface.width || y >= surface.height || coverage == 0) return;
    uint8_t *p = surface.Row(static_cast<int>(y)) + x * (surface.bitCount / 8);
    for (int c = 0; c < 3; ++c) {
        const unsigned ink = (colour >> (8 * c)) & 0xFF;
        p[c] = static_cast<uint8_t>((p[c] * (255 - coverage) + ink * coverage + 127) / 255);
    }
    if (surface.bitCount == 32) p[3] = 0;
}

}  // namespace

bool MeasureText(const LOGFONTA &font, const char *text, int length, TextLine *line) {
    std::lock_guard<std::mutex> guard(TextLock());
    FT_Face face = SizedFace(font);
    if (!face) return false;
    *line = Layout(face, font, text, length);
    return true;
}

void DrawText(const Surface &surface, const LOGFONTA &font, const char *text, int length, int64_t left, int64_t top,
              uint32_t colour, bool opaque, uint32_t background) {
    std::lock_guard<std::mutex> guard(TextLock());
    FT_Face face = SizedFace(font);
    if (!face) return;
    const TextLine line = Layout(face, font, text, length);
    if (opaque) {
        const int64_t x0 = left < 0 ? 0 : left, x1 = std::min<int64_t>(left + line.width, surface.width);
        const int64_t y0 = top < 0 ? 0 : top, y1 = std::min<int64_t>(top + line.ascent + line.descent, surface.height);
        for (int64_t y = y0; y < y1; ++y)
            for (int64_t x = x0; x < x1; ++x) Blend(surface, x, y, background, 255);
    }
    const int64_t baseline = top + line.ascent;
    int64_t pen = left;
    for (int i = 0; i < length && pen < surface.width; ++i) {
        const FT_UInt glyph = FT_Get_Char_Index(face, static_cast<unsigned char>(text[i]));
        if (FT_Load_Glyph(face, glyph, FT_LOAD_RENDER) != 0) continue;
        const FT_GlyphSlot slot = face->glyph;
        const FT_Bitmap &bitmap = slot->bitmap;
        if (bitmap.pixel_mode == FT_PIXEL_MODE_GRAY) {
            for (unsigned row = 0; row < bitmap.rows; ++row)
                for (unsigned column = 0; column < bitmap.width; ++column) {
                    const unsigned coverage = bitmap.buffer[static_cast<ptrdiff_t>(row) * bitmap.pitch + column];
                    Blend(surface, pen + slot->bitmap_left + column, baseline - slot->bitmap_top + row, colour, coverage);
                }
        }
        pen += (slot->advance.x + 32) >> 6;
    }
}

}  // namespace kodevice
