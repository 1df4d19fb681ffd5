"""What the reference manual says of each export and parameter: what the
DLL does with each value, written once here.  The range column keeps to a
few fixed phrases (made by the functions below), which the manual's test
reads back and tries against the library at each end and just outside.
"""


def clamped(low, high, real=False):
    text = "%s to %s; below %s acts as %s, above %s as %s" % (low, high, low, low, high, high)
    return text + ("; not a number acts as %s" % low if real else "")


def at_least(low):
    return "%s or more; below %s acts as %s" % (low, low, low)


LOW_BYTE = "0 to 255; only the low byte is used (256 acts as 0)"
LOW_16_BITS = "0 to 65535; only the low 16 bits are used (65536 acts as 0)"
FLAG = "on when the low byte is nonzero: VB's True (-1) is on, 256 is off"
COLOUR = "a COLORREF (0x00BBGGRR); its top byte is ignored"
KEY = "a COLORREF compared with each pixel's 0x00BBGGRR: -1 (KO_NO_KEY) or any top byte other than 0 matches no pixel"
TEXT_COLOUR = "a COLORREF, as SetTextColor takes it"
ANY = "any"
NEGATIVE_FAILS = "0 or more; a negative value fails the call: 0, nothing drawn"
DEVICE_CONTEXT = "a device context"

# The ten parameters that open most effects.
BLIT = {
    "hdcDest": ("the destination device context: drawn into, none of its settings changed", DEVICE_CONTEXT),
    "xDest": ("left of the destination rectangle", ANY),
    "yDest": ("top of the destination rectangle", ANY),
    "width": ("width of the destination rectangle; the source rectangle is stretched to it (HALFTONE)",
              NEGATIVE_FAILS),
    "height": ("height of the destination rectangle", NEGATIVE_FAILS),
    "hdcSrc": ("the source device context, only read (it may be hdcDest)", DEVICE_CONTEXT),
    "xSrc": ("left of the source rectangle", ANY),
    "ySrc": ("top of the source rectangle", ANY),
    "srcWidth": ("width of the source rectangle, handed to StretchBlt as it is",
                 "any; 0 fails the call (0) unless width or height is 0"),
    "srcHeight": ("height of the source rectangle", "any; 0 fails the call (0) unless width or height is 0"),
    "reserved": ("never read: pass 0", ANY),
}

SQUARE_SOURCE = {
    "hdcDest": ("the destination device context", DEVICE_CONTEXT),
    "xCenter": ("x of the destination point the result is centred on", ANY),
    "yCenter": ("y of that point", ANY),
    "hdcSrc": ("the source device context, only read", DEVICE_CONTEXT),
    "xSrc": ("left of the source square", ANY),
    "ySrc": ("top of the source square", ANY),
    "srcWidth": ("the larger of srcWidth and srcHeight is the side of the source square", ANY),
    "srcHeight": ("see srcWidth", ANY),
}

# (export, parameter) -> (meaning, range; what other values become).
# ("*", name) applies to every export with that parameter.
PARAMETERS = {
    ("koBrightness", "amount"): ("added to every channel of every pixel; the sums are clamped to 0..255",
                                 clamped(-255, 255)),
    ("koAmbientLight", "lightColor"): ("the light: each of its channels, plus intensity, minus 255, is added "
                                       "to the pixel's channel", COLOUR),
    ("koAmbientLight", "intensity"): ("strength of the light: 255 adds the light colour itself, 0 adds the light "
                                      "colour minus 255 (darkens)", clamped(0, 255)),
    ("koHue", "hueShift"): ("the fraction of the hue wheel (red 0, yellow 1/6, green 1/3, cyan 1/2, blue 2/3, "
                            "magenta 5/6) whose colour is added to every pixel; a negative value subtracts the "
                            "colour of -hueShift; 0 changes nothing", clamped(-1, 1, real=True)),
    ("koInversion", "level"): ("every channel v becomes |level - v|: 0 keeps the picture, 255 gives its negative",
                               clamped(0, 255)),
    ("koSaturation", "saturation"): ("the share of each channel against the pixel's grey (the mean of its three "
                                     "channels): 0 grey, 255 unchanged", clamped(0, 255)),
    ("koTone", "toneColor"): ("the tone every channel is mixed toward", COLOUR),
    ("koTone", "level"): ("the share of the tone: 0 unchanged, 255 the tone colour", clamped(0, 255)),
    ("koReduceColors", "amount"): ("every channel v becomes v - (v mod (amount + 1)): 0 unchanged; 255 or more "
                                   "makes every pixel black", at_least(0)),
    ("koGamma", "gamma"): ("each channel v becomes 255 * (v / 255) ^ (1 / gamma), truncated: above 1 lightens the "
                           "middle tones, below 1 darkens them, 1 keeps them; 0 makes every pixel black",
                           clamped(0, 10, real=True)),
    ("koReplaceColor", "oldColor"): ("the colour replaced: pixels whose red, green and blue all equal its own",
                                     COLOUR),
    ("koReplaceColor", "newColor"): ("what those pixels become", COLOUR),
    ("koReplaceColors", "oldColor"): ("the colour matched: a pixel matches when each of its channels differs "
                                      "from this colour's by less than tolerance", COLOUR),
    ("koReplaceColors", "newColor"): ("what matching pixels become", COLOUR),
    ("koReplaceColors", "tolerance"): ("the match's width: 0 matches nothing, 1 exactly oldColor, 255 every "
                                       "pixel but those 255 away in a channel", clamped(0, 255)),
    ("koEmboss", "depth"): ("the strength of the relief: each channel's difference with the upper-right "
                            "neighbour is multiplied by depth before 128 is added; 0 gives flat grey 128",
                            clamped(0, 4, real=True)),
    ("koEngrave", "depth"): ("as koEmboss's, with the difference taken the other way", clamped(0, 4, real=True)),
    ("koMosaic", "blockSize"): ("side of each block in pixels; 1 leaves the picture as it is", at_least(1)),
    ("koTransparentBlt", "keyColor"): ("source pixels of this colour let the destination show", KEY),
    ("koSemitransparentBlt", "keyColor"): ("source pixels of this colour are mixed with the destination", KEY),
    ("koSemitransparentBlt", "transparency"): ("the destination's share in key-coloured pixels: 0 keeps the key "
                                               "colour, 255 shows the destination", clamped(0, 255)),
    ("koAlphaBlend", "alpha"): ("the source's opacity: 0 leaves the destination, 255 copies the source",
                                clamped(0, 255)),
    ("koAlphaBlend", "keyColor"): ("source pixels of this colour let the destination show; -1 blends every pixel",
                                   KEY),
    ("koRotate", "angle"): ("the turn in degrees, clockwise for positive values, as angle * 3.14 / 180 radians "
                            "(90 turns 89.954 degrees); from -1 to 1 (exclusive), -360 and 360 nothing turns",
                            clamped(-360, 360, real=True)),
    ("koRotate", "keyColor"): ("source pixels of this colour let the destination show", KEY),
    ("koRender", "alpha"): ("the opacity of the turned square: 0 leaves the destination, 255 copies it",
                            clamped(0, 255)),
    ("koRender", "angle"): ("as koRotate's angle", clamped(-360, 360, real=True)),
    ("koRender", "scale"): ("the side of the result is the source square's times scale, truncated; 0 draws "
                            "nothing", clamped(0, 4, real=True)),
    ("koRender", "keyColor"): ("source pixels of this colour are left out", KEY),
    ("koZoom", "factor"): ("the result is srcWidth * factor by srcHeight * factor, truncated, stretched "
                           "(HALFTONE); 0 draws nothing", clamped(0, 16, real=True)),
    ("koZoom", "keyColor"): ("source pixels of this colour (after stretching) let the destination show", KEY),
    ("koRelief", "srcWidth"): ("width of the source rectangle; srcWidth + 2 columns are read, stretched to width + 2",
                               ANY),
    ("koRelief", "srcHeight"): ("height of the source rectangle; srcHeight + 2 rows are read", ANY),
    ("koZoom", "srcWidth"): ("width of the source rectangle", ANY),
    ("koZoom", "srcHeight"): ("height of the source rectangle", ANY),
    ("*", "lineColor"): ("colour of the lines", COLOUR),
    ("*", "transparency"): ("the picture's share under a line: 0 solid lines, 255 no lines", clamped(0, 255)),
    ("*", "spacing"): ("untouched rows or columns between two lines (the lines repeat every spacing + 1 pixels, "
                       "from the top row and the left column); 0 or less tints every pixel once",
                       "0 to 254; below 0 acts as 0, above 254 as 254; 2147483647 acts as 0"),
    ("koScanlines", "horizontalLines"): ("draw the row lines (with spacing 0 or less every pixel is tinted, "
                                         "whatever the flags)", FLAG),
    ("koScanlines", "verticalLines"): ("draw the column lines", FLAG),
    ("koLight", "hdc"): ("the device context lit: read and written in place", DEVICE_CONTEXT),
    ("koLight", "xCenter"): ("x of the light's centre", ANY),
    ("koLight", "yCenter"): ("y of the light's centre; the centre pixel lit is (xCenter, yCenter - 1)", ANY),
    ("koLight", "lightColor"): ("colour of the light", COLOUR),
    ("koLight", "radius"): ("radius of the disc in pixels; the light weight falls from intensity at the centre to "
                            "0 at the rim", at_least(0)),
    ("koLight", "intensity"): ("the light weight K at the centre", clamped(0, 255)),
    ("koLight", "amount"): ("the second amount of modes 1 to 4 (mode 1: per cent of K added)", clamped(0, 255)),
    ("koLight", "mode"): ("the formula (KO_LIGHT_MIX to KO_LIGHT_WHITE), listed above",
                          "0 to 4; any other value takes mode 1's formula with amount itself and a factor of 0"),
    ("koDrawText", "hdcDest"): ("the destination device context: its font and text settings are not used",
                                DEVICE_CONTEXT),
    ("koDrawText", "xDest"): ("left of the text rectangle", ANY),
    ("koDrawText", "yDest"): ("top of the text rectangle; the text starts at its top-left corner", ANY),
    ("koDrawText", "width"): ("width of the text rectangle; text past it is cut off", NEGATIVE_FAILS),
    ("koDrawText", "height"): ("height of the text rectangle", NEGATIVE_FAILS),
    ("koDrawText", "text"): ("one line of single-byte text in the ANSI code page, up to its zero byte; NULL draws "
                             "nothing", ANY),
    ("koDrawText", "textColor"): ("colour of the glyphs; white (0x00FFFFFF) draws nothing, since white is the "
                                  "layer's transparent colour", TEXT_COLOUR),
    ("koDrawText", "hFont"): ("the font, selected into the export's own memory context and never deleted; 0 draws "
                              "in that context's default font (the font selected in hdcDest is not used)",
                              "a font handle or 0"),
    ("koDrawText", "alpha"): ("opacity of the glyphs: 0 draws nothing, 255 draws them opaque", clamped(0, 255)),
    ("koText", "hdc"): ("the device context drawn on, in its own font, background mode and colour",
                        DEVICE_CONTEXT),
    ("koText", "x"): ("x of the reference point", ANY),
    ("koText", "y"): ("y of the reference point", ANY),
    ("koText", "text"): ("one line of single-byte text in the ANSI code page, up to its zero byte; NULL draws "
                         "nothing", ANY),
    ("koText", "textColor"): ("colour of the text; it stays hdc's text colour", TEXT_COLOUR),
    ("koText", "align"): ("text-alignment flags (KO_TA_LEFT, KO_TA_CENTER, KO_TA_BASELINE, ...); they stay hdc's",
                          "passed to SetTextAlign unchanged"),
    ("koBitBlt", "width"): ("width of both rectangles (nothing is stretched)", "passed to BitBlt unchanged"),
    ("koBitBlt", "height"): ("height of both rectangles", "passed to BitBlt unchanged"),
    ("koBitBlt", "rop"): ("the raster operation (KO_SRCCOPY, KO_SRCINVERT, ...), a DWORD: a negative Long is "
                          "its unsigned value", "passed to BitBlt unchanged"),
    ("koStretchBlt", "width"): ("width of the destination rectangle; hdcDest's own stretch mode applies",
                                "passed to StretchBlt unchanged"),
    ("koStretchBlt", "height"): ("height of the destination rectangle", "passed to StretchBlt unchanged"),
    ("koStretchBlt", "srcWidth"): ("width of the source rectangle",
                                   "passed to StretchBlt unchanged; -2147483648, or 0 with a raster operation that "
                                   "reads the source, fails the call (0)"),
    ("koStretchBlt", "srcHeight"): ("height of the source rectangle", "as srcWidth"),
    ("koStretchBlt", "rop"): ("the raster operation, a DWORD", "passed to StretchBlt unchanged"),
    ("koScroll", "hdc"): ("the device context, both source and destination", DEVICE_CONTEXT),
    ("koScroll", "xSrc"): ("x the offset is added to", ANY),
    ("koScroll", "ySrc"): ("y the offset is added to", ANY),
    ("koScroll", "lpOffset"): ("a KoPoint (POINT): the copied rectangle's corner is (xSrc + x, ySrc + y)",
                               "NULL (0): nothing is copied and the result is 0"),
    ("koScroll", "lpRect"): ("a KoRect (RECT): where the copy goes in hdc; its size is the copy's",
                             "NULL (0): nothing is copied and the result is 0"),
    ("koScreenShot", "hdcDest"): ("the destination device context", DEVICE_CONTEXT),
    ("koScreenShot", "width"): ("width of the destination rectangle the screen is stretched to (HALFTONE)",
                                "any; 0 or less acts as the screen's width"),
    ("koScreenShot", "height"): ("height of the destination rectangle", "any; 0 or less acts as the screen's height"),
    ("koScreenShot", "showCursor"): ("draw the mouse cursor into the copy", FLAG),
    ("koRGB", "red"): ("red", LOW_BYTE),
    ("koRGB", "green"): ("green", LOW_BYTE),
    ("koRGB", "blue"): ("blue", LOW_BYTE),
    ("koPaletteRGB", "red"): ("red", LOW_BYTE),
    ("koPaletteRGB", "green"): ("green", LOW_BYTE),
    ("koPaletteRGB", "blue"): ("blue", LOW_BYTE),
    ("koPaletteIndex", "index"): ("index into the logical palette", LOW_16_BITS),
    ("koCMYK", "cyan"): ("cyan, bits 24-31 of the value", LOW_BYTE),
    ("koCMYK", "magenta"): ("magenta, bits 16-23", LOW_BYTE),
    ("koCMYK", "yellow"): ("yellow, bits 8-15", LOW_BYTE),
    ("koCMYK", "black"): ("black, bits 0-7", LOW_BYTE),
    ("koGetRed", "color"): ("a COLORREF (0x00BBGGRR)", "any; red is its low byte"),
    ("koGetGreen", "color"): ("a COLORREF (0x00BBGGRR)", "any; green is its second byte"),
    ("koGetBlue", "color"): ("a COLORREF (0x00BBGGRR)", "any; blue is its third byte"),
    ("koShadeColors", "value1"): ("the value weight 0 gives", "any; usually a channel 0..255"),
    ("koShadeColors", "value2"): ("the value weight 255 gives", "any; usually a channel 0..255"),
    ("koShadeColors", "weight"): ("the share of value2", "0 to 255; other weights enter the formula as given"),
    ("koRGBtoHSL", "color"): ("a COLORREF (0x00BBGGRR)", "any; its top byte is ignored"),
    ("koRGBtoHSL", "hue"): ("receives the hue, 0 to 1", "an address of a Double; NULL (0) skips it"),
    ("koRGBtoHSL", "saturation"): ("receives the saturation, 0 to 1", "an address of a Double; NULL (0) skips it"),
    ("koRGBtoHSL", "lightness"): ("receives the lightness, 0 to 1", "an address of a Double; NULL (0) skips it"),
    ("koHSLtoRGB", "hue"): ("hue: 0 red, 1/3 green, 2/3 blue", "0 to 1; a hue up to 1 outside wraps round the wheel"),
    ("koHSLtoRGB", "saturation"): ("saturation: 0 grey", "0 to 1; a channel outside 0..1 wraps (its low byte)"),
    ("koHSLtoRGB", "lightness"): ("lightness: 0 black, 1 white", "0 to 1; a channel outside 0..1 wraps (its low byte)"),
}

# What an export does beyond its one-line summary, where a caller needs it.
DETAILS = {
    "koBrightness": "Every channel v becomes v + amount, clamped to 0..255.",
    "koAmbientLight": "Each channel becomes v + light + intensity - 255, clamped to 0..255, with light the light "
                      "colour's channel of the same colour.",
    "koHue": "The added colour runs red, yellow, green, cyan, blue, magenta and back to red as hueShift goes from "
             "0 to 1; each channel of it is 0 or 255 or on a ramp between, and the sums are clamped to 0..255.",
    "koGreyscale": "grey = (blue + green + red) / 3, rounded down, goes into all three channels.",
    "koReduceColors": "A posterize: amount 63 leaves four levels per channel (0, 64, 128, 192).",
    "koReplaceColors": "A pixel matches when |old - v| < tolerance in each of its three channels.",
    "koBlur": "Each pixel inside a one-pixel frame becomes the mean (rounded down) of the 3 x 3 pixels around it, "
              "visited from the bottom row up and left to right in place, so the smoothing carries up and to the "
              "right; the frame keeps the stretched source. Nothing changes when width or height is 2 or less.",
    "koAntiAlias": "Each inner pixel becomes (6 x centre + left + right + up + down) / 10 of the stretched source; "
                   "the one-pixel frame shows the destination as it was.",
    "koEmboss": "For each pixel and its upper-right neighbour, each channel's term is (pixel - neighbour) x depth + "
                "128, truncated; the grey is the sum of the three terms' absolute values / 3, clamped to 0..255. The "
                "top row and right column keep the stretched source colours.",
    "koEngrave": "As koEmboss with (neighbour - pixel).",
    "koRelief": "The pixel as one 32-bit word 0x00RRGGBB, minus the word of the pixel two rows up and two columns "
                "right, plus 0x808080, kept within 0 (black) and 0xFFFFFF (white): a channel that goes below zero "
                "borrows from the next. It reads the source rectangle two pixels wider and taller, and also draws "
                "the two rows above and the two columns right of the destination rectangle.",
    "koMosaic": "Blocks are counted from the bottom-left corner of the rectangle; each takes the colour of its "
                "bottom-left pixel.",
    "koRotate": "The turn takes the nearest source pixel (no interpolation). The result is a square of the source "
                "square's side, centred on (xCenter, yCenter); destination pixels outside the turned square, or "
                "under key-coloured ones, keep their colour.",
    "koRender": "As koRotate, on the source square first stretched (HALFTONE) to side x scale; each turned pixel "
                "is mixed over the destination with alpha.",
    "koZoom": "The stretched result is centred on (xCenter, yCenter); key-coloured pixels let the destination show.",
    "koDrawText": "The text is drawn at the rectangle's top-left corner in textColor on a white layer, in the "
                  "font hFont, and every layer pixel that is not white is mixed over the destination with alpha; "
                  "smoothed glyph edges are not white, so they are mixed too. White text therefore draws nothing.",
    "koText": "SetTextAlign(hdc, align), SetTextColor(hdc, textColor), then TextOutA at (x, y); the alignment and "
              "colour stay set. Returns 1 when TextOutA succeeds.",
    "koLight": "The disc's pixel at distance d from the centre gets the light weight K = (1 - d / radius) x "
               "intensity, truncated; each of its channels p then becomes, with light the light colour's channel "
               "and mix(a, b, K) = ((255 - K) x a + K x b) >> 8: mode 0, mix(p, light, K); mode 1, p + trunc(K x "
               "amount x 0.01) + mix(0, light, K); mode 2, mix(p, light, K) + mix(amount, light, K); mode 3, p + K "
               "+ mix(amount, light, K) + amount; mode 4, p + K + amount (white light). Modes 1 to 4 clamp to "
               "0..255. The disc spans columns xCenter - radius + 1 to xCenter + radius - 1 and rows yCenter - "
               "radius to yCenter + radius - 2.",
    "koGridelines": "Lines cross on the top row and left column and repeat every spacing + 1 pixels; each line "
                    "pixel channel becomes mix(line, pixel, transparency), and a crossing is mixed twice.",
    "koScanlines": "As koGridelines, with horizontalLines and verticalLines choosing the row and the column lines.",
    "koScreenShot": "The whole primary screen, with the cursor when showCursor is set, stretched (HALFTONE) into the "
                    "rectangle.",
    "koTransparentBlt": "The source is stretched to the destination's size first (HALFTONE); pixels that the "
                        "stretch mixed at the edge of a key-coloured area no longer match the key.",
    "koSemitransparentBlt": "Key-coloured pixels become ((255 - transparency) x key + transparency x destination) "
                            ">> 8 per channel; others are copied.",
    "koAlphaBlend": "Each channel becomes ((255 - alpha) x destination + alpha x source) >> 8.",
}

# "Getting started": (language, [paragraph or ("code", text)]).
GETTING_STARTED = [
    ("VB6", [
        "Put x86\\ko.dll beside the project (or the compiled program), or call KoLoadLibrary(App.Path) in "
        "Form_Load: a Declare finds a DLL that is already loaded. Add vb\\ko.bas and vb\\KoHelpers.bas "
        "(Project > Add Module > Existing), or reference vb\\ko.tlb instead of ko.bas (Project > References > "
        "Browse), not both.",
        "A PictureBox's hDC is the device context to pass. Set its ScaleMode to 3 (pixels), since the exports "
        "take pixels, and AutoRedraw to True, so that hDC is the box's own bitmap, which keeps what the exports "
        "draw; call Refresh afterwards to show it.",
        ("code", "koHue Picture2.hDC, 0, 0, Picture2.ScaleWidth, Picture2.ScaleHeight, _\n"
                 "      Picture1.hDC, 0, 0, Picture1.ScaleWidth, Picture1.ScaleHeight, 0.25, 0\n"
                 "Picture2.Refresh"),
        "samples\\vb6\\KoSample.vbp: Open... (the system's file dialog), a list of effects, Apply and Save...; it "
        "loads a PNG, JPEG, TIFF, BMP or GIF with KoLoadPictureDC, shows it whole at its own shape, and saves the "
        "effect at full size with KoSavePictureDC, which writes the format of the file's extension.",
    ]),
    ("VBA (Office), 32- and 64-bit", [
        "Import vb\\ko.bas and vb\\KoHelpers.bas (File > Import File): both serve 32- and 64-bit Office, Office "
        "2010 and later taking their #If VBA7 branch (PtrSafe, LongPtr handles). Office looks for a Declare's "
        "DLL only in its own and the system's folders, so keep the zip's x86 and x64 folders beside the "
        "workbook and call KoLoadLibrary(ThisWorkbook.Path) before the first call: it loads the ko.dll of "
        "Office's bitness.",
        "A UserForm has no hDC. Draw into a memory device context (KoLoadPictureDC reads a picture file into one, "
        "KoNewDC makes a blank one) and show the result in an Image control with KoPictureOfDC; KoFormWindow(Me) "
        "and KoWindowDC give the form's window DC, whose drawing is lost when the form repaints.",
        ("code", "Dim w As Long, h As Long\n"
                 "#If VBA7 Then\n"
                 "Dim source As LongPtr, result As LongPtr\n"
                 "#Else\n"
                 "Dim source As Long, result As Long\n"
                 "#End If\n"
                 "KoLoadLibrary ThisWorkbook.Path\n"
                 "source = KoLoadPictureDC(\"C:\\Pictures\\photo.jpg\", w, h)\n"
                 "result = KoNewDC(w, h)\n"
                 "koEmboss result, 0, 0, w, h, source, 0, 0, w, h, 1, 0\n"
                 "Set Image1.Picture = KoPictureOfDC(result, 0, 0, w, h)\n"
                 "KoFreeDC source\n"
                 "KoFreeDC result"),
        "samples\\vba\\KoExcelSample.bas: an Excel macro that embosses a picture file and inserts it into the "
        "active sheet. The helpers return 0 (or Nothing, or False) when a file is missing or no picture, having "
        "released what they made.",
    ]),
    ("C with MinGW or MSVC", [
        "Include include\\ko.h (it includes windows.h); link x86\\libko.dll.a with MinGW or x86\\ko.lib with "
        "MSVC (x64\\ for 64-bit programs), and put that folder's ko.dll beside the program.",
        ("code", "i686-w64-mingw32-gcc app.c -Iko/include -Lko/x86 -lko -lgdi32 -o app.exe\n"
                 "cl app.c /I ko\\include ko\\x86\\ko.lib gdi32.lib user32.lib"),
        "Any HDC will do: a window's (GetDC, BeginPaint), or a memory DC with a 32-bit DIB section selected, "
        "whose pixels you can read:",
        ("code", "BITMAPINFO info = {{sizeof(BITMAPINFOHEADER), 320, -200, 1, 32, BI_RGB}};\n"
                 "void *bits;\n"
                 "HDC dc = CreateCompatibleDC(NULL);\n"
                 "HBITMAP dib = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, NULL, 0);\n"
                 "HGDIOBJ old = SelectObject(dc, dib);\n"
                 "koBrightness(dc, 0, 0, 320, 200, dc, 0, 0, 320, 200, 40, 0);\n"
                 "SelectObject(dc, old); DeleteObject(dib); DeleteDC(dc);"),
        "samples\\c\\ko_sample.c reads a picture file through WIC, embosses it and writes a PNG.",
    ]),
    ("C++ with CMake", [
        "With the unpacked zip on CMAKE_PREFIX_PATH (or -Dko_DIR=<zip>/cmake where a cross toolchain restricts "
        "the package search), find_package(ko 1.2 REQUIRED) gives ko::ko: the DLL of your pointer size, its "
        "import library for MSVC or MinGW, and include/.",
        ("code", "find_package(ko 1.2 REQUIRED)\n"
                 "target_link_libraries(app PRIVATE ko::ko)\n"
                 "add_custom_command(TARGET app POST_BUILD COMMAND ${CMAKE_COMMAND} -E copy_if_different\n"
                 "                  $<TARGET_FILE:ko::ko> $<TARGET_FILE_DIR:app>)"),
        "samples\\c\\CMakeLists.txt builds the C sample so: cmake -S samples/c -B build "
        "-DCMAKE_PREFIX_PATH=<zip>.",
    ]),
    ("C#", [
        "Add dotnet\\Ko.cs and dotnet\\KoBitmap.cs to the project, set its platform target to x86 or x64 "
        "(not AnyCPU) and copy that folder's ko.dll beside the program. KoBitmap holds a picture in a memory "
        "DC: its Hdc goes to any export.",
        ("code", "using (var source = KoBitmap.FromFile(\"photo.jpg\"))\n"
                 "using (var result = new KoBitmap(source.Width, source.Height))\n"
                 "{\n"
                 "    int w = source.Width, h = source.Height;\n"
                 "    Ko.koEmboss(result.Hdc, 0, 0, w, h, source.Hdc, 0, 0, w, h, 1.0, 0);\n"
                 "    result.Save(\"embossed.png\", ImageFormat.Png);\n"
                 "}"),
        "FromFile throws ArgumentException for a file that is no picture and IOException (FileNotFoundException) "
        "for one that cannot be read, naming the file. samples\\csharp\\KoSample.cs is this program.",
    ]),
    ("Linux", [
        "The native build's libko.so.1 runs the same effects over its own device layer, libkodevice.so.1, "
        "which implements the Win32 calls a program needs (CreateCompatibleDC, CreateDIBSection, "
        "SelectObject, ...). The release has it two ways: ko_VERSION_amd64.deb for Debian and Ubuntu "
        "(sudo apt install ./ko_VERSION_amd64.deb puts the libraries in /usr/lib/x86_64-linux-gnu, the ko "
        "tool, ko.h and the layer's windows.h in /usr/include/ko, a CMake package and a pkg-config file), and "
        "ko-VERSION-linux-x86_64.tar.gz, the same tree to unpack in any folder DIR. Against the .deb:",
        ("code", "cc app.c $(pkg-config --cflags --libs ko)"),
        "Against the tarball, give pkg-config or CMake the folder and the program the libraries' run path:",
        ("code", "PKG_CONFIG_PATH=DIR/lib/x86_64-linux-gnu/pkgconfig \\\n"
                 "  cc app.c $(pkg-config --cflags --libs ko) -Wl,-rpath,DIR/lib/x86_64-linux-gnu\n"
                 "cmake -S . -B build -DCMAKE_PREFIX_PATH=DIR     # find_package(ko) sets the run path itself"),
        "share/doc/ko/samples/c (in both) holds a C program that reads a PNG with libpng, embosses it and "
        "writes it, with its CMakeLists.txt.",
        "Under Mono, compile Ko.cs and KoBitmap.cs into KoEffects.dll and keep dotnet\\KoEffects.dll.config "
        "beside it: it maps ko.dll and gdi32.dll to libko.so.1 and libkodevice.so.1.",
    ]),
]


# What the ko tool's help does not hold: its formats, many files, what it
# keeps of a photograph, exit statuses, examples.
TOOL_NOTES = [
    ("Formats", [
        "ko reads PNG, JPEG, BMP, GIF, TIFF and WebP (ko.exe: what the Windows Imaging Component decodes), told "
        "apart by their first bytes, and writes the format of the output's extension: .png, .jpg or .jpeg, "
        ".bmp, .tif or .tiff, .gif, and natively .webp; --format names one instead, and standard output (-) "
        "is PNG. Every frame of an animated GIF or WebP and every page of a TIFF goes through the effect into "
        "an output that holds many, with the frames' delays and the loop count; --frame N takes one. A "
        "picture past 2^28 pixels (2^26 in a 32-bit ko.exe) is refused from its header, and a damaged file "
        "fails with the damage named, leaving nothing written.",
    ]),
    ("What a photograph keeps", [
        "A picture is turned the way its EXIF orientation says it is shown before the effect "
        "(--no-auto-orient keeps the pixels as stored); its colour profile is written into the output "
        "wherever the format carries one, or the pixels turned into sRGB with --to-srgb; its EXIF, XMP and "
        "IPTC go where the output's format carries them, made true of the result (orientation 1, the new "
        "size, no stale thumbnail), or none with --strip. What a format cannot carry is said once on "
        "standard error. Transparency stays where the effect leaves pixels in place and the format holds it; "
        "elsewhere it is laid over --background.",
    ]),
    ("Many files", [
        "With --out-dir DIR every input is written into DIR under its own name by -j N workers (default: "
        "one per processor); a progress line shows on a terminal, and every run ends with a line saying how "
        "many pictures were written and how many failed. A file that fails is one line naming it, and the "
        "others are still done. An output that would replace an input, two outputs that would be one file, "
        "and an extension the tool cannot write are refused before any work. Outputs are written beside "
        "their name and renamed over it, so an interrupted run or a full disk leaves no half-written file "
        "and an old output as it was. --files-from, --shard K/N and --skip-existing share a large folder "
        "between machines and resume a run.",
    ]),
    ("Exit status", [
        "0 when every picture was written; 1 when anything failed, with one line on standard error for "
        "each failure (\"ko: \" and the cause, naming the file); 2 when ko is run with no command, after "
        "printing its usage.",
    ]),
    ("Examples", [
        ("code", "ko apply emboss --depth 3 photo.jpg embossed.jpg\n"
                 "ko apply alphablend --alpha 96 --over back.png in.png out.png\n"
                 "ko apply blur --quality 85 photo.tif blurred.jpg\n"
                 "ko apply hue --hueShift 0.5 animation.gif shifted.gif       # every frame\n"
                 "ko apply rotate --angle 30 --background black in.png turned.png\n"
                 "ko apply greyscale *.jpg --out-dir grey -j 4\n"
                 "find photos -name '*.jpg' -print0 | ko apply invert --files-from - -0 --out-dir inverted\n"
                 "ko gallery photo.jpg gallery        # every effect into gallery/index.html"),
    ]),
]
