// Text between the command line, the file system and the single-byte text
// functions.  The tool holds every string as UTF-8 (on Windows it takes its
// arguments wide and converts them).
#pragma once

#include <string>

#include <windows.h>

namespace kotool {

// Typed text as the single-byte text functions read it: the ANSI code page
// (Windows-1252 in Western locales, and on Linux), a character it lacks
// becoming "?".  Text that is no valid UTF-8 is taken byte for byte.
std::string AnsiText(const std::string &typed);

// UTF-8 and UTF-16 (WCHAR) one into the other; invalid input gives U+FFFD.
std::basic_string<WCHAR> WideOfUtf8(const std::string &text);
std::string Utf8OfWide(const WCHAR *text);

}  // namespace kotool
