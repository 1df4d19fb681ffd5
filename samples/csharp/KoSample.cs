// Embosses a picture with ko.dll and saves the result in the format of its
// extension (.png, .jpg, .bmp, .gif, .tif).
//
//   NuGet:    dotnet add package KoEffects (or nuget install KoEffects from a folder
//             feed holding KoEffects.VERSION.nupkg), then build this file against it.
//   Windows, from the unpacked zip's samples\csharp folder:
//             csc /r:System.Drawing.dll KoSample.cs ..\..\dotnet\Ko.cs ..\..\dotnet\KoBitmap.cs
//             KoSample.exe photo.png embossed.jpg      (..\..\x86\ko.dll or ..\..\x64\ko.dll,
//                                                       of the process's bitness, beside it)
//   Mono on Linux (with the .deb or tarball's libko.so.1 on the library path):
//             mcs -target:library -r:System.Drawing.dll -out:KoEffects.dll ../../dotnet/Ko.cs ../../dotnet/KoBitmap.cs
//             mcs -r:KoEffects.dll -r:System.Drawing.dll KoSample.cs
//             mono KoSample.exe photo.png embossed.png (../../dotnet/KoEffects.dll.config beside KoEffects.dll)
using System;
using System.Drawing;
using System.Drawing.Imaging;
using System.IO;
using KoEffects;

static class KoSample
{
    // The format a file's extension names; null for one it does not.
    static ImageFormat FormatOf(string fileName)
    {
        switch (Path.GetExtension(fileName).ToLowerInvariant())
        {
            case ".png": return ImageFormat.Png;
            case ".jpg": case ".jpeg": return ImageFormat.Jpeg;
            case ".bmp": return ImageFormat.Bmp;
            case ".gif": return ImageFormat.Gif;
            case ".tif": case ".tiff": return ImageFormat.Tiff;
            default: return null;
        }
    }

    static int Main(string[] args)
    {
        if (args.Length != 2)
        {
            Console.Error.WriteLine("usage: KoSample IN OUT (OUT's extension: .png, .jpg, .bmp, .gif or .tif)");
            return 2;
        }
        ImageFormat format = FormatOf(args[1]);
        if (format == null)
        {
            Console.Error.WriteLine("KoSample: cannot write " + args[1] + ": " + Path.GetExtension(args[1]) +
                                    " is not .png, .jpg, .bmp, .gif or .tif");
            return 1;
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
                result.Save(args[1], format);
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
