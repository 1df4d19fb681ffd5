/*
 * Converts text between UTF-8, UTF-16 and the ANSI code page, going through UTF-16 when both ends
 * are single-byte. Each conversion asks Windows for the length first and then fills a string of
 * that size; Widened reports bad input through valid, which AnsiText alone acts on.
 */
#include "text.h"

namespace kotool {

namespace {

std::basic_string<WCHAR> Widened(const std::string &text, DWORD flags, bool &valid) {
    valid = true;
    // MultiByteToWideChar fails on a length of 0, so empty text is answered here and not mistaken
    // for invalid input.
    if (text.empty()) return {};
    const int size = static_cast<int>(text.size());
    const int units = MultiByteToWideChar(CP_UTF8, flags, text.data(), size, nullptr, 0);
    if (units <= 0) {
        valid = false;
        return {};
    }
    std::basic_string<WCHAR> wide(static_cast<size_t>(units), WCHAR{0});
    MultiByteToWideChar(CP_UTF8, flags, text.data(), size, wide.data(), units);
    return wide;
}

std::string Narrowed(UINT codePage, const WCHAR *text, int length) {
    const int bytes = WideCharToMultiByte(codePage, 0, text, length, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return {};
    std::string out(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(codePage, 0, text, length, out.data(), bytes, nullptr, nullptr);
    return out;
}

}  // namespace

std::string AnsiText(const std::string &typed) {
    bool valid;
    const std::basic_string<WCHAR> wide = Widened(typed, MB_ERR_INVALID_CHARS, valid);
    if (!valid) return typed;
    return Narrowed(CP_ACP, wide.data(), static_cast<int>(wide.size()));
}

std::basic_string<WCHAR> WideOfUtf8(const std::string &text) {
    bool valid;
    return Widened(text, 0, valid);
}

std::string Utf8OfWide(const WCHAR *text) {
    std::basic_string<WCHAR> wide(text);
    return Narrowed(CP_UTF8, wide.data(), static_cast<int>(wide.size()));
}

}  // namespace kotool
