// ko.dll: raster effects on GDI device contexts. Declarations for .NET.
// Made from the C header include\ko.h with each release: change ko.h, not this file.
// Load the ko.dll of the process's bitness (x86 or x64). Effects return 1
// on success and 0 when a device operation fails; parameters are never
// rejected, only clamped into their ranges.
using System;
using System.Runtime.InteropServices;

namespace KoEffects
{
    [StructLayout(LayoutKind.Sequential)]
    public struct POINT
    {
        public int x;
        public int y;
    }

    [StructLayout(LayoutKind.Sequential)]
    public struct RECT
    {
        public int left;
        public int top;
        public int right;
        public int bottom;
    }

    /// <summary>Passes a string as the single-byte text ko.dll reads: in the ANSI code
    /// page on Windows; elsewhere (Mono on Linux, whose own ANSI marshalling writes
    /// UTF-8) in Windows-1252, which the native library reads. A character the code
    /// page lacks becomes "?", as Windows' conversion makes it.</summary>
    public sealed class AnsiText : ICustomMarshaler
    {
        static readonly AnsiText Instance = new AnsiText();
        // Windows-1252 at 0x80 .. 0x9F; below and above it is Latin-1.
        const string High = "\u20AC\u0081\u201A\u0192\u201E\u2026\u2020\u2021\u02C6\u2030\u0160\u2039\u0152\u008D\u017D\u008F" +
            "\u0090\u2018\u2019\u201C\u201D\u2022\u2013\u2014\u02DC\u2122\u0161\u203A\u0153\u009D\u017E\u0178";

        public static ICustomMarshaler GetInstance(string cookie) { return Instance; }

        public IntPtr MarshalManagedToNative(object managed)
        {
            string text = managed as string;
            if (text == null) return IntPtr.Zero;
            if (Environment.OSVersion.Platform == PlatformID.Win32NT) return Marshal.StringToHGlobalAnsi(text);
            byte[] bytes = new byte[text.Length + 1];
            int n = 0;
            for (int i = 0; i < text.Length; ++i)
            {
                char c = text[i];
                int high = High.IndexOf(c);
                if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) bytes[n++] = (byte)c;
                else if (high >= 0) bytes[n++] = (byte)(0x80 + high);
                else
                {
                    bytes[n++] = (byte)'?';
                    if (char.IsHighSurrogate(c) && i + 1 < text.Length && char.IsLowSurrogate(text[i + 1])) ++i;
                }
            }
            IntPtr native = Marshal.AllocHGlobal(n + 1);
            Marshal.Copy(bytes, 0, native, n + 1);
            return native;
        }

        public void CleanUpNativeData(IntPtr native)
        {
            if (native != IntPtr.Zero) Marshal.FreeHGlobal(native);
        }

        public object MarshalNativeToManaged(IntPtr native) { throw new NotSupportedException(); }
        public void CleanUpManagedData(object managed) { }
        public int GetNativeDataSize() { return -1; }
    }

    public static class Ko
    {
        const string Dll = "ko.dll";

        // Raster operations (koBitBlt, koStretchBlt)
        public const int KO_SRCCOPY = 0x00CC0020; // the source
        public const int KO_SRCPAINT = 0x00EE0086; // source OR destination
        public const int KO_SRCAND = 0x008800C6; // source AND destination
        public const int KO_SRCINVERT = 0x00660046; // source XOR destination
        public const int KO_SRCERASE = 0x00440328; // source AND NOT destination
        public const int KO_NOTSRCCOPY = 0x00330008; // NOT source
        public const int KO_NOTSRCERASE = 0x001100A6; // NOT (source OR destination)
        public const int KO_MERGECOPY = 0x00C000CA; // source AND the brush
        public const int KO_MERGEPAINT = 0x00BB0226; // NOT source OR destination
        public const int KO_PATCOPY = 0x00F00021; // the brush
        public const int KO_PATPAINT = 0x00FB0A09; // the brush OR NOT source OR destination
        public const int KO_PATINVERT = 0x005A0049; // the brush XOR destination
        public const int KO_DSTINVERT = 0x00550009; // NOT destination
        public const int KO_BLACKNESS = 0x00000042; // black
        public const int KO_WHITENESS = 0x00FF0062; // white

        // Text alignment (koText's align; add one of each kind)
        public const int KO_TA_LEFT = 0; // x is the left edge
        public const int KO_TA_RIGHT = 2; // x is the right edge
        public const int KO_TA_CENTER = 6; // x is the middle
        public const int KO_TA_TOP = 0; // y is the top
        public const int KO_TA_BOTTOM = 8; // y is the bottom
        public const int KO_TA_BASELINE = 24; // y is the base line
        public const int KO_TA_UPDATECP = 1; // draw at the current position and move it
        public const int KO_TA_RTLREADING = 256; // right-to-left reading order

        // Light modes (koLight's mode)
        public const int KO_LIGHT_MIX = 0; // the pixel mixed toward the light colour
        public const int KO_LIGHT_ADD = 1; // adds the light, and amount per cent of the light weight
        public const int KO_LIGHT_MIX_ADD = 2; // the mix of mode 0 plus amount mixed toward the light
        public const int KO_LIGHT_GLOW = 3; // adds the light weight, amount, and amount mixed toward the light
        public const int KO_LIGHT_WHITE = 4; // adds the light weight and amount: white light

        // Key colours (keyColor)
        public const int KO_NO_KEY = -1; // no pixel is transparent

        /// <summary>1. The source over the destination with opacity alpha (0-255); keyColor pixels transparent, -1 for none.</summary>
        [DllImport(Dll, CallingConvention = CallingConvention.StdCall, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int koAlphaBlend(IntPtr hdcDest, int xDest, int yDest, int width, int height, IntPtr hdcSrc, int xSrc, int ySrc, int srcWidth, int srcHeight, int alpha, int keyColor, int reserved);

        /// <summary>2. Adds each channel of lightColor plus intensity (0-255) minus 255.</summary>
        [DllImport(Dll, CallingConvention = CallingConvention.StdCall, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int koAmbientLight(IntPtr hdcDest, int xDest, int yDest, int width, int height, IntPtr hdcSrc, int xSrc, int ySrc, int srcWidth, int srcHeight, int lightColor, int intensity, int reserved);

        /// <summary>3. A centre-weighted five-point mean of the source over the destination; the outer ring keeps the destination.</summary>
        [DllImport(Dll, CallingConvention = CallingConvention.StdCall, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int koAntiAlias(IntPtr hdcDest, int xDest, int yDest, int width, int height, IntPtr hdcSrc, int xSrc, int ySrc, int srcWidth, int srcHeight, int reserved);

        /// <summary>4. The platform's BitBlt with these arguments; its result.</summary>
        [DllImport(Dll, CallingConvention = CallingConvention.StdCall, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int koBitBlt(IntPtr hdcDest, int xDest, int yDest, int width, int height, IntPtr hdcSrc, int xSrc, int ySrc, int rop);

        /// <summary>5. Each inner pixel becomes the mean of its 3 x 3 neighbours, in scan order.</summary>
        [DllImport(Dll, CallingConvention = CallingConvention.StdCall, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int koBlur(IntPtr hdcDest, int xDest, int yDest, int width, int height, IntPtr hdcSrc, int xSrc, int ySrc, int srcWidth, int srcHeight, int reserved);

        /// <summary>6. Adds amount (-255 to 255) to every channel.</summary>
        [DllImport(Dll, CallingConvention = CallingConvention.StdCall, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int koBrightness(IntPtr hdcDest, int xDest, int yDest, int width, int height, IntPtr hdcSrc, int xSrc, int ySrc, int srcWidth, int srcHeight, int amount, int reserved);

        /// <summary>7. Packs cyan, magenta, yellow and black into a CMYK value (like CMYK()).</summary>
        [DllImport(Dll, CallingConvention = CallingConvention.StdCall, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern uint koCMYK(int cyan, int magenta, int yellow, int black);

        /// <summary>8. Draws text in font and textColor blended over the rectangle with opacity alpha (0-255).</summary>
        [DllImport(Dll, CallingConvention = CallingConvention.StdCall, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int koDrawText(IntPtr hdcDest, int xDest, int yDest, int width, int height, [MarshalAs(UnmanagedType.CustomMarshaler, MarshalTypeRef = typeof(AnsiText))] string text, int textColor, IntPtr hFont, int alpha, int reserved);

        /// <summary>9. Grey relief from the differences with the upper-right neighbour; depth 0 to 4.</summary>
        [DllImport(Dll, CallingConvention = CallingConvention.StdCall, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int koEmboss(IntPtr hdcDest, int xDest, int yDest, int width, int height, IntPtr hdcSrc, int xSrc, int ySrc, int srcWidth, int srcHeight, double depth, int reserved);

        /// <summary>10. Emboss with the opposite sign; depth 0 to 4.</summary>
        [DllImport(Dll, CallingConvention = CallingConvention.StdCall, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int koEngrave(IntPtr hdcDest, int xDest, int yDest, int width, int height, IntPtr hdcSrc, int xSrc, int ySrc, int srcWidth, int srcHeight, double depth, int reserved);

        /// <summary>11. Each channel v becomes 255 * (v / 255) ^ (1 / gamma); gamma 0 to 10.</summary>
        [DllImport(Dll, CallingConvention = CallingConvention.StdCall, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int koGamma(IntPtr hdcDest, int xDest, int yDest, int width, int height, IntPtr hdcSrc, int xSrc, int ySrc, int srcWidth, int srcHeight, double gamma, int reserved);

        /// <summary>12. The blue byte of a colour (like GetBValue()).</summary>
        [DllImport(Dll, CallingConvention = CallingConvention.StdCall, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int koGetBlue(int color);

        /// <summary>13. The green byte of a colour (like GetGValue()).</summary>
        [DllImport(Dll, CallingConvention = CallingConvention.StdCall, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int koGetGreen(int color);

        /// <summary>14. The red byte of a colour (like GetRValue()).</summary>
        [DllImport(Dll, CallingConvention = CallingConvention.StdCall, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int koGetRed(int color);

        /// <summary>15. Every pixel becomes the mean of its three channels.</summary>
        [DllImport(Dll, CallingConvention = CallingConvention.StdCall, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int koGreyscale(IntPtr hdcDest, int xDest, int yDest, int width, int height, IntPtr hdcSrc, int xSrc, int ySrc, int srcWidth, int srcHeight, int reserved);

        /// <summary>16. Lines of lineColor every (spacing + 1) rows and columns, mixed by transparency (0 solid, 255 none).</summary>
        [DllImport(Dll, CallingConvention = CallingConvention.StdCall, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int koGridelines(IntPtr hdcDest, int xDest, int yDest, int width, int height, IntPtr hdcSrc, int xSrc, int ySrc, int srcWidth, int srcHeight, int lineColor, int transparency, int spacing, int reserved);

        /// <summary>17. A colour from hue, saturation and lightness (each 0 to 1).</summary>
        [DllImport(Dll, CallingConvention = CallingConvention.StdCall, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int koHSLtoRGB(double hue, double saturation, double lightness);

        /// <summary>18. Adds (or for negative values subtracts) a colour of the hue wheel; hueShift -1 to 1.</summary>
        [DllImport(Dll, CallingConvention = CallingConvention.StdCall, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int koHue(IntPtr hdcDest, int xDest, int yDest, int width, int height, IntPtr hdcSrc, int xSrc, int ySrc, int srcWidth, int srcHeight, double hueShift, int reserved);

        /// <summary>19. Every channel becomes its distance from level (0-255).</summary>
        [DllImport(Dll, CallingConvention = CallingConvention.StdCall, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int koInversion(IntPtr hdcDest, int xDest, int yDest, int width, int height, IntPtr hdcSrc, int xSrc, int ySrc, int srcWidth, int srcHeight, int level, int reserved);

        /// <summary>20. The negative: every channel v becomes 255 - v.</summary>
        [DllImport(Dll, CallingConvention = CallingConvention.StdCall, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int koInvert(IntPtr hdcDest, int xDest, int yDest, int width, int height, IntPtr hdcSrc, int xSrc, int ySrc, int srcWidth, int srcHeight, int reserved);

        /// <summary>21. A disc of lightColor of the given radius centred on (xCenter, yCenter); mode 0 to 4.</summary>
        [DllImport(Dll, CallingConvention = CallingConvention.StdCall, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int koLight(IntPtr hdc, int xCenter, int yCenter, int lightColor, int radius, int intensity, int amount, int mode);

        /// <summary>22. Square blocks of blockSize pixels from the bottom-left corner, each of one colour.</summary>
        [DllImport(Dll, CallingConvention = CallingConvention.StdCall, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int koMosaic(IntPtr hdcDest, int xDest, int yDest, int width, int height, IntPtr hdcSrc, int xSrc, int ySrc, int srcWidth, int srcHeight, int blockSize, int reserved);

        /// <summary>23. A palette-index colour reference (like PALETTEINDEX()).</summary>
        [DllImport(Dll, CallingConvention = CallingConvention.StdCall, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int koPaletteIndex(int index);

        /// <summary>24. A palette-relative colour (like PALETTERGB()).</summary>
        [DllImport(Dll, CallingConvention = CallingConvention.StdCall, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int koPaletteRGB(int red, int green, int blue);

        /// <summary>25. Rounds every channel down to a multiple of amount + 1; 255 or more gives black.</summary>
        [DllImport(Dll, CallingConvention = CallingConvention.StdCall, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int koReduceColors(IntPtr hdcDest, int xDest, int yDest, int width, int height, IntPtr hdcSrc, int xSrc, int ySrc, int srcWidth, int srcHeight, int amount, int reserved);

        /// <summary>26. Each pixel minus the pixel two rows up and two columns right, plus grey.</summary>
        [DllImport(Dll, CallingConvention = CallingConvention.StdCall, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int koRelief(IntPtr hdcDest, int xDest, int yDest, int width, int height, IntPtr hdcSrc, int xSrc, int ySrc, int srcWidth, int srcHeight, int reserved);

        /// <summary>27. A square of the source scaled by scale (0-4), turned by angle degrees and blended with opacity alpha.</summary>
        [DllImport(Dll, CallingConvention = CallingConvention.StdCall, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int koRender(IntPtr hdcDest, int xCenter, int yCenter, IntPtr hdcSrc, int xSrc, int ySrc, int srcWidth, int srcHeight, int alpha, double angle, double scale, int keyColor, int reserved);

        /// <summary>28. Replaces every pixel of exactly oldColor with newColor.</summary>
        [DllImport(Dll, CallingConvention = CallingConvention.StdCall, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int koReplaceColor(IntPtr hdcDest, int xDest, int yDest, int width, int height, IntPtr hdcSrc, int xSrc, int ySrc, int srcWidth, int srcHeight, int oldColor, int newColor, int reserved);

        /// <summary>29. Replaces every pixel whose channels all lie closer than tolerance (0-255) to oldColor.</summary>
        [DllImport(Dll, CallingConvention = CallingConvention.StdCall, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int koReplaceColors(IntPtr hdcDest, int xDest, int yDest, int width, int height, IntPtr hdcSrc, int xSrc, int ySrc, int srcWidth, int srcHeight, int oldColor, int newColor, int tolerance, int reserved);

        /// <summary>30. A colour from red, green and blue (like RGB()).</summary>
        [DllImport(Dll, CallingConvention = CallingConvention.StdCall, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int koRGB(int red, int green, int blue);

        /// <summary>31. Splits a colour into hue, saturation and lightness (each 0 to 1); returns 1.</summary>
        [DllImport(Dll, CallingConvention = CallingConvention.StdCall, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int koRGBtoHSL(int color, ref double hue, ref double saturation, ref double lightness);

        /// <summary>31. The same, each address as an IntPtr: IntPtr.Zero passes NULL.</summary>
        [DllImport(Dll, CallingConvention = CallingConvention.StdCall, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int koRGBtoHSL(int color, IntPtr hue, IntPtr saturation, IntPtr lightness);

        /// <summary>32. A square of the source turned by angle degrees (clockwise) about its centre, centred on (xCenter, yCenter).</summary>
        [DllImport(Dll, CallingConvention = CallingConvention.StdCall, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int koRotate(IntPtr hdcDest, int xCenter, int yCenter, IntPtr hdcSrc, int xSrc, int ySrc, int srcWidth, int srcHeight, double angle, int keyColor, int reserved);

        /// <summary>33. Mixes every channel with the pixel's grey; saturation 0 (grey) to 255 (unchanged).</summary>
        [DllImport(Dll, CallingConvention = CallingConvention.StdCall, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int koSaturation(IntPtr hdcDest, int xDest, int yDest, int width, int height, IntPtr hdcSrc, int xSrc, int ySrc, int srcWidth, int srcHeight, int saturation, int reserved);

        /// <summary>34. Row and/or column lines of lineColor every (spacing + 1) pixels, mixed by transparency.</summary>
        [DllImport(Dll, CallingConvention = CallingConvention.StdCall, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int koScanlines(IntPtr hdcDest, int xDest, int yDest, int width, int height, IntPtr hdcSrc, int xSrc, int ySrc, int srcWidth, int srcHeight, int lineColor, int transparency, int spacing, int horizontalLines, int verticalLines, int reserved);

        /// <summary>35. The screen (with the cursor if showCursor) stretched into the rectangle; 0 for the screen's size.</summary>
        [DllImport(Dll, CallingConvention = CallingConvention.StdCall, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int koScreenShot(IntPtr hdcDest, int xDest, int yDest, int width, int height, int showCursor, int reserved);

        /// <summary>36. Copies the rectangle at (xSrc + lpOffset.x, ySrc + lpOffset.y) into lpRect, within hdc.</summary>
        [DllImport(Dll, CallingConvention = CallingConvention.StdCall, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int koScroll(IntPtr hdc, int xSrc, int ySrc, ref POINT lpOffset, ref RECT lpRect, int reserved);

        /// <summary>36. The same, each address as an IntPtr: IntPtr.Zero passes NULL.</summary>
        [DllImport(Dll, CallingConvention = CallingConvention.StdCall, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int koScroll(IntPtr hdc, int xSrc, int ySrc, IntPtr lpOffset, IntPtr lpRect, int reserved);

        /// <summary>37. The source over the destination; keyColor pixels made transparent by transparency (0-255).</summary>
        [DllImport(Dll, CallingConvention = CallingConvention.StdCall, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int koSemitransparentBlt(IntPtr hdcDest, int xDest, int yDest, int width, int height, IntPtr hdcSrc, int xSrc, int ySrc, int srcWidth, int srcHeight, int keyColor, int transparency);

        /// <summary>38. ((255 - weight) * value1 + weight * value2) &gt;&gt; 8, rounding down (negative sums too); weight 0 gives value1, 255 value2.</summary>
        [DllImport(Dll, CallingConvention = CallingConvention.StdCall, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int koShadeColors(int value1, int value2, int weight);

        /// <summary>39. The platform's StretchBlt with these arguments; its result.</summary>
        [DllImport(Dll, CallingConvention = CallingConvention.StdCall, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int koStretchBlt(IntPtr hdcDest, int xDest, int yDest, int width, int height, IntPtr hdcSrc, int xSrc, int ySrc, int srcWidth, int srcHeight, int rop);

        /// <summary>40. Sets hdc's text alignment and colour (they stay set) and draws text at (x, y).</summary>
        [DllImport(Dll, CallingConvention = CallingConvention.StdCall, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int koText(IntPtr hdc, int x, int y, [MarshalAs(UnmanagedType.CustomMarshaler, MarshalTypeRef = typeof(AnsiText))] string text, int textColor, int align, int reserved);

        /// <summary>41. Mixes every channel toward toneColor by level (0 unchanged, 255 the tone colour).</summary>
        [DllImport(Dll, CallingConvention = CallingConvention.StdCall, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int koTone(IntPtr hdcDest, int xDest, int yDest, int width, int height, IntPtr hdcSrc, int xSrc, int ySrc, int srcWidth, int srcHeight, int toneColor, int level, int reserved);

        /// <summary>42. The source over the destination; pixels of keyColor let the destination show.</summary>
        [DllImport(Dll, CallingConvention = CallingConvention.StdCall, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int koTransparentBlt(IntPtr hdcDest, int xDest, int yDest, int width, int height, IntPtr hdcSrc, int xSrc, int ySrc, int srcWidth, int srcHeight, int keyColor);

        /// <summary>43. The source scaled by factor (0-16), keyed, centred on (xCenter, yCenter).</summary>
        [DllImport(Dll, CallingConvention = CallingConvention.StdCall, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int koZoom(IntPtr hdcDest, int xCenter, int yCenter, IntPtr hdcSrc, int xSrc, int ySrc, int srcWidth, int srcHeight, double factor, int keyColor, int reserved);
    }
}
