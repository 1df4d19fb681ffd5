// ko.dll: a System.Drawing.Bitmap as a device context that any export of Ko
// draws on, and back.  Compile it with Ko.cs (into KoEffects.dll, beside
// KoEffects.dll.config under Mono on Linux).
using System;
using System.Drawing;
using System.Drawing.Imaging;
using System.IO;
using System.Runtime.InteropServices;

namespace KoEffects
{
    /// <summary>A picture held in a 32-bit DIB section selected into a memory device
    /// context: pass <see cref="Hdc"/> as hdcDest or hdcSrc of any export, then take
    /// the result with <see cref="ToBitmap"/>. Dispose releases the context and the
    /// section.</summary>
    public sealed class KoBitmap : IDisposable
    {
        IntPtr dc, section, initial, bits;

        /// <summary>A blank (black) picture of the given size.</summary>
        public KoBitmap(int width, int height)
        {
            if (width <= 0 || height <= 0) throw new ArgumentOutOfRangeException("width", "the size must be positive");
            Width = width;
            Height = height;
            var header = new BitmapInfoHeader
            {
                size = Marshal.SizeOf(typeof(BitmapInfoHeader)),
                width = width,
                height = -height,  // top-down: row 0 is the top of the picture
                planes = 1,
                bitCount = 32,
            };
            dc = Gdi.CreateCompatibleDC(IntPtr.Zero);
            section = Gdi.CreateDIBSection(dc, ref header, 0, out bits, IntPtr.Zero, 0);
            if (dc == IntPtr.Zero || section == IntPtr.Zero || bits == IntPtr.Zero)
            {
                Dispose();
                throw new OutOfMemoryException("no device context or DIB section for a " + width + " x " + height + " picture");
            }
            initial = Gdi.SelectObject(dc, section);
        }

        /// <summary>A copy of <paramref name="picture"/>, its colours only (no transparency).</summary>
        public KoBitmap(Bitmap picture) : this(SizeOf(picture).Width, SizeOf(picture).Height)
        {
            var area = new Rectangle(0, 0, Width, Height);
            BitmapData data;
            try
            {
                data = picture.LockBits(area, ImageLockMode.ReadOnly, PixelFormat.Format32bppArgb);
            }
            catch
            {
                Dispose();
                throw;
            }
            try
            {
                var row = new byte[Width * 4];
                for (int y = 0; y < Height; ++y)
                {
                    Marshal.Copy(IntPtr.Add(data.Scan0, y * data.Stride), row, 0, row.Length);
                    for (int i = 3; i < row.Length; i += 4) row[i] = 0;  // as a picture of a window holds it
                    Marshal.Copy(row, 0, IntPtr.Add(bits, y * Width * 4), row.Length);
                }
            }
            finally
            {
                picture.UnlockBits(data);
            }
        }

        static Size SizeOf(Bitmap picture)
        {
            if (picture == null) throw new ArgumentNullException("picture");
            return picture.Size;
        }

        /// <summary>A picture file, as System.Drawing reads it (BMP, PNG, JPEG, GIF, TIFF).</summary>
        /// <exception cref="ArgumentException">The name is empty, or the file is no picture System.Drawing
        /// reads; the message names the file.</exception>
        /// <exception cref="IOException">The file cannot be opened (FileNotFoundException when it does not
        /// exist); the message names the file.</exception>
        public static KoBitmap FromFile(string fileName)
        {
            if (string.IsNullOrEmpty(fileName)) throw new ArgumentException("no file name given");
            if (Directory.Exists(fileName)) throw new IOException(fileName + " is a folder, not a picture");
            if (!File.Exists(fileName)) throw new FileNotFoundException("no such file: " + fileName, fileName);
            Bitmap picture;
            try
            {
                // Opened here first, so that a file that cannot be read says so,
                // rather than System.Drawing's "parameter is not valid".
                using (File.OpenRead(fileName)) { }
                picture = new Bitmap(fileName);
            }
            catch (IOException problem)
            {
                throw new IOException("cannot read " + fileName + ": " + problem.Message, problem);
            }
            catch (UnauthorizedAccessException problem)
            {
                throw new IOException("cannot read " + fileName + ": " + problem.Message, problem);
            }
            catch (Exception problem)
            {
                // System.Drawing answers ArgumentException (or OutOfMemoryException) for a file it cannot decode.
                throw new ArgumentException(fileName + " is not a picture System.Drawing reads", problem);
            }
            using (picture) return new KoBitmap(picture);
        }

        /// <summary>Writes the picture to a file in the given format.</summary>
        /// <exception cref="IOException">The file cannot be written; the message names it.</exception>
        public void Save(string fileName, ImageFormat format)
        {
            if (string.IsNullOrEmpty(fileName)) throw new ArgumentException("no file name given");
            using (Bitmap picture = ToBitmap())
            {
                try
                {
                    picture.Save(fileName, format);
                }
                catch (Exception problem)
                {
                    throw new IOException("cannot write " + fileName + ": " + problem.Message, problem);
                }
            }
        }

        /// <summary>The device context to pass to the exports.</summary>
        public IntPtr Hdc
        {
            get
            {
                if (dc == IntPtr.Zero) throw new ObjectDisposedException("KoBitmap");
                return dc;
            }
        }

        public int Width { get; private set; }
        public int Height { get; private set; }

        /// <summary>The picture as it is now, as a new opaque 32-bit Bitmap.</summary>
        public Bitmap ToBitmap()
        {
            if (dc == IntPtr.Zero) throw new ObjectDisposedException("KoBitmap");
            Gdi.GdiFlush();
            var picture = new Bitmap(Width, Height, PixelFormat.Format32bppArgb);
            BitmapData data = picture.LockBits(new Rectangle(0, 0, Width, Height), ImageLockMode.WriteOnly,
                                               PixelFormat.Format32bppArgb);
            try
            {
                var row = new byte[Width * 4];
                for (int y = 0; y < Height; ++y)
                {
                    Marshal.Copy(IntPtr.Add(bits, y * Width * 4), row, 0, row.Length);
                    for (int i = 3; i < row.Length; i += 4) row[i] = 255;
                    Marshal.Copy(row, 0, IntPtr.Add(data.Scan0, y * data.Stride), row.Length);
                }
            }
            finally
            {
                picture.UnlockBits(data);
            }
            return picture;
        }

        public void Dispose()
        {
            if (dc != IntPtr.Zero)
            {
                if (initial != IntPtr.Zero) Gdi.SelectObject(dc, initial);
                Gdi.DeleteDC(dc);
            }
            if (section != IntPtr.Zero) Gdi.DeleteObject(section);
            dc = section = initial = bits = IntPtr.Zero;
            GC.SuppressFinalize(this);
        }

        ~KoBitmap()
        {
            Dispose();
        }

        [StructLayout(LayoutKind.Sequential)]
        struct BitmapInfoHeader
        {
            public int size;
            public int width;
            public int height;
            public short planes;
            public short bitCount;
            public int compression;
            public int sizeImage;
            public int xPelsPerMeter;
            public int yPelsPerMeter;
            public int clrUsed;
            public int clrImportant;
        }

        // The few GDI calls the picture needs.
        static class Gdi
        {
            [DllImport("gdi32.dll")]
            public static extern IntPtr CreateCompatibleDC(IntPtr hdc);
            [DllImport("gdi32.dll")]
            public static extern IntPtr CreateDIBSection(IntPtr hdc, ref BitmapInfoHeader header, uint usage,
                                                         out IntPtr bits, IntPtr section, uint offset);
            [DllImport("gdi32.dll")]
            public static extern IntPtr SelectObject(IntPtr hdc, IntPtr gdiObject);
            [DllImport("gdi32.dll")]
            public static extern int DeleteDC(IntPtr hdc);
            [DllImport("gdi32.dll")]
            public static extern int DeleteObject(IntPtr gdiObject);
            [DllImport("gdi32.dll")]
            public static extern int GdiFlush();
        }
    }
}
