/* The calls KoHelpers.bas makes to read and write picture files through
 * GDI+'s flat API (KoLoadPictureDC, KoSavePictureDC and what they call), in
 * the same order with the same arguments, as a C program: no VB runs here,
 * but this runs under Wine's GDI+, 64-bit and 32-bit.  Each function below
 * follows the VB one of its name line by line.
 *
 *   vb_pictures_calls load IN OUT.ppm ...      each picture as KoLoadPictureDC gives it
 *   vb_pictures_calls save IN OUT Q ...        IN loaded, then KoSavePictureDC(OUT, Q) for each
 *   vb_pictures_calls refusals DIR             the failures: each must give 0 and change no file
 * Many files a run, so that Wine starts once for them.
 */
#include <windows.h>
#include <gdiplus.h>
#include <stdio.h>
#include <string.h>
#include <wchar.h>

#define KO_OBJ_MEMDC 10
#define KO_PROPERTY_ORIENTATION 0x112
/* In a GDI+ pixel format, bits 8 to 15 hold the bits per pixel: 0x21808 has 0x18 there, which is
   24, and 0x30803 has 0x08, which is 8. */
#define KO_PIXEL_FORMAT_24BPP_RGB 0x21808
#define KO_PIXEL_FORMAT_8BPP_INDEXED 0x30803
#define KO_ENCODER_VALUE_LONG 4
#define KO_WHITE 0xFFFFFFFFu

/* Gives a memory DC with a 32-bit DIB section selected into it, or NULL with nothing left
   allocated. The caller owns both and hands them back through ko_free_dc, since DeleteDC alone
   would leave the bitmap behind. */
static HDC ko_new_dc(LONG width, LONG height) {
    BITMAPINFOHEADER header = {0};
    void *bits = NULL;
    /* A negative height would otherwise be taken by GDI as a request for a top-down bitmap, and a
       zero size has no pixels to hold. */
    if (width < 1 || height < 1) return NULL;
    header.biSize = sizeof header;
    header.biWidth = width;
    /* A positive height makes the rows bottom-up in memory; write_ppm asks for them the other way
       round when it reads them. */
    header.biHeight = height;
    header.biPlanes = 1;
    header.biBitCount = 32;
    header.biCompression = BI_RGB;
    HDC dc = CreateCompatibleDC(NULL);
    if (!dc) return NULL;
    HBITMAP dib = CreateDIBSection(dc, (BITMAPINFO *)&header, DIB_RGB_COLORS, &bits, NULL, 0);
    if (!dib) {
        DeleteDC(dc);
        return NULL;
    }
    SelectObject(dc, dib);
    return dc;
}

/* Frees what ko_new_dc made. NULL is accepted, so ko_load_picture_dc can call it even when no DC
   was created. */
static void ko_free_dc(HDC dc) {
    if (!dc) return;
    /* The bitmap's handle is kept nowhere else, so it has to be fetched before the DC goes. The DC
       is deleted first because GDI won't delete a bitmap that is still selected into one. */
    HGDIOBJ dib = GetCurrentObject(dc, OBJ_BITMAP);
    DeleteDC(dc);
    if (dib) DeleteObject(dib);
}

/* Starts GDI+ for a single load or save. Each success has to be matched by GdiplusShutdown with
   the same token, after the images and graphics made in between are released. */
static BOOL ko_start_gdiplus(ULONG_PTR *token) {
    GdiplusStartupInput startup = {0};
    startup.GdiplusVersion = 1;
    *token = 0;
    return GdiplusStartup(token, &startup, NULL) == Ok;
}

/* Turns or mirrors the image in place by its orientation property. An image without the property,
   or with a value outside 2 to 8, stays as it is, so there is no failure to report. */
static void ko_turn_upright(GpImage *image) {
    UINT size = 0;
    const UINT header = sizeof(void *) == 8 ? 24 : 16;  /* the VB's constants */
    if (GdipGetPropertyItemSize(image, KO_PROPERTY_ORIENTATION, &size) != Ok) return;
    /* The size counts the PropertyItem header as well as its data; the orientation is a 16-bit
       value, so two bytes must follow the header. */
    if (size < header + 2) return;
    BYTE *item = HeapAlloc(GetProcessHeap(), 0, size);
    if (!item) return;
    if (GdipGetPropertyItem(image, KO_PROPERTY_ORIENTATION, size, (PropertyItem *)item) == Ok) {
        /* Where the VB reads it: right after the header. */
        if ((BYTE *)((PropertyItem *)item)->value != item + header)
            fprintf(stderr, "the property's value is not after its header\n");
        /* The value is put together low byte first: bytes 6, 0 give 6, and turn[6] is 1, a
           rotation by 90 degrees without a flip. Entries 0 and 1 of the table are never used. */
        const int orientation = item[header] + 256 * item[header + 1];
        static const int turn[9] = {-1, -1, 4, 2, 6, 5, 1, 7, 3};
        if (orientation >= 2 && orientation <= 8) GdipImageRotateFlip(image, (RotateFlipType)turn[orientation]);
    }
    HeapFree(GetProcessHeap(), 0, item);
}

/* Decodes the file with GDI+, then copies the result into a DC from ko_new_dc, so the caller gets
   a 32-bit bitmap whatever the file's own format. On failure it returns NULL with width and height
   both 0; on success the caller frees the DC with ko_free_dc. */
static HDC ko_load_picture_dc(const wchar_t *file_name, LONG *width, LONG *height) {
    ULONG_PTR token;
    GpBitmap *image = NULL;
    HBITMAP bitmap_handle = NULL;
    UINT w = 0, h = 0;
    int copied = 0;
    *width = *height = 0;
    if (!*file_name) return NULL;
    if (!ko_start_gdiplus(&token)) return NULL;
    if (GdipCreateBitmapFromFile(file_name, &image) == Ok) {
        ko_turn_upright((GpImage *)image);
        /* The size is read after the turn, because a quarter turn swaps width and height. The
           single & makes both calls even when the first one fails. */
        if ((GdipGetImageWidth((GpImage *)image, &w) == Ok) & (GdipGetImageHeight((GpImage *)image, &h) == Ok)) {
            /* Transparent parts are blended onto white here. The HBITMAP is a plain GDI object, so
               it stays usable after the image is disposed of and GDI+ is shut down. */
            if (GdipCreateHBITMAPFromBitmap(image, &bitmap_handle, KO_WHITE) != Ok) bitmap_handle = NULL;
        }
        GdipDisposeImage((GpImage *)image);
    }
    GdiplusShutdown(token);
    if (!bitmap_handle) return NULL;
    HDC dc = ko_new_dc((LONG)w, (LONG)h);
    if (dc) {
        HDC picture_dc = CreateCompatibleDC(NULL);
        if (picture_dc) {
            HGDIOBJ previous = SelectObject(picture_dc, bitmap_handle);
            if (previous) {
                copied = BitBlt(dc, 0, 0, (int)w, (int)h, picture_dc, 0, 0, SRCCOPY);
                /* The bitmap must be out of picture_dc before DeleteObject below, and copied is
                   set only by the BitBlt, so a failure at any earlier step ends in the same
                   clean-up. */
                SelectObject(picture_dc, previous);
            }
            DeleteDC(picture_dc);
        }
    }
    DeleteObject(bitmap_handle);
    if (!copied) {
        ko_free_dc(dc);
        return NULL;
    }
    *width = (LONG)w;
    *height = (LONG)h;
    return dc;
}

/* Picks the encoder by the file name's extension, ignoring case; an unknown or absent extension
   gives FALSE and leaves the CLSID unset. */
static BOOL ko_encoder_of(const wchar_t *file_name, CLSID *encoder) {
    const wchar_t *dot = wcsrchr(file_name, L'.'), *slash = wcsrchr(file_name, L'\\');
    int last;
    /* A dot before the last backslash belongs to a folder: in "a.b\c" the name has no extension. */
    if (!dot || (slash && dot < slash)) return FALSE;
    if (!_wcsicmp(dot, L".bmp")) last = 0;
    else if (!_wcsicmp(dot, L".jpg") || !_wcsicmp(dot, L".jpeg")) last = 1;
    else if (!_wcsicmp(dot, L".gif")) last = 2;
    else if (!_wcsicmp(dot, L".tif") || !_wcsicmp(dot, L".tiff")) last = 5;
    else if (!_wcsicmp(dot, L".png")) last = 6;
    else return FALSE;
    static const CLSID base = {0x557CF400, 0x1A04, 0x11D3, {0x9A, 0x73, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};
    *encoder = base;
    /* The built-in encoders' CLSIDs differ only in the first field, so .gif gives 0x557CF400 + 2 =
       0x557CF402, the value ko_save_picture_dc compares with later. */
    encoder->Data1 += (DWORD)last;
    return TRUE;
}

/* Copies the DC's bitmap into a GDI+ image, encodes it to a temporary file beside the target and
   renames that over the target only once the encoding has succeeded. The DC and its bitmap remain
   the caller's. */
static BOOL ko_save_picture_dc(HDC hdc, const wchar_t *file_name, LONG quality) {
    ULONG_PTR token;
    GpBitmap *image = NULL;
    GpGraphics *graphics = NULL;
    HDC image_dc = NULL;
    BITMAP size;
    CLSID encoder;
    EncoderParameters parameters;
    LONG w, h, level;
    int copied = 0;
    BOOL saved = FALSE;
    wchar_t temporary[MAX_PATH + 16] = L"";
    if (!hdc) return FALSE;
    if (!ko_encoder_of(file_name, &encoder)) return FALSE;
    if (GetObjectType(hdc) != KO_OBJ_MEMDC) return FALSE;
    HGDIOBJ bitmap_handle = GetCurrentObject(hdc, OBJ_BITMAP);
    if (!bitmap_handle) return FALSE;
    if (GetObjectW(bitmap_handle, sizeof size, &size) == 0) return FALSE;
    w = size.bmWidth;
    h = size.bmHeight < 0 ? -size.bmHeight : size.bmHeight;
    /* A new memory DC starts with a 1 x 1 monochrome bitmap, so exactly that combination means no
       picture was ever selected. */
    if (w < 1 || h < 1 || (w == 1 && h == 1 && size.bmBitsPixel == 1)) return FALSE;
    if (!ko_start_gdiplus(&token)) return FALSE;
    /* With a NULL buffer GDI+ allocates the pixels itself. A 24-bit image has no alpha, so the
       DC's fourth byte can't reach the file. */
    if (GdipCreateBitmapFromScan0(w, h, 0, KO_PIXEL_FORMAT_24BPP_RGB, NULL, &image) == Ok) {
        if (GdipGetImageGraphicsContext((GpImage *)image, &graphics) == Ok) {
            if (GdipGetDC(graphics, &image_dc) == Ok) {
                copied = BitBlt(image_dc, 0, 0, w, h, hdc, 0, 0, SRCCOPY);
                GdipReleaseDC(graphics, image_dc);
            }
            GdipDeleteGraphics(graphics);
        }
        if (copied) {
            swprintf(temporary, sizeof temporary / sizeof temporary[0], L"%ls.ko-part", file_name);
            level = quality;
            /* Quality outside 1 to 100 becomes 90: 0 and 101 both do, while 1 and 100 are kept.
               Only the JPEG branch passes it on. */
            if (level < 1 || level > 100) level = 90;
            static const GUID quality_guid = {0x1D5BE4B5, 0xFA4A, 0x452D, {0x9C, 0xDD, 0x5D, 0xB3, 0x51, 0x05, 0xE7, 0xEB}};
            parameters.Count = 1;
            parameters.Parameter[0].Guid = quality_guid;
            parameters.Parameter[0].NumberOfValues = 1;
            parameters.Parameter[0].Type = KO_ENCODER_VALUE_LONG;
            /* The parameter holds a pointer to level, not a copy, so level has to stay alive and
               unchanged until the save returns. */
            parameters.Parameter[0].Value = &level;
            GpStatus status;
            GpBitmap *indexed = NULL;
            /* GIF from 8-bit indices in GDI+'s halftone palette: its
             * encoder is given no 24-bit pixels. */
            if (encoder.Data1 == 0x557CF402) {
                status = GdipCloneBitmapAreaI(0, 0, w, h, KO_PIXEL_FORMAT_8BPP_INDEXED, image, &indexed);
                if (status == Ok) {
                    status = GdipSaveImageToFile((GpImage *)indexed, temporary, &encoder, NULL);
                    GdipDisposeImage((GpImage *)indexed);
                }
            } else if (encoder.Data1 == 0x557CF401)
                status = GdipSaveImageToFile((GpImage *)image, temporary, &encoder, &parameters);
            else
                status = GdipSaveImageToFile((GpImage *)image, temporary, &encoder, NULL);
            saved = status == Ok;
        }
        GdipDisposeImage((GpImage *)image);
    }
    GdiplusShutdown(token);
    /* The temporary is in the target's own folder, so this is a rename within one volume and the
       old file stays whole until then. */
    if (saved) saved = MoveFileExW(temporary, file_name, MOVEFILE_REPLACE_EXISTING) != 0;
    /* Covers a failed encoding and a failed rename alike. The name is still empty if the copy
       never succeeded, and then there is nothing to delete. */
    if (!saved && temporary[0]) DeleteFileW(temporary);
    return saved;
}

/* The DC's pixels, top row first, as a binary PPM. */
static int write_ppm(HDC dc, LONG width, LONG height, const wchar_t *path) {
    /* The negative height asks GetDIBits for top-down rows, the order a PPM stores them in. */
    BITMAPINFOHEADER header = {sizeof header, width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    DWORD *pixels = HeapAlloc(GetProcessHeap(), 0, (SIZE_T)width * height * 4);
    HGDIOBJ bitmap = GetCurrentObject(dc, OBJ_BITMAP);
    if (!pixels || GetDIBits(dc, bitmap, 0, (UINT)height, pixels, (BITMAPINFO *)&header, DIB_RGB_COLORS) != height)
        return 0;
    /* Binary mode matters: in text mode each byte of value 10 would be written as 13, 10 and shift
       the pixels after it. */
    FILE *out = _wfopen(path, L"wb");
    if (!out) return 0;
    fprintf(out, "P6\n%ld %ld\n255\n", (long)width, (long)height);
    for (LONG i = 0; i < width * height; ++i) {
        /* A pixel is 0x00RRGGBB as a number, so 0x00112233 is written as the bytes 11, 22, 33 in
           hexadecimal. */
        const unsigned char rgb[3] = {(unsigned char)(pixels[i] >> 16), (unsigned char)(pixels[i] >> 8),
                                      (unsigned char)pixels[i]};
        fwrite(rgb, 1, 3, out);
    }
    fclose(out);
    HeapFree(GetProcessHeap(), 0, pixels);
    return 1;
}

/* Goes on after a fault, so one run reports them all, and returns 1 if there was any. It expects
   damaged.png to be in the folder already and writes kept.png itself. */
static int refusals(const wchar_t *folder) {
    wchar_t path[MAX_PATH], kept[MAX_PATH], missing[MAX_PATH], damaged[MAX_PATH];
    int faults = 0;
    LONG w, h;
    swprintf(missing, MAX_PATH, L"%ls\\missing.png", folder);
    swprintf(damaged, MAX_PATH, L"%ls\\damaged.png", folder);
    HDC dc = ko_load_picture_dc(missing, &w, &h);
    if (dc || w || h) printf("FAULT: a missing file gave a DC\n"), ++faults;
    dc = ko_load_picture_dc(damaged, &w, &h);
    if (dc || w || h) printf("FAULT: a damaged file gave a DC\n"), ++faults;
    dc = ko_load_picture_dc(L"", &w, &h);
    if (dc) printf("FAULT: an empty name gave a DC\n"), ++faults;

    HDC picture = ko_new_dc(8, 5);
    swprintf(kept, MAX_PATH, L"%ls\\kept.png", folder);
    /* An existing file the failures must leave as it was. */
    FILE *old = _wfopen(kept, L"wb");
    fputs("the old file", old);
    fclose(old);
    /* The extension is turned down in ko_encoder_of, before GDI+ is started or a temporary is
       named. */
    swprintf(path, MAX_PATH, L"%ls\\kept.xcf", folder);
    if (ko_save_picture_dc(picture, path, 90)) printf("FAULT: an unknown extension was saved\n"), ++faults;
    HDC bare = CreateCompatibleDC(NULL);
    if (ko_save_picture_dc(bare, kept, 90)) printf("FAULT: a DC without a bitmap was saved\n"), ++faults;
    DeleteDC(bare);
    if (ko_save_picture_dc(NULL, kept, 90)) printf("FAULT: no DC was saved\n"), ++faults;
    HDC screen = GetDC(NULL);
    if (ko_save_picture_dc(screen, kept, 90)) printf("FAULT: a window's DC was saved\n"), ++faults;
    ReleaseDC(NULL, screen);
    /* Here the extension is valid and the picture is copied, so the failure comes only when the
       encoder can't create its temporary file. */
    swprintf(path, MAX_PATH, L"%ls\\no-such-folder\\out.png", folder);
    if (ko_save_picture_dc(picture, path, 90)) printf("FAULT: a missing folder was written\n"), ++faults;
    char text[32] = "";
    old = _wfopen(kept, L"rb");
    fgets(text, sizeof text, old);
    fclose(old);
    if (strcmp(text, "the old file") != 0) printf("FAULT: a failed save changed the file\n"), ++faults;
    /* And a save that works replaces it whole, leaving no temporary. */
    if (!ko_save_picture_dc(picture, kept, 90)) printf("FAULT: a good save failed\n"), ++faults;
    /* The suffix has to match the one ko_save_picture_dc appends, or this check would look for a
       name that is never written. */
    swprintf(path, MAX_PATH, L"%ls.ko-part", kept);
    if (GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES) printf("FAULT: the temporary is left\n"), ++faults;
    ko_free_dc(picture);
    if (!faults) printf("refusals: each gave 0 and changed no file\n");
    return faults ? 1 : 0;
}

/* Returns 0 when everything worked, 1 when a picture or check failed and 2 for wrong arguments. */
int wmain(int argc, wchar_t **argv) {
    /* Files come in pairs after two leading arguments, so argc is even: one picture gives 4, two
       give 6. A picture that fails is counted and the rest are still tried. */
    if (argc >= 4 && argc % 2 == 0 && !wcscmp(argv[1], L"load")) {
        int failed = 0;
        for (int i = 2; i + 1 < argc; i += 2) {
            LONG w, h;
            HDC dc = ko_load_picture_dc(argv[i], &w, &h);
            if (!dc) {
                printf("FAULT: %ls: no DC\n", argv[i]);
                ++failed;
                continue;
            }
            if (!write_ppm(dc, w, h, argv[i + 1])) ++failed;
            ko_free_dc(dc);
        }
        return failed ? 1 : 0;
    }
    /* IN makes three leading arguments, so argc is odd here: 5 for one output, 7 for two. */
    if (argc >= 5 && (argc - 3) % 2 == 0 && !wcscmp(argv[1], L"save")) {
        LONG w, h;
        int failed = 0;
        HDC dc = ko_load_picture_dc(argv[2], &w, &h);
        if (!dc) return 1;
        /* Every output is saved from the same loaded DC. _wtol gives 0 for text that isn't a
           number, which the save then takes as quality 90. */
        for (int i = 3; i + 1 < argc; i += 2)
            if (!ko_save_picture_dc(dc, argv[i], _wtol(argv[i + 1]))) {
                printf("FAULT: KoSavePictureDC(%ls) failed\n", argv[i]);
                ++failed;
            }
        ko_free_dc(dc);
        return failed ? 1 : 0;
    }
    if (argc == 3 && !wcscmp(argv[1], L"refusals")) return refusals(argv[2]);
    fprintf(stderr, "usage: vb_pictures_calls load (IN OUT.ppm)... | save IN (OUT QUALITY)... | refusals DIR\n");
    return 2;
}
