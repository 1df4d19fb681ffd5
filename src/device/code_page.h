// The ANSI code page of the layer: Windows-1252, what Windows reads in
// Western locales.  Its single-byte text functions draw each byte as the
// character this gives.
#pragma once

#include <cstdint>

namespace kodevice {

// The Unicode character of a Windows-1252 byte; the five bytes the code page
// leaves undefined map to the control characters of their value, as
// Windows' own conversion maps them.
char32_t UnicodeOfAnsi(unsigned char byte);

// The Windows-1252 byte of a character, or -1 where the code page has none.
int AnsiOfUnicode(char32_t character);

}  // namespace kodevice
