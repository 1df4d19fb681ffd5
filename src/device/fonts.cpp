#include "fonts.h"

#include "code_page.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <map>
#include <mutex>
#include <string>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif
#include <tuple>
#include <vector>

#include "text_cell.h"
#include "vector_tier.h"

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

// The library and the faces loaded so far.  Bounded: when kMostFaces face
// names have been loaded, all are let go (with their glyphs) before the next.
constexpr size_t kMostFaces = 32;
struct Faces {
    FT_Library library = nullptr;
    bool started = false;
    std::map<std::string, FT_Face> byRequest;
    std::map<FT_Face, std::pair<int64_t, bool>> currentSize;  // what each face was last sized to
};
Faces &TheFaces() {
    static Faces faces;
    return faces;
}

// A glyph as FreeType renders it at one size: its advance, its coverage
// bitmap and where that sits from the pen on the baseline.
struct Glyph {
    int64_t advance = 0;
    int left = 0, top = 0;
    int width = 0, rows = 0;
    std::vector<uint8_t> coverage;
};

// Rendered glyphs by face and size, each set indexed by character; text of
// one font and size is rendered once.  Bounded by sets and by bytes: when it
// holds kMostSizes sets or kMostGlyphBytes of coverage, it is emptied before
// the next text is laid out (never during one, whose glyphs are in use; one
// size's set of 256 glyphs stays below 400 MB at the largest height).
constexpr size_t kMostSizes = 64;
constexpr size_t kMostGlyphBytes = size_t{64} << 20;
using GlyphSet = std::array<std::unique_ptr<Glyph>, 256>;
struct GlyphCache {
    std::map<std::tuple<FT_Face, int64_t, bool>, GlyphSet> sets;
    size_t bytes = 0;
};
GlyphCache &TheGlyphs() {
    static GlyphCache cache;
    return cache;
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
struct SizedFont {
    FT_Face face = nullptr;
    int64_t pixels = 0;
    bool cell = false;
    GlyphSet *glyphs = nullptr;
};
SizedFont SizedFace(const LOGFONTA &font) {
    Faces &faces = TheFaces();
    if (!faces.started) {
        faces.started = true;
        if (FT_Init_FreeType(&faces.library) != 0) faces.library = nullptr;
    }
    if (!faces.library) return {};
    char name[LF_FACESIZE + 1] = {};
    for (int i = 0; i < LF_FACESIZE && font.lfFaceName[i]; ++i) name[i] = font.lfFaceName[i];
    const std::string face = name[0] ? name : kDefaultFace;
    const bool bold = font.lfWeight >= 600, italic = font.lfItalic != 0;
    const std::string key = face + (bold ? "|b" : "|r") + (italic ? "i" : "");
    FT_Face loaded = nullptr;
    if (auto known = faces.byRequest.find(key); known != faces.byRequest.end()) {
        loaded = known->second;
    } else {
        if (faces.byRequest.size() >= kMostFaces) {
            TheGlyphs().sets.clear();
            TheGlyphs().bytes = 0;
            for (auto &[request, face] : faces.byRequest)
                if (face) FT_Done_Face(face);
            faces.byRequest.clear();
            faces.currentSize.clear();
        }
        const auto [file, index] = FindFontFile(face, bold, italic);
        if (FT_New_Face(faces.library, file.c_str(), index, &loaded) != 0 &&
            FT_New_Face(faces.library, kFallbackFile, 0, &loaded) != 0) {
            loaded = nullptr;
        }
        faces.byRequest[key] = loaded;
    }
    if (!loaded) return {};
    // A negative height is the character (em) height, a positive one the
    // cell height; 0 is the default 16-pixel cell.
    int64_t pixels = font.lfHeight;
    const bool cell = pixels >= 0;
    if (pixels < 0) pixels = -pixels;
    if (pixels == 0) pixels = 16;
    if (pixels > kLargestPixelHeight) pixels = kLargestPixelHeight;
    // Sizing a face runs its hinting program: only when the size changes.
    auto &current = faces.currentSize[loaded];
    if (current != std::make_pair(pixels, cell)) {
        FT_Size_RequestRec request{};
        request.type = cell ? FT_SIZE_REQUEST_TYPE_CELL : FT_SIZE_REQUEST_TYPE_NOMINAL;
        request.height = static_cast<FT_Long>(pixels * 64);
        if (FT_Request_Size(loaded, &request) != 0) {
            current = {};
            return {};
        }
        current = {pixels, cell};
    }
    GlyphCache &cache = TheGlyphs();
    const auto sizeKey = std::make_tuple(loaded, pixels, cell);
    if (cache.bytes >= kMostGlyphBytes) {
        cache.sets.clear();
        cache.bytes = 0;
    }
    auto set = cache.sets.find(sizeKey);
    if (set == cache.sets.end()) {
        if (cache.sets.size() >= kMostSizes) {
            cache.sets.clear();
            cache.bytes = 0;
        }
        set = cache.sets.emplace(sizeKey, GlyphSet{}).first;
    }
    return SizedFont{loaded, pixels, cell, &set->second};
}

}  // namespace

void FontCacheSizes(size_t *glyphBytes, int *faces) {
    std::lock_guard<std::mutex> guard(TextLock());
    *glyphBytes = TheGlyphs().bytes;
    *faces = static_cast<int>(TheFaces().byRequest.size());
}

namespace {

// The glyph of a character in the sized font, rendered on first use.
const Glyph &GlyphOf(const SizedFont &font, unsigned char character) {
    std::unique_ptr<Glyph> &slot = (*font.glyphs)[character];
    if (slot) return *slot;
    slot = std::make_unique<Glyph>();
    Glyph &glyph = *slot;
    // The byte is a character of the ANSI code page, as Windows reads it.
    if (FT_Load_Glyph(font.face, FT_Get_Char_Index(font.face, UnicodeOfAnsi(character)), FT_LOAD_RENDER) == 0) {
        const FT_GlyphSlot slot = font.face->glyph;
        glyph.advance = (slot->advance.x + 32) >> 6;
        const FT_Bitmap &bitmap = slot->bitmap;
        if (bitmap.pixel_mode == FT_PIXEL_MODE_GRAY) {
            glyph.left = slot->bitmap_left;
            glyph.top = slot->bitmap_top;
            glyph.width = static_cast<int>(bitmap.width);
            glyph.rows = static_cast<int>(bitmap.rows);
            glyph.coverage.resize(static_cast<size_t>(glyph.width) * glyph.rows + kCoveragePadding);
            TheGlyphs().bytes += glyph.coverage.size();
            for (int row = 0; row < glyph.rows; ++row)
                for (int column = 0; column < glyph.width; ++column)
                    glyph.coverage[static_cast<size_t>(row) * glyph.width + column] =
                        bitmap.buffer[static_cast<ptrdiff_t>(row) * bitmap.pitch + column];
        }
    }
    return glyph;
}

// The cell: a positive LOGFONT height is the cell's height exactly, split
// at the rounded-up ascent; otherwise ascent and descent are rounded up.
TextLine Layout(const SizedFont &sized, const LOGFONTA &font, const char *text, int length) {
    TextLine line;
    line.ascent = static_cast<int>((sized.face->size->metrics.ascender + 63) >> 6);
    line.descent = static_cast<int>((-sized.face->size->metrics.descender + 63) >> 6);
    const int64_t cell = font.lfHeight > 0 ? std::min<int64_t>(font.lfHeight, kLargestPixelHeight)
                         : font.lfHeight == 0 ? 16
                                              : 0;
    if (cell > 0) {
        if (line.ascent > cell) line.ascent = static_cast<int>(cell);
        line.descent = static_cast<int>(cell) - line.ascent;
    }
    for (int i = 0; i < length; ++i) line.width += GlyphOf(sized, static_cast<unsigned char>(text[i])).advance;
    return line;
}

// Mixed() over 32-bit pixels, several at a time: per channel old * keep +
// colour * ink is at most 255 * 256, so 16-bit lanes hold it exactly.  Blue
// and red are taken in the lanes where they are, green shifted down by 8, so
// no unpacking is needed.  Pixels without coverage keep their whole word.
//
// A row's last vector ends at the glyph's last column and so may overlap
// the one before it: it is worked out from the pixels as they were, before
// that one is stored, and stored last, so the pixels both cover come out the
// same.  Nothing is written past the glyph: a vector stored over the next
// glyph's pixels would hold up that glyph's loads of them.
#if defined(__x86_64__) || defined(__i386__)
// Eight coverage bytes, one in each 32-bit lane.
[[gnu::always_inline]] __attribute__((target("avx2"))) inline __m256i CoverageOf(const uint8_t *bytes) {
    uint64_t eight;
    std::memcpy(&eight, bytes, 8);
    return _mm256_cvtepu8_epi32(_mm_cvtsi64_si128(static_cast<long long>(eight)));
}

// The constants of a glyph's blend, set up once for the glyph.
struct EightMixes {
    __m256i lowBytes, greenByte, bothFull, blueRed, green;
    __attribute__((target("avx2"))) explicit EightMixes(uint32_t colour)
        : lowBytes(_mm256_set1_epi32(0x00FF00FF)),
          greenByte(_mm256_set1_epi32(0xFF00)),
          bothFull(_mm256_set1_epi32(0x01000100)),
          blueRed(_mm256_set1_epi32(static_cast<int>(colour & 0x00FF00FF))),
          green(_mm256_set1_epi32(static_cast<int>((colour >> 8) & 0xFF))) {}

    // Eight pixels from `pixels` mixed toward the colour by coverage `c`.
    [[gnu::always_inline]] __attribute__((target("avx2"))) inline __m256i Mix(const uint32_t *pixels,
                                                                                 __m256i c) const {
        const __m256i ink = _mm256_add_epi32(c, _mm256_srli_epi32(c, 7));
        const __m256i inks = _mm256_or_si256(ink, _mm256_slli_epi32(ink, 16));
        const __m256i keeps = _mm256_sub_epi16(bothFull, inks);
        const __m256i old = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(pixels));
        const __m256i newBlueRed = _mm256_srli_epi16(
            _mm256_add_epi16(_mm256_mullo_epi16(_mm256_and_si256(old, lowBytes), keeps), _mm256_mullo_epi16(blueRed, inks)), 8);
        const __m256i newGreen = _mm256_and_si256(
            _mm256_add_epi16(_mm256_mullo_epi16(_mm256_srli_epi16(old, 8), keeps), _mm256_mullo_epi16(green, inks)),
            greenByte);
        const __m256i mixed = _mm256_or_si256(newBlueRed, newGreen);
        return _mm256_blendv_epi8(mixed, old, _mm256_cmpeq_epi32(c, _mm256_setzero_si256()));
    }
};

void BlendGlyph(const Surface &surface, const Glyph &glyph, int64_t x, int64_t y, int firstColumn, int endColumn,
                int firstRow, int endRow, uint32_t colour);

// A glyph's clipped rows blended into a 32-bit surface eight pixels at a
// time; glyphs narrower than that go four at a time.
__attribute__((target("avx2"))) void BlendGlyphAvx2(const Surface &surface, const Glyph &glyph, int64_t x, int64_t y,
                                                    int firstColumn, int endColumn, int firstRow, int endRow,
                                                    uint32_t colour) {
    if (endColumn - firstColumn < 8) {
        BlendGlyph(surface, glyph, x, y, firstColumn, endColumn, firstRow, endRow, colour);
        return;
    }
    const EightMixes eight(colour);
    const int lastStart = endColumn - 8;
    for (int row = firstRow; row < endRow; ++row) {
        uint32_t *pixels = reinterpret_cast<uint32_t *>(surface.Row(static_cast<int>(y + row))) + x;
        const uint8_t *coverage = glyph.coverage.data() + static_cast<size_t>(row) * glyph.width;
        const __m256i last = eight.Mix(pixels + lastStart, CoverageOf(coverage + lastStart));
        for (int column = firstColumn; column < lastStart; column += 8)
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(pixels + column),
                                eight.Mix(pixels + column, CoverageOf(coverage + column)));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(pixels + lastStart), last);
    }
}
#endif

// The same four pixels at a time with SSE2; glyphs narrower than that one
// pixel at a time.
void BlendGlyph(const Surface &surface, const Glyph &glyph, int64_t x, int64_t y, int firstColumn, int endColumn,
                int firstRow, int endRow, uint32_t colour) {
#ifdef __SSE2__
    if (endColumn - firstColumn >= 4) {
        const __m128i lowBytes = _mm_set1_epi32(0x00FF00FF), greenByte = _mm_set1_epi32(0xFF00);
        const __m128i bothFull = _mm_set1_epi32(0x01000100), zero = _mm_setzero_si128();
        const __m128i blueRed = _mm_set1_epi32(static_cast<int>(colour & 0x00FF00FF));
        const __m128i green = _mm_set1_epi32(static_cast<int>((colour >> 8) & 0xFF));
        auto mix = [&](const uint32_t *pixels, const uint8_t *bytes) {
            uint32_t four;
            std::memcpy(&four, bytes, 4);
            const __m128i c = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(four)), zero), zero);
            const __m128i ink = _mm_add_epi32(c, _mm_srli_epi32(c, 7));
            const __m128i inks = _mm_or_si128(ink, _mm_slli_epi32(ink, 16));
            const __m128i keeps = _mm_sub_epi16(bothFull, inks);
            const __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i *>(pixels));
            const __m128i newBlueRed = _mm_srli_epi16(
                _mm_add_epi16(_mm_mullo_epi16(_mm_and_si128(old, lowBytes), keeps), _mm_mullo_epi16(blueRed, inks)), 8);
            const __m128i newGreen = _mm_and_si128(
                _mm_add_epi16(_mm_mullo_epi16(_mm_srli_epi16(old, 8), keeps), _mm_mullo_epi16(green, inks)), greenByte);
            const __m128i mixed = _mm_or_si128(newBlueRed, newGreen);
            const __m128i uncovered = _mm_cmpeq_epi32(c, zero);
            return _mm_or_si128(_mm_and_si128(uncovered, old), _mm_andnot_si128(uncovered, mixed));
        };
        auto store = [](uint32_t *pixels, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i *>(pixels), v); };
        const int lastStart = endColumn - 4;
        for (int row = firstRow; row < endRow; ++row) {
            uint32_t *pixels = reinterpret_cast<uint32_t *>(surface.Row(static_cast<int>(y + row))) + x;
            const uint8_t *coverage = glyph.coverage.data() + static_cast<size_t>(row) * glyph.width;
            const __m128i last = mix(pixels + lastStart, coverage + lastStart);
            for (int column = firstColumn; column < lastStart; column += 4)
                store(pixels + column, mix(pixels + column, coverage + column));
            store(pixels + lastStart, last);
        }
        return;
    }
#endif
    for (int row = firstRow; row < endRow; ++row) {
        uint32_t *pixels = reinterpret_cast<uint32_t *>(surface.Row(static_cast<int>(y + row))) + x;
        const uint8_t *coverage = glyph.coverage.data() + static_cast<size_t>(row) * glyph.width;
        for (int column = firstColumn; column < endColumn; ++column) {
            const unsigned c = coverage[column];
            if (c) pixels[column] = Mixed(pixels[column], colour, c);
        }
    }
}

void Blend(const Surface &surface, int64_t x, int64_t y, uint32_t colour, unsigned coverage) {
    if (x < 0 || y < 0 || x >= surface.width || y >= surface.height || coverage == 0) return;
    uint8_t *p = surface.Row(static_cast<int>(y)) + x * (surface.bitCount / 8);
    const uint32_t old = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16;
    const uint32_t mixed = Mixed(old, colour, coverage);
    p[0] = static_cast<uint8_t>(mixed), p[1] = static_cast<uint8_t>(mixed >> 8), p[2] = static_cast<uint8_t>(mixed >> 16);
    if (surface.bitCount == 32) p[3] = 0;
}

// Pixels x0..x1 - 1 of row y set to one colour.
void FillRow(const Surface &surface, int y, int64_t x0, int64_t x1, uint32_t colour) {
    if (x0 >= x1) return;  // the cell lies left or right of the surface
    uint8_t *row = surface.Row(y);
    if (surface.bitCount == 32) {
        auto *words = reinterpret_cast<uint32_t *>(row);
        std::fill(words + x0, words + x1, colour & 0x00FFFFFF);
        return;
    }
    for (int64_t x = x0; x < x1; ++x) {
        row[x * 3] = static_cast<uint8_t>(colour), row[x * 3 + 1] = static_cast<uint8_t>(colour >> 8);
        row[x * 3 + 2] = static_cast<uint8_t>(colour >> 16);
    }
}

// Where a glyph lands with its pen at `pen` on the baseline: its top-left
// pixel (x, y) and its rows and columns that fall on the surface.
struct GlyphPlace {
    int64_t x, y;
    int firstColumn, endColumn, firstRow, endRow;
    bool Visible() const { return firstColumn < endColumn && firstRow < endRow; }
};
GlyphPlace PlaceGlyph(const Surface &surface, const Glyph &glyph, int64_t pen, int64_t baseline) {
    GlyphPlace place;
    place.x = pen + glyph.left, place.y = baseline - glyph.top;
    place.firstColumn = static_cast<int>(std::clamp<int64_t>(-place.x, 0, glyph.width));
    place.endColumn = static_cast<int>(std::clamp<int64_t>(surface.width - place.x, 0, glyph.width));
    place.firstRow = static_cast<int>(std::clamp<int64_t>(-place.y, 0, glyph.rows));
    place.endRow = static_cast<int>(std::clamp<int64_t>(surface.height - place.y, 0, glyph.rows));
    return place;
}

// Calls use(glyph, place) for each glyph of the line, pen from `left` on,
// that has pixels on the surface, until it returns false; false then.
template <typename Use>
bool EachVisibleGlyph(const Surface &surface, const SizedFont &sized, const char *text, int length, int64_t left,
                      int64_t baseline, Use use) {
    int64_t pen = left;
    for (int i = 0; i < length && pen < surface.width; ++i) {
        const Glyph &glyph = GlyphOf(sized, static_cast<unsigned char>(text[i]));
        const GlyphPlace at = PlaceGlyph(surface, glyph, pen, baseline);
        if (at.Visible() && !use(glyph, at)) return false;
        pen += glyph.advance;
    }
    return true;
}

// The largest map of a line drawn in one pass (text_cell.h); it is
// allocated per call.
constexpr int64_t kMostMapBytes = int64_t{1} << 20;

// Opaque text on a 32-bit surface, its cell's visible part x0..x1 - 1,
// y0..y1 - 1, drawn in one pass when no two visible glyphs cover one pixel;
// false, with nothing drawn, otherwise.  The map spans the cell and every
// visible glyph: glyph pixels beyond the cell (overhangs at the line's
// ends, say) are blended over what is there, as the glyph-by-glyph path
// does.
bool DrawOpaqueCell(const Surface &surface, const SizedFont &sized, const char *text, int length, int64_t left,
                    int64_t baseline, int64_t x0, int64_t x1, int64_t y0, int64_t y1, uint32_t colour,
                    uint32_t background) {
    if (x0 >= x1 || y0 >= y1) return false;
    auto eachVisibleGlyph = [&](auto use) { return EachVisibleGlyph(surface, sized, text, length, left, baseline, use); };
    int64_t mapX0 = x0, mapX1 = x1, mapY0 = y0, mapY1 = y1;
    eachVisibleGlyph([&](const Glyph &, const GlyphPlace &at) {
        mapX0 = std::min(mapX0, at.x + at.firstColumn), mapX1 = std::max(mapX1, at.x + at.endColumn);
        mapY0 = std::min(mapY0, at.y + at.firstRow), mapY1 = std::max(mapY1, at.y + at.endRow);
        return true;
    });
    const int64_t columns = mapX1 - mapX0, rows = mapY1 - mapY0;
    if (columns * rows > kMostMapBytes) return false;
    std::vector<uint8_t> map(static_cast<size_t>(columns * rows) + kCoveragePadding, 0);
    auto mapAt = [&](int64_t x, int64_t y) { return map.data() + (y - mapY0) * columns + (x - mapX0); };
    const bool apart = eachVisibleGlyph([&](const Glyph &glyph, const GlyphPlace &at) {
        return LayCoverage(mapAt(at.x + at.firstColumn, at.y + at.firstRow), static_cast<ptrdiff_t>(columns),
                           glyph.coverage.data(), glyph.width, at.firstColumn, at.endColumn, at.firstRow, at.endRow);
    });
    if (!apart) return false;
    PaintCell(surface, x0, y0, x1 - x0, y1 - y0, mapAt(x0, y0), static_cast<ptrdiff_t>(columns), colour, background);
    for (int64_t y = mapY0; y < mapY1; ++y) {
        auto *row = reinterpret_cast<uint32_t *>(surface.Row(static_cast<int>(y)));
        const bool cellRow = y >= y0 && y < y1;
        for (int64_t x = mapX0; x < mapX1; ++x) {
            if (cellRow && x == x0) x = x1;  // the cell is painted
            if (x == mapX1) break;
            if (const uint8_t c = *mapAt(x, y)) row[x] = Mixed(row[x], colour, c);
        }
    }
    return true;
}

}  // namespace

bool MeasureText(const LOGFONTA &font, const char *text, int length, TextLine *line) {
    std::lock_guard<std::mutex> guard(TextLock());
    const SizedFont sized = SizedFace(font);
    if (!sized.face) return false;
    *line = Layout(sized, font, text, length);
    return true;
}

void DrawText(const Surface &surface, const LOGFONTA &font, const char *text, int length, int x, int y, UINT align,
              uint32_t colour, bool opaque, uint32_t background) {
    std::lock_guard<std::mutex> guard(TextLock());
    const SizedFont sized = SizedFace(font);
    if (!sized.face) return;
    const TextLine line = Layout(sized, font, text, length);
    // The reference point (x, y) is placed by the alignment: left, right or
    // centre of the line; top, bottom or baseline of the cell.
    int64_t left = x, top = y;
    if ((align & TA_CENTER) == TA_CENTER) {
        left -= line.width / 2;
    } else if (align & TA_RIGHT) {
        left -= line.width;
    }
    if ((align & TA_BASELINE) == TA_BASELINE) {
        top -= line.ascent;
    } else if (align & TA_BOTTOM) {
        top -= line.ascent + line.descent;
    }
    const int64_t baseline = top + line.ascent;
    if (opaque) {
        const int64_t x0 = left < 0 ? 0 : left, x1 = std::min<int64_t>(left + line.width, surface.width);
        const int64_t y0 = top < 0 ? 0 : top, y1 = std::min<int64_t>(top + line.ascent + line.descent, surface.height);
        if (surface.bitCount == 32 &&
            DrawOpaqueCell(surface, sized, text, length, left, baseline, x0, x1, y0, y1, colour, background))
            return;
        for (int64_t y = y0; y < y1; ++y) FillRow(surface, static_cast<int>(y), x0, x1, background);
    }
    const bool avx2 = UseAvx2();  // the glyph loops' vector form, for the whole line
    EachVisibleGlyph(surface, sized, text, length, left, baseline, [&](const Glyph &glyph, const GlyphPlace &at) {
        const auto [x, y, firstColumn, endColumn, firstRow, endRow] = at;
        if (surface.bitCount == 32) {
#if defined(__x86_64__) || defined(__i386__)
            if (avx2) BlendGlyphAvx2(surface, glyph, x, y, firstColumn, endColumn, firstRow, endRow, colour);
            else
#endif
                BlendGlyph(surface, glyph, x, y, firstColumn, endColumn, firstRow, endRow, colour);
        } else {
            for (int row = firstRow; row < endRow; ++row) {
                const uint8_t *coverage = glyph.coverage.data() + static_cast<size_t>(row) * glyph.width;
                for (int column = firstColumn; column < endColumn; ++column) {
                    if (coverage[column]) Blend(surface, x + column, y + row, colour, coverage[column]);
                }
            }
        }
        return true;
    });
}

}  // namespace kodevice
