// Embosses a picture with ko.dll and saves the result.
//
//   Windows:  csc KoSample.cs ..\..\bindings\dotnet\Ko.cs ..\..\bindings\dotnet\KoBitmap.cs
//             KoSample.exe photo.png embossed.png      (ko.dll of the process's bitness beside it)
//   Mono:     mcs -target:library -r:System.Drawing.dll -out:KoEffects.dll Ko.cs KoBitmap.cs
//             mcs -r:KoEffects.dll -r:System.Drawing.dll KoSample.cs
//             mono KoSample.exe photo.png embossed.png (KoEffects.dll.config beside KoEffects.dll)
using System;
using System.Drawing;
using System.Drawing.Imaging;
using System.IO;
using KoEffects;

static class KoSample
{
    static int Main(string[] args)
    {
        if (args.Length != 2)
        {
            Console.Error.WriteLine("usage: KoSample IN.png OUT.png");
            return 2;
        }
        try
        {
            using (var source = KoBitmap.FromFile(args[0]))
            using (var result = new KoBitmap(source.Width, source.Height))
            {
                int w = source.Width, h = source.Height;
                if (Ko.koEmboss(result.Hdc, 0, 0, w, h, source.Hdc, 0, 0, w, h, 1.0, 0) != 1)
                {
                    Console.Error.WriteLine("KoSample: koEmboss failed");
                    return 1;
                }
                result.Save(args[1], ImageFormat.Png);
            }
            return 0;
        }
        catch (ArgumentException problem)  // not a picture
        {
            Console.Error.WriteLine("KoSample: " + problem.Message);
            return 1;
        }
        catch (IOException problem)  // missing, unreadable or unwritable
        {
            Console.Error.WriteLine("KoSample: " + problem.Message);
            return 1;
        }
    }
}
