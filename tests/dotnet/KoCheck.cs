// Calls ko through bindings/dotnet/Ko.cs, exactly as a .NET caller would, on
// DIB sections of the device layer, and prints one line per call: the result
// and a hash of every pixel of the destination afterwards. same_calls.cpp
// makes the same calls from C++; the two outputs must be identical.
// "ko.dll" and "gdi32.dll" are mapped to libko.so and libkodevice.so by the
// program's .config file.
using System;
using System.Runtime.InteropServices;
using KoEffects;

static class Gdi
{
    const string Dll = "gdi32.dll";

    [StructLayout(LayoutKind.Sequential)]
    public struct BITMAPINFOHEADER
    {
        public uint biSize;
        public int biWidth;
        public int biHeight;
        public ushort biPlanes;
        public ushort biBitCount;
        public uint biCompression;
        public uint biSizeImage;
        public int biXPelsPerMeter;
        public int biYPelsPerMeter;
        public uint biClrUsed;
        public uint biClrImportant;
    }

    [DllImport(Dll)] public static extern IntPtr CreateCompatibleDC(IntPtr hdc);
    [DllImport(Dll)] public static extern int DeleteDC(IntPtr hdc);
    [DllImport(Dll)]
    public static extern IntPtr CreateDIBSection(IntPtr hdc, ref BITMAPINFOHEADER info, uint usage, out IntPtr bits,
                                                 IntPtr section, uint offset);
    [DllImport(Dll)] public static extern IntPtr SelectObject(IntPtr hdc, IntPtr gdiObject);
    [DllImport(Dll)] public static extern int DeleteObject(IntPtr gdiObject);
    [DllImport(Dll)] public static extern int SetBkMode(IntPtr hdc, int mode);
    [DllImport(Dll, CharSet = CharSet.Ansi)]
    public static extern IntPtr CreateFontA(int height, int width, int escapement, int orientation, int weight,
                                            uint italic, uint underline, uint strikeOut, uint charSet,
                                            uint outPrecision, uint clipPrecision, uint quality, uint pitchAndFamily,
                                            string faceName);
}

// A 32-bit top-down DIB section selected into a memory DC.
sealed class Surface : IDisposable
{
    public readonly IntPtr Dc;
    readonly IntPtr bitmap, previous, bits;
    readonly int width, height;

    public Surface(int width, int height, int seed)
    {
        this.width = width;
        this.height = height;
        var header = new Gdi.BITMAPINFOHEADER
        {
            biSize = 40, biWidth = width, biHeight = -height, biPlanes = 1, biBitCount = 32
        };
        Dc = Gdi.CreateCompatibleDC(IntPtr.Zero);
        bitmap = Gdi.CreateDIBSection(Dc, ref header, 0, out bits, IntPtr.Zero, 0);
        if (Dc == IntPtr.Zero || bitmap == IntPtr.Zero) throw new Exception("no DIB section");
        previous = Gdi.SelectObject(Dc, bitmap);
        var pixels = new int[width * height];
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                pixels[y * width + x] = (int)Pattern(x, y, seed);
        Marshal.Copy(pixels, 0, bits, pixels.Length);
    }

    public static uint Pattern(int x, int y, int seed)
    {
        return (uint)(((x * 37 + y * 11 + seed) & 255) | (((x * y + seed * 3) & 255) << 8) |
                      (((x + 3 * y + seed * 7) & 255) << 16));
    }

    public uint Hash()
    {
        var pixels = new int[width * height];
        Marshal.Copy(bits, pixels, 0, pixels.Length);
        uint hash = 2166136261;
        foreach (int pixel in pixels) hash = unchecked((hash ^ (uint)pixel) * 16777619);
        return hash;
    }

    public void Dispose()
    {
        Gdi.SelectObject(Dc, previous);
        Gdi.DeleteObject(bitmap);
        Gdi.DeleteDC(Dc);
    }
}

static class KoCheck
{
    const int W = 64, H = 48;
    const int NoKey = -1;
    static int failures;

    static void Line(string name, long result, string rest)
    {
        Console.WriteLine(name + " " + result + (rest.Length > 0 ? " " + rest : ""));
    }

    // Runs one effect on a fresh destination and source; prints the result and the destination's hash.
    static void Effect(string name, Func<IntPtr, IntPtr, int> call)
    {
        using (var dest = new Surface(W, H, 1))
        using (var src = new Surface(W, H, 2))
        {
            int result = call(dest.Dc, src.Dc);
            Line(name, result, dest.Hash().ToString("x8"));
        }
    }

    // A call that must fail: NULL or garbage handles return 0 and nothing crashes.
    static void Refused(string name, int result)
    {
        Line(name, result, "");
        if (result != 0)
        {
            Console.Error.WriteLine(name + " returned " + result + ", expected 0");
            ++failures;
        }
    }

    static string Bits(double value)
    {
        return BitConverter.DoubleToInt64Bits(value).ToString("x16");
    }

    static int Main()
    {
        Line("koRGB", Ko.koRGB(1, 2, 3), "");
        Line("koCMYK", Ko.koCMYK(10, 20, 30, 40), "");
        Line("koGetRed", Ko.koGetRed(0x123456), "");
        Line("koGetGreen", Ko.koGetGreen(0x123456), "");
        Line("koGetBlue", Ko.koGetBlue(0x123456), "");
        Line("koPaletteIndex", Ko.koPaletteIndex(7), "");
        Line("koPaletteRGB", Ko.koPaletteRGB(1, 2, 3), "");
        Line("koShadeColors", Ko.koShadeColors(10, 200, 128), "");
        Line("koHSLtoRGB", Ko.koHSLtoRGB(0.3, 0.5, 0.6), "");
        double hue = -1, saturation = -1, lightness = -1;
        int converted = Ko.koRGBtoHSL(0x3366CC, ref hue, ref saturation, ref lightness);
        Line("koRGBtoHSL", converted, Bits(hue) + " " + Bits(saturation) + " " + Bits(lightness));
        Line("koRGBtoHSL(NULL)", Ko.koRGBtoHSL(0x3366CC, IntPtr.Zero, IntPtr.Zero, IntPtr.Zero), "");

        Effect("koBrightness", (d, s) => Ko.koBrightness(d, 0, 0, W, H, s, 0, 0, W, H, 40, 0));
        Effect("koHue", (d, s) => Ko.koHue(d, 0, 0, W, H, s, 0, 0, W, H, 0.3, 0));
        Effect("koGamma", (d, s) => Ko.koGamma(d, 0, 0, W, H, s, 0, 0, W, H, 2.2, 0));
        Effect("koTone", (d, s) => Ko.koTone(d, 0, 0, W, H, s, 0, 0, W, H, Ko.koRGB(112, 66, 20), 128, 0));
        Effect("koEmboss", (d, s) => Ko.koEmboss(d, 2, 3, 50, 40, s, 1, 1, 50, 40, 1.5, 0));
        Effect("koBlur", (d, s) => Ko.koBlur(d, 0, 0, W, H, s, 0, 0, W, H, 0));
        Effect("koMosaic", (d, s) => Ko.koMosaic(d, 0, 0, W, H, s, 0, 0, W, H, 5, 0));
        Effect("koAlphaBlend", (d, s) => Ko.koAlphaBlend(d, 0, 0, W, H, s, 0, 0, W, H, 128, -1, 0));
        Effect("koTransparentBlt", (d, s) => Ko.koTransparentBlt(d, 0, 0, W, H, s, 0, 0, W, H, (int)Surface.Pattern(0, 0, 2)));
        Effect("koRotate", (d, s) => Ko.koRotate(d, 32, 24, s, 0, 0, 48, 48, 30.0, NoKey, 0));
        Effect("koRender", (d, s) => Ko.koRender(d, 32, 24, s, 8, 0, 48, 48, 200, -17.5, 0.75, NoKey, 0));
        Effect("koZoom", (d, s) => Ko.koZoom(d, 32, 24, s, 0, 0, W, H, 1.5, NoKey, 0));
        Effect("koLight", (d, s) => Ko.koLight(d, 30, 20, Ko.koRGB(255, 255, 224), 20, 200, 20, 3));
        Effect("koGridelines", (d, s) => Ko.koGridelines(d, 0, 0, W, H, s, 0, 0, W, H, 0, 96, 7, 0));
        Effect("koScroll", (d, s) =>
        {
            var offset = new POINT { x = 5, y = -4 };
            var area = new RECT { left = 4, top = 4, right = 60, bottom = 44 };
            return Ko.koScroll(d, 3, 2, ref offset, ref area, 0);
        });
        Effect("koStretchBlt", (d, s) => Ko.koStretchBlt(d, 0, 0, W, H, s, 0, 0, 32, 24, 0x00CC0020));
        Effect("koBitBlt", (d, s) => Ko.koBitBlt(d, 0, 0, W, H, s, 3, 3, 0x00660046));
        IntPtr font = Gdi.CreateFontA(-14, 0, 0, 0, 700, 0, 0, 0, 1, 0, 0, 0, 0, "DejaVu Sans");
        Effect("koDrawText", (d, s) => Ko.koDrawText(d, 2, 10, 60, 30, "Ko text", Ko.koRGB(255, 255, 64), font, 192, 0));
        // Text beyond ASCII: drawn as the same Windows-1252 bytes C++ passes;
        // "\u65E5" is not in the code page and becomes "?".
        Effect("koDrawText 1252", (d, s) => Ko.koDrawText(d, 2, 4, 60, 30, "caf\u00E9 \u20AC \u65E5", Ko.koRGB(255, 255, 64), font, 255, 0));
        Effect("koText", (d, s) =>
        {
            IntPtr previous = Gdi.SelectObject(d, font);
            Gdi.SetBkMode(d, 1);
            int result = Ko.koText(d, 2, 5, "Plain", Ko.koRGB(255, 255, 64), 0, 0);
            Gdi.SelectObject(d, previous);
            return result;
        });

        var garbage = new IntPtr(0x7EAD0001);
        using (var dest = new Surface(W, H, 1))
        {
            Refused("koBrightness(NULL)", Ko.koBrightness(IntPtr.Zero, 0, 0, W, H, IntPtr.Zero, 0, 0, W, H, 40, 0));
            Refused("koBrightness(garbage)", Ko.koBrightness(garbage, 0, 0, W, H, garbage, 0, 0, W, H, 40, 0));
            Refused("koAlphaBlend(garbage source)", Ko.koAlphaBlend(dest.Dc, 0, 0, W, H, garbage, 0, 0, W, H, 128, NoKey, 0));
            Refused("koRotate(NULL source)", Ko.koRotate(dest.Dc, 32, 24, IntPtr.Zero, 0, 0, 48, 48, 30.0, NoKey, 0));
            Refused("koDrawText(NULL)", Ko.koDrawText(IntPtr.Zero, 0, 0, W, H, "text", 0, IntPtr.Zero, 128, 0));
            var offset = new POINT { x = 1, y = 1 };
            var area = new RECT { left = 0, top = 0, right = 10, bottom = 10 };
            Refused("koScroll(garbage)", Ko.koScroll(garbage, 0, 0, ref offset, ref area, 0));
            Refused("koScroll(NULL offset and rectangle)", Ko.koScroll(dest.Dc, 0, 0, IntPtr.Zero, IntPtr.Zero, 0));
            Refused("koLight(garbage)", Ko.koLight(garbage, 10, 10, 0xFFFFFF, 5, 200, 20, 0));
            using (var fresh = new Surface(W, H, 1))
            {
                bool untouched = dest.Hash() == fresh.Hash();
                Line("untouched by the refused calls", untouched ? 1 : 0, dest.Hash().ToString("x8"));
                if (!untouched) ++failures;
            }
        }
        Gdi.DeleteObject(font);
        return failures == 0 ? 0 : 1;
    }
}
