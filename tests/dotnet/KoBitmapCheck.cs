// KoBitmap's own promises, which the sample's pixels do not show: the
// Bitmap it gives is opaque, and Dispose gives back every object of the
// device layer it made.  Prints "live BEFORE AFTER" and "transparent N".
using System;
using System.Drawing;
using System.Runtime.InteropServices;
using KoEffects;

static class KoBitmapCheck
{
    // The device layer's count of its live objects (gdi32.dll is mapped to it).
    [DllImport("gdi32.dll")] static extern int KoDeviceLiveObjects();

    static int Main(string[] args)
    {
        int before = KoDeviceLiveObjects(), transparent = 0;
        for (int round = 0; round < 3; ++round)
        {
            using (var source = KoBitmap.FromFile(args[0]))
            using (var result = new KoBitmap(source.Width, source.Height))
            {
                int w = source.Width, h = source.Height;
                Ko.koInvert(result.Hdc, 0, 0, w, h, source.Hdc, 0, 0, w, h, 0);
                using (Bitmap shown = result.ToBitmap())
                {
                    for (int y = 0; y < h; ++y)
                        for (int x = 0; x < w; ++x)
                            if (shown.GetPixel(x, y).A != 255) ++transparent;
                }
            }
        }
        Console.WriteLine("live " + before + " " + KoDeviceLiveObjects());
        Console.WriteLine("transparent " + transparent);
        return 0;
    }
}
