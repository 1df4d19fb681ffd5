// MultiByteToWideChar and WideCharToMultiByte for the ANSI code page
// (Windows-1252) and UTF-8, with wide characters in UTF-16 as on Windows.
#include "code_page.h"

#include "include/windows.h"

#include <string>

namespace kodevice {
namespace {

// 0x80 .. 0x9F; the rest of the code page is Latin-1.
constexpr char16_t kHighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// One character of UTF-8 at `text`, of at most `left` bytes: its value and
// length, or a length of 0 when the bytes are no valid UTF-8 (an overlong
// form, a surrogate, past U+10FFFF, cut short).
int DecodeUtf8(const unsigned char *text, int left, char32_t &character) {
    // The first byte is read before left is looked at, so the caller must pass at least one byte.
    const unsigned char lead = text[0];
    int length;
    // The smallest value that needs this many bytes. E0 80 AF, for example, decodes to 0x2F, below
    // 0x800, and is refused as overlong.
    char32_t least;
    if (lead < 0x80) {
        character = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        // C0 and C1 are left out of the lead range because they could only start overlong forms of
        // characters below 0x80.
        length = 2, least = 0x80, character = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, least = 0x800, character = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, least = 0x10000, character = lead & 0x07;
    } else {
        return 0;
    }
    // This has to come before the loop, which would otherwise read past the end of text that is
    // cut short.
    if (left < length) return 0;
    for (int i = 1; i < length; ++i) {
        if ((text[i] & 0xC0) != 0x80) return 0;
        // Each continuation byte adds six low bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        character = character << 6 | (text[i] & 0x3F);
    }
    // The lead ranges alone do not suffice: F4 90 80 80 passes them but gives 0x110000.
    if (character < least || character > 0x10FFFF || (character >= 0xD800 && character <= 0xDFFF)) return 0;
    return length;
}

bool IsAnsi(UINT codePage) { return codePage == CP_ACP || codePage == 1252; }

// Copies `units` into the caller's buffer as the Win32 functions do: with
// no buffer the length needed, with one too small 0.
template <typename Unit>
int Deliver(const std::basic_string<Unit> &units, Unit *out, int outLength) {
    // Tested before the buffer pointer, so a size query may pass a null one.
    if (outLength == 0) return static_cast<int>(units.size());
    // The size is checked before anything is written, so a short buffer stays untouched. The
    // negative test must precede the cast, which would turn -1 into a huge size.
    if (!out || outLength < 0 || static_cast<size_t>(outLength) < units.size()) return 0;
    for (size_t i = 0; i < units.size(); ++i) out[i] = units[i];
    return static_cast<int>(units.size());
}

// A length given explicitly is taken as it is, so zeros inside the text are converted and no
// terminator is added.
int Length(const char *text, int length) {
    if (length >= 0) return length;
    int n = 0;
    while (text[n]) ++n;
    return n + 1;  // the terminator is converted too
}

int Length(const WCHAR *text, int length) {
    if (length >= 0) return length;
    int n = 0;
    while (text[n]) ++n;
    return n + 1;
}

}  // namespace

char32_t UnicodeOfAnsi(unsigned char byte) { return byte >= 0x80 && byte < 0xA0 ? kHighControls[byte - 0x80] : byte; }

// The inverse of UnicodeOfAnsi. Values 0x80 to 0x9F go through the table instead of mapping
// straight: U+0081 is listed and gives 0x81, but U+0080 is not and gives -1, since byte 0x80 is
// U+20AC.
int AnsiOfUnicode(char32_t character) {
    if (character < 0x80 || (character >= 0xA0 && character <= 0xFF)) return static_cast<int>(character);
    for (int i = 0; i < 32; ++i)
        if (kHighControls[i] == character) return 0x80 + i;
    return -1;
}

}  // namespace kodevice

using namespace kodevice;

extern "C" {

int WINAPI MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR text, int length, LPWSTR out, int outLength) {
    // A length of 0 passes this check, converts nothing and returns 0, the same value as a
    // failure.
    if (!text || length < -1 || (!IsAnsi(codePage) && codePage != CP_UTF8)) return 0;
    const int n = Length(text, length);
    const auto *bytes = reinterpret_cast<const unsigned char *>(text);
    std::basic_string<WCHAR> units;
    // The loop has no step of its own because a character takes a varying number of bytes; each
    // branch that goes on advances i by at least one.
    for (int i = 0; i < n;) {
        char32_t character;
        if (IsAnsi(codePage)) {
            character = UnicodeOfAnsi(bytes[i++]);
        } else if (const int used = DecodeUtf8(bytes + i, n - i, character)) {
            i += used;
        } else {
            if (flags & MB_ERR_INVALID_CHARS) return 0;
            character = 0xFFFD;  // what Windows puts for an invalid sequence
            // Only one byte is skipped, so decoding resumes right after it: E2 82 41 yields U+FFFD
            // twice and then the letter A.
            ++i;
        }
        // Characters past 0xFFFF take two UTF-16 units: U+1F600 leaves 0xF600 after the
        // subtraction, which splits into D83D and DE00.
        if (character >= 0x10000) {
            units += static_cast<WCHAR>(0xD800 + ((character - 0x10000) >> 10));
            units += static_cast<WCHAR>(0xDC00 + ((character - 0x10000) & 0x3FF));
        } else {
            units += static_cast<WCHAR>(character);
        }
    }
    return Deliver(units, out, outLength);
}

int WINAPI WideCharToMultiByte(UINT codePage, DWORD /*flags*/, LPCWSTR text, int length, LPSTR out, int outLength,
                               LPCSTR defaultChar, LPBOOL usedDefault) {
    if (!text || length < -1 || (!IsAnsi(codePage) && codePage != CP_UTF8)) return 0;
    if (codePage == CP_UTF8 && (defaultChar || usedDefault)) return 0;  // as Windows refuses them
    const int n = Length(text, length);
    std::string bytes;
    bool defaulted = false;
    for (int i = 0; i < n; ++i) {
        char32_t character = text[i];
        // The bound on i + 1 keeps the look-ahead inside the text; a high surrogate in last place
        // counts as a lone one.
        if (character >= 0xD800 && character <= 0xDBFF && i + 1 < n && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            // The increment also consumes the low surrogate, so a pair becomes one character and,
            // in the ANSI code page, at most one default character.
            character = 0x10000 + ((character - 0xD800) << 10) + (text[++i] - 0xDC00);
        } else if (character >= 0xD800 && character <= 0xDFFF) {
            character = 0xFFFD;  // a lone surrogate
        }
        if (codePage == CP_UTF8) {
            if (character < 0x80) {
                bytes += static_cast<char>(character);
            } else if (character < 0x800) {
                // The shift binds tighter than the OR: U+00E9 gives C0 | 3 = C3, then A9.
                bytes += static_cast<char>(0xC0 | character >> 6);
                bytes += static_cast<char>(0x80 | (character & 0x3F));
            } else if (character < 0x10000) {
                bytes += static_cast<char>(0xE0 | character >> 12);
                bytes += static_cast<char>(0x80 | ((character >> 6) & 0x3F));
                bytes += static_cast<char>(0x80 | (character & 0x3F));
            } else {
                bytes += static_cast<char>(0xF0 | character >> 18);
                bytes += static_cast<char>(0x80 | ((character >> 12) & 0x3F));
                bytes += static_cast<char>(0x80 | ((character >> 6) & 0x3F));
                bytes += static_cast<char>(0x80 | (character & 0x3F));
            }
            continue;
        }
        // A lone surrogate, by now U+FFFD, has no byte here either, so it too ends up as the
        // default character.
        const int byte = AnsiOfUnicode(character);
        if (byte >= 0) {
            bytes += static_cast<char>(byte);
        } else {
            bytes += defaultChar ? *defaultChar : '?';
            defaulted = true;
        }
    }
    // Set before delivery, so the caller gets the flag on a size query and when the buffer is too
    // small.
    if (usedDefault) *usedDefault = defaulted;
    return Deliver(bytes, out, outLength);
}

}  // extern "C"
