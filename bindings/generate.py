#!/usr/bin/env python3
"""Writes the declarations of ko.dll from src/core/ko.h (names, parameters,
types) and exports/export_table.tsv (ordinal order): the VB6/VBA module, the
64-bit VBA module, the IDL of the VB6 type library and the .NET declarations.

    python3 bindings/generate.py          # rewrite every file below
    python3 bindings/generate.py --check  # exit 1 if any is out of date

    bindings/vb/ko.bas  bindings/vb/ko.idl  bindings/dotnet/Ko.cs
"""
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

SUMMARIES = {
    "koAlphaBlend": "The source over the destination with opacity alpha (0-255); keyColor pixels transparent, -1 for none.",
    "koAmbientLight": "Adds each channel of lightColor plus intensity (0-255) minus 255.",
    "koAntiAlias": "A centre-weighted five-point mean of the source over the destination; the outer ring keeps the destination.",
    "koBitBlt": "The platform's BitBlt with these arguments; its result.",
    "koBlur": "Each inner pixel becomes the mean of its 3 x 3 neighbours, in scan order.",
    "koBrightness": "Adds amount (-255 to 255) to every channel.",
    "koCMYK": "Packs cyan, magenta, yellow and black into a CMYK value (like CMYK()).",
    "koDrawText": "Draws text in font and textColor blended over the rectangle with opacity alpha (0-255).",
    "koEmboss": "Grey relief from the differences with the upper-right neighbour; depth 0 to 4.",
    "koEngrave": "Emboss with the opposite sign; depth 0 to 4.",
    "koGamma": "Each channel v becomes 255 * (v / 255) ^ (1 / gamma); gamma 0 to 10.",
    "koGetBlue": "The blue byte of a colour (like GetBValue()).",
    "koGetGreen": "The green byte of a colour (like GetGValue()).",
    "koGetRed": "The red byte of a colour (like GetRValue()).",
    "koGreyscale": "Every pixel becomes the mean of its three channels.",
    "koGridelines": "Lines of lineColor every (spacing + 1) rows and columns, mixed by transparency (0 solid, 255 none).",
    "koHSLtoRGB": "A colour from hue, saturation and lightness (each 0 to 1).",
    "koHue": "Adds (or for negative values subtracts) a colour of the hue wheel; hueShift -1 to 1.",
    "koInversion": "Every channel becomes its distance from level (0-255).",
    "koInvert": "The negative: every channel v becomes 255 - v.",
    "koLight": "A disc of lightColor of the given radius centred on (xCenter, yCenter); mode 0 to 4.",
    "koMosaic": "Square blocks of blockSize pixels from the bottom-left corner, each of one colour.",
    "koPaletteIndex": "A palette-index colour reference (like PALETTEINDEX()).",
    "koPaletteRGB": "A palette-relative colour (like PALETTERGB()).",
    "koReduceColors": "Rounds every channel down to a multiple of amount + 1; 255 or more gives black.",
    "koRelief": "Each pixel minus the pixel two rows up and two columns right, plus grey.",
    "koRender": "A square of the source scaled by scale (0-4), turned by angle degrees and blended with opacity alpha.",
    "koReplaceColor": "Replaces every pixel of exactly oldColor with newColor.",
    "koReplaceColors": "Replaces every pixel whose channels all lie closer than tolerance (0-255) to oldColor.",
    "koRGB": "A colour from red, green and blue (like RGB()).",
    "koRGBtoHSL": "Splits a colour into hue, saturation and lightness (each 0 to 1); returns 1.",
    "koRotate": "A square of the source turned by angle degrees (clockwise) about its centre, centred on (xCenter, yCenter).",
    "koSaturation": "Mixes every channel with the pixel's grey; saturation 0 (grey) to 255 (unchanged).",
    "koScanlines": "Row and/or column lines of lineColor every (spacing + 1) pixels, mixed by transparency.",
    "koScreenShot": "The screen (with the cursor if showCursor) stretched into the rectangle; 0 for the screen's size.",
    "koScroll": "Copies the rectangle at (xSrc + lpOffset.x, ySrc + lpOffset.y) into lpRect, within hdc.",
    "koSemitransparentBlt": "The source over the destination; keyColor pixels made transparent by transparency (0-255).",
    "koShadeColors": "((255 - weight) * value1 + weight * value2) >> 8, rounding down (negative sums too); weight 0 gives value1, 255 value2.",
    "koStretchBlt": "The platform's StretchBlt with these arguments; its result.",
    "koText": "Sets hdc's text alignment and colour (they stay set) and draws text at (x, y).",
    "koTone": "Mixes every channel toward toneColor by level (0 unchanged, 255 the tone colour).",
    "koTransparentBlt": "The source over the destination; pixels of keyColor let the destination show.",
    "koZoom": "The source scaled by factor (0-16), keyed, centred on (xCenter, yCenter).",
}

# Named values for the exports' arguments: (group, name, value, comment).
# The raster operations and alignment flags are Windows' own (wingdi.h),
# the light modes koLight's formulas; KO_ keeps them apart from a project's
# own SRCCOPY or TA_LEFT.
CONSTANTS = [
    ("Raster operations (koBitBlt, koStretchBlt)", "KO_SRCCOPY", 0x00CC0020, "the source"),
    ("", "KO_SRCPAINT", 0x00EE0086, "source OR destination"),
    ("", "KO_SRCAND", 0x008800C6, "source AND destination"),
    ("", "KO_SRCINVERT", 0x00660046, "source XOR destination"),
    ("", "KO_SRCERASE", 0x00440328, "source AND NOT destination"),
    ("", "KO_NOTSRCCOPY", 0x00330008, "NOT source"),
    ("", "KO_NOTSRCERASE", 0x001100A6, "NOT (source OR destination)"),
    ("", "KO_MERGECOPY", 0x00C000CA, "source AND the brush"),
    ("", "KO_MERGEPAINT", 0x00BB0226, "NOT source OR destination"),
    ("", "KO_PATCOPY", 0x00F00021, "the brush"),
    ("", "KO_PATPAINT", 0x00FB0A09, "the brush OR NOT source OR destination"),
    ("", "KO_PATINVERT", 0x005A0049, "the brush XOR destination"),
    ("", "KO_DSTINVERT", 0x00550009, "NOT destination"),
    ("", "KO_BLACKNESS", 0x00000042, "black"),
    ("", "KO_WHITENESS", 0x00FF0062, "white"),
    ("Text alignment (koText's align; add one of each kind)", "KO_TA_LEFT", 0, "x is the left edge"),
    ("", "KO_TA_RIGHT", 2, "x is the right edge"),
    ("", "KO_TA_CENTER", 6, "x is the middle"),
    ("", "KO_TA_TOP", 0, "y is the top"),
    ("", "KO_TA_BOTTOM", 8, "y is the bottom"),
    ("", "KO_TA_BASELINE", 24, "y is the base line"),
    ("", "KO_TA_UPDATECP", 1, "draw at the current position and move it"),
    ("", "KO_TA_RTLREADING", 256, "right-to-left reading order"),
    ("Light modes (koLight's mode)", "KO_LIGHT_MIX", 0, "the pixel mixed toward the light colour"),
    ("", "KO_LIGHT_ADD", 1, "adds the light, and amount per cent of the light weight"),
    ("", "KO_LIGHT_MIX_ADD", 2, "the mix of mode 0 plus amount mixed toward the light"),
    ("", "KO_LIGHT_GLOW", 3, "adds the light weight, amount, and amount mixed toward the light"),
    ("", "KO_LIGHT_WHITE", 4, "adds the light weight and amount: white light"),
    ("Key colours (keyColor)", "KO_NO_KEY", -1, "no pixel is transparent"),
]
RASTER_OPERATIONS = [name for _, name, value, _ in CONSTANTS if value > 0xFFFF or name == "KO_BLACKNESS"]


BLIT = ("HDC hdcDest, int32_t xDest, int32_t yDest, int32_t width, int32_t height, HDC hdcSrc, "
        "int32_t xSrc, int32_t ySrc, int32_t srcWidth, int32_t srcHeight")


def read_header():
    """{name: (return type, [(C type, name), ...])} from ko.h."""
    text = open(os.path.join(ROOT, "src", "core", "ko.h")).read()
    text = re.sub(r"/\*.*?\*/", " ", text, flags=re.S)
    prototypes = {}
    for match in re.finditer(r"KO_EXPORT\s+([\w\s\*]+?)\s+KO_API\s+(\w+)\s*\(([^)]*)\)\s*;", text):
        result, name, params = match.group(1).strip(), match.group(2), match.group(3)
        params = params.replace("KO_BLIT_PARAMETERS", BLIT)
        parsed = []
        for param in params.split(","):
            param = " ".join(param.split())
            words = re.match(r"(.*?)(\w+)$", param)
            parsed.append((words.group(1).replace(" *", "*").strip(), words.group(2)))
        prototypes[name] = (result, parsed)
    return prototypes


def read_table():
    rows = []
    for line in open(os.path.join(ROOT, "exports", "export_table.tsv")):
        if line.startswith("#") or not line.strip():
            continue
        ordinal, name, words = line.rstrip("\n").split("\t")
        rows.append((int(ordinal), name, int(words)))
    return sorted(rows)


def vb_types(wide):
    handle = "LongPtr" if wide else "Long"
    return {
        "int32_t": "ByVal {} As Long",
        "uint32_t": "ByVal {} As Long",
        "COLORREF": "ByVal {} As Long",
        "HDC": "ByVal {} As " + handle,
        "HFONT": "ByVal {} As " + handle,
        "double": "ByVal {} As Double",
        "const char*": "ByVal {} As String",
        "const POINT*": "ByRef {} As KoPoint",
        "const RECT*": "ByRef {} As KoRect",
        "double*": "ByRef {} As Double",
    }


def declared(params, types, language):
    """A parameter list in one language: each C parameter through its pattern."""
    for c_type, name in params:
        if c_type not in types:
            raise SystemExit("no %s type for %s %s" % (language, c_type, name))
    return ", ".join(types[t].format(n) for t, n in params)


def vb_constants():
    lines = []
    for group, name, value, comment in CONSTANTS:
        if group:
            lines += ([""] if lines else []) + ["' " + group]
        literal = "&H%X&" % value if name in RASTER_OPERATIONS else str(value)
        lines.append("Public Const %s As Long = %s  ' %s" % (name, literal, comment))
    return lines


def cs_constants():
    lines = []
    for group, name, value, comment in CONSTANTS:
        if group:
            lines += ([""] if lines else []) + ["        // " + group]
        literal = "0x%08X" % value if name in RASTER_OPERATIONS else str(value)
        lines.append("        public const int %s = %s; // %s" % (name, literal, comment))
    return lines


def module():
    """One VB module for VB6 and 32- and 64-bit VBA: Office 2010 and later
    (VBA7, either bitness) take the PtrSafe declarations with LongPtr
    handles, VB6 and older Office the plain ones.  Its types are named so
    that they never clash with a project's own RECT or POINTAPI."""
    prototypes = read_header()
    lines = [
        'Attribute VB_Name = "ko"',
        "' ko.dll: raster effects on GDI device contexts.",
        "' Made from the C header include\\ko.h with each release: change ko.h, not this file.",
        "' One module for VB6 and for 32- and 64-bit Office: load the ko.dll of the",
        "' host's bitness (x86\\ko.dll for VB6 and 32-bit Office, x64\\ko.dll for 64-bit).",
        "' Effects return 1 on success and 0 when a device operation fails;",
        "' parameters are never rejected, only clamped into their ranges.",
        "Option Explicit",
        "",
        "' A point, as Win32's POINT (koScroll's offset).",
        "Public Type KoPoint",
        "    x As Long",
        "    y As Long",
        "End Type",
        "",
        "' A rectangle, as Win32's RECT (koScroll's area).",
        "Public Type KoRect",
        "    Left As Long",
        "    Top As Long",
        "    Right As Long",
        "    Bottom As Long",
        "End Type",
        "",
    ] + vb_constants() + [""]
    for wide in (True, False):
        lines.append("#If VBA7 Then" if wide else "#Else")
        if not wide:
            lines.append("' VB6 and Office before 2010: the same declarations without PtrSafe.")
        declare = "Public Declare PtrSafe Function" if wide else "Public Declare Function"
        for ordinal, name, words in read_table():
            if name not in prototypes:
                raise SystemExit("%s is in the export table but not in ko.h" % name)
            _, params = prototypes[name]
            if wide:
                lines.append("' %d. %s" % (ordinal, SUMMARIES[name]))
            args = declared(params, vb_types(wide), "VB")
            lines.append('%s %s Lib "ko.dll" (%s) As Long' % (declare, name, args))
    lines.append("#End If")
    return "\r\n".join(lines) + "\r\n"


# The type library's identity: fixed, so that a VB6 project's reference
# survives a rebuild.
TYPELIB_GUID = "8d098d42-dff5-4c3a-bff0-aa2a2c493094"
POINTAPI_GUID = "611d19d6-e2b8-40b5-a858-bc98fc6613ad"
RECT_GUID = "9912325e-1d29-4bb5-9834-b723412cece2"
MODULE_GUID = "4efd7736-7bfc-4aa6-b306-780790017c44"

IDL_TYPES = {
    "int32_t": "[in] long {}",
    "uint32_t": "[in] long {}",
    "COLORREF": "[in] long {}",
    "HDC": "[in] long {}",
    "HFONT": "[in] long {}",
    "double": "[in] double {}",
    "const char*": "[in] LPSTR {}",
    "const POINT*": "[in] KoPoint *{}",
    "const RECT*": "[in] KoRect *{}",
    "double*": "[in, out] double *{}",
}


def version():
    text = open(os.path.join(ROOT, "CMakeLists.txt")).read()
    return re.search(r"project\(ko VERSION (\d+)\.(\d+)", text).groups()


def type_library():
    """The IDL of the VB6 type library: one module of the 43 functions."""
    prototypes = read_header()
    major, minor = version()
    lines = [
        "// ko.dll: raster effects on GDI device contexts. The VB6 type library.",
        "// Made from the C header include\\ko.h with each release: change ko.h, not this file.",
        "// Built by widl into ko.tlb (32-bit, stdcall); VB6: Project > References > Browse.",
        "",
        "// Text goes to ko.dll as ANSI, as VB's Declare passes a String.",
        "typedef [string] char *LPSTR;",
        "",
        "[",
        "    uuid(%s)," % TYPELIB_GUID,
        "    version(%s.%s)," % (major, minor),
        '    helpstring("ko.dll %s.%s: raster effects on GDI device contexts")' % (major, minor),
        "]",
        "library KoEffects",
        "{",
        '    typedef [uuid(%s), helpstring("A point, as Win32\'s POINT")] struct KoPoint {' % POINTAPI_GUID,
        "        long x;",
        "        long y;",
        "    } KoPoint;",
        "",
        '    typedef [uuid(%s), helpstring("A rectangle, as Win32\'s RECT")] struct KoRect {' % RECT_GUID,
        "        long Left;",
        "        long Top;",
        "        long Right;",
        "        long Bottom;",
        "    } KoRect;",
        "",
        '    [dllname("ko.dll"), uuid(%s), helpstring("The exports of ko.dll")]' % MODULE_GUID,
        "    module ko",
        "    {",
    ]
    for ordinal, name, _ in read_table():
        _, params = prototypes[name]
        args = declared(params, IDL_TYPES, "IDL")
        summary = SUMMARIES[name].replace("\\", "\\\\").replace('"', '\\"')
        lines.append('        [entry("%s"), helpstring("%d. %s")]' % (name, ordinal, summary))
        lines.append("        long __stdcall %s(%s);" % (name, args))
    lines += ["    };", "};", ""]
    return "\n".join(lines)


CS_TYPES = {
    "int32_t": "int {}",
    "uint32_t": "uint {}",
    "COLORREF": "int {}",  # as VB's Long, so that -1 ("none") is a colour argument
    "HDC": "IntPtr {}",
    "HFONT": "IntPtr {}",
    "double": "double {}",
    "const char*": "[MarshalAs(UnmanagedType.CustomMarshaler, MarshalTypeRef = typeof(AnsiText))] string {}",
    "const POINT*": "ref POINT {}",
    "const RECT*": "ref RECT {}",
    "double*": "ref double {}",
}
CS_RESULTS = {"int32_t": "int", "uint32_t": "uint", "COLORREF": "int"}


# The strings of the text exports, marshalled as the single-byte text
# ko.dll reads on every platform: Mono on Linux marshals "ANSI" strings as
# UTF-8, where the native library reads Windows-1252 as Windows does.
ANSI_TEXT = [
    "    /// <summary>Passes a string as the single-byte text ko.dll reads: in the ANSI code",
    "    /// page on Windows; elsewhere (Mono on Linux, whose own ANSI marshalling writes",
    "    /// UTF-8) in Windows-1252, which the native library reads. A character the code",
    "    /// page lacks becomes \"?\", as Windows' conversion makes it.</summary>",
    "    public sealed class AnsiText : ICustomMarshaler",
    "    {",
    "        static readonly AnsiText Instance = new AnsiText();",
    "        // Windows-1252 at 0x80 .. 0x9F; below and above it is Latin-1.",
    '        const string High = "\\u20AC\\u0081\\u201A\\u0192\\u201E\\u2026\\u2020\\u2021\\u02C6\\u2030\\u0160\\u2039\\u0152\\u008D\\u017D\\u008F" +',
    '            "\\u0090\\u2018\\u2019\\u201C\\u201D\\u2022\\u2013\\u2014\\u02DC\\u2122\\u0161\\u203A\\u0153\\u009D\\u017E\\u0178";',
    "",
    "        public static ICustomMarshaler GetInstance(string cookie) { return Instance; }",
    "",
    "        public IntPtr MarshalManagedToNative(object managed)",
    "        {",
    "            string text = managed as string;",
    "            if (text == null) return IntPtr.Zero;",
    "            if (Environment.OSVersion.Platform == PlatformID.Win32NT) return Marshal.StringToHGlobalAnsi(text);",
    "            byte[] bytes = new byte[text.Length + 1];",
    "            int n = 0;",
    "            for (int i = 0; i < text.Length; ++i)",
    "            {",
    "                char c = text[i];",
    "                int high = High.IndexOf(c);",
    "                if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) bytes[n++] = (byte)c;",
    "                else if (high >= 0) bytes[n++] = (byte)(0x80 + high);",
    "                else",
    "                {",
    "                    bytes[n++] = (byte)'?';",
    "                    if (char.IsHighSurrogate(c) && i + 1 < text.Length && char.IsLowSurrogate(text[i + 1])) ++i;",
    "                }",
    "            }",
    "            IntPtr native = Marshal.AllocHGlobal(n + 1);",
    "            Marshal.Copy(bytes, 0, native, n + 1);",
    "            return native;",
    "        }",
    "",
    "        public void CleanUpNativeData(IntPtr native)",
    "        {",
    "            if (native != IntPtr.Zero) Marshal.FreeHGlobal(native);",
    "        }",
    "",
    "        public object MarshalNativeToManaged(IntPtr native) { throw new NotSupportedException(); }",
    "        public void CleanUpManagedData(object managed) { }",
    "        public int GetNativeDataSize() { return -1; }",
    "    }",
    "",
]


def dotnet():
    """The .NET declarations: P/Invoke signatures of the 43 exports."""
    prototypes = read_header()
    lines = [
        "// ko.dll: raster effects on GDI device contexts. Declarations for .NET.",
        "// Made from the C header include\\ko.h with each release: change ko.h, not this file.",
        "// Load the ko.dll of the process's bitness (x86 or x64). Effects return 1",
        "// on success and 0 when a device operation fails; parameters are never",
        "// rejected, only clamped into their ranges.",
        "using System;",
        "using System.Runtime.InteropServices;",
        "",
        "namespace KoEffects",
        "{",
        "    [StructLayout(LayoutKind.Sequential)]",
        "    public struct POINT",
        "    {",
        "        public int x;",
        "        public int y;",
        "    }",
        "",
        "    [StructLayout(LayoutKind.Sequential)]",
        "    public struct RECT",
        "    {",
        "        public int left;",
        "        public int top;",
        "        public int right;",
        "        public int bottom;",
        "    }",
        "",
    ] + ANSI_TEXT + [
        "    public static class Ko",
        "    {",
        '        const string Dll = "ko.dll";',
        "",
    ] + cs_constants()
    for ordinal, name, _ in read_table():
        result, params = prototypes[name]
        args = declared(params, CS_TYPES, "C#")
        summary = SUMMARIES[name].replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")
        lines += [
            "",
            "        /// <summary>%d. %s</summary>" % (ordinal, summary),
            "        [DllImport(Dll, CallingConvention = CallingConvention.StdCall, CharSet = CharSet.Ansi, ExactSpelling = true)]",
            "        public static extern %s %s(%s);" % (CS_RESULTS[result], name, args),
        ]
        # Where ko.h takes addresses that may be NULL, a second form takes
        # them as IntPtr, so that a caller can pass IntPtr.Zero.
        if any(c_type.endswith("*") and c_type != "const char*" for c_type, _ in params):
            nullable = dict(CS_TYPES)
            nullable.update({c_type: "IntPtr {}" for c_type in CS_TYPES if c_type.endswith("*") and c_type != "const char*"})
            lines += [
                "",
                "        /// <summary>%d. The same, each address as an IntPtr: IntPtr.Zero passes NULL.</summary>" % ordinal,
                "        [DllImport(Dll, CallingConvention = CallingConvention.StdCall, CharSet = CharSet.Ansi, ExactSpelling = true)]",
                "        public static extern %s %s(%s);" % (CS_RESULTS[result], name, declared(params, nullable, "C#")),
            ]
    lines += ["    }", "}", ""]
    return "\r\n".join(lines)


def main():
    check = "--check" in sys.argv[1:]
    stale = []
    outputs = (
        ("bindings/vb/ko.bas", module),
        ("bindings/vb/ko.idl", type_library),
        ("bindings/dotnet/Ko.cs", dotnet),
    )
    for path, make in outputs:
        text = make()
        full = os.path.join(ROOT, path)
        current = open(full, newline="").read() if os.path.exists(full) else None
        if current != text:
            if check:
                stale.append(path)
            else:
                os.makedirs(os.path.dirname(full), exist_ok=True)
                with open(full, "w", newline="") as out:
                    out.write(text)
    for path in stale:
        print("out of date: %s (run bindings/generate.py)" % path)
    return 1 if stale else 0


if __name__ == "__main__":
    sys.exit(main())
