/* Embosses a picture file with ko.dll and saves the result as PNG.  The
   picture is read and written through the Windows Imaging Component, which
   every Windows has: BMP, PNG, JPEG, GIF, TIFF in; PNG out.

       ko_sample photo.jpg embossed.png

   Build it with the CMakeLists.txt beside it (find_package(ko) from the
   unpacked release zip); ko.dll is copied beside the program. */
#define COBJMACROS
#include <initguid.h> /* the WIC GUIDs defined here */
#include <windows.h>
#include <wincodec.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "ko.h"

/* A picture in a 32-bit top-down DIB section selected into a memory DC:
   what every export takes as hdcDest or hdcSrc. */
typedef struct {
    HDC dc;
    /* Holds the pixel memory that `bits` points into, so deleting the section also ends the life
       of `bits`. */
    HBITMAP section;
    /* The bitmap the DC was created with; it goes back in before the DC is deleted, because GDI
       does not delete a bitmap that is still selected into a DC. */
    HGDIOBJ initial;
    unsigned char *bits; /* rows of width * 4 bytes: blue, green, red, 0 */
    UINT width, height;
} Picture;

/* Clears `picture` first, then fills it as it goes. On a 0 return the DC or the section may
   already exist and stays recorded there, so the caller still has to pass the picture to
   FreePicture. */
static int MakePicture(Picture *picture, UINT width, UINT height) {
    BITMAPINFO info;
    void *bits = NULL;
    memset(picture, 0, sizeof *picture);
    memset(&info, 0, sizeof info);
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = (LONG)width;
    /* With the first row first in memory, rows can be copied to and from WIC in order, without
       flipping. */
    info.bmiHeader.biHeight = -(LONG)height; /* top-down */
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    picture->dc = CreateCompatibleDC(NULL);
    picture->section = CreateDIBSection(picture->dc, &info, DIB_RGB_COLORS, &bits, NULL, 0);
    if (!picture->dc || !picture->section || !bits) return 0;
    picture->initial = SelectObject(picture->dc, picture->section);
    picture->bits = bits;
    picture->width = width;
    picture->height = height;
    return 1;
}

/* Accepts a finished picture, a half-made one or one that is all zeros, since each handle is
   checked before use. The final clearing makes a second call harmless: after a failed pixel copy
   ReadPicture frees the picture, and wmain frees it again. */
static void FreePicture(Picture *picture) {
    if (picture->dc) {
        if (picture->initial) SelectObject(picture->dc, picture->initial);
        DeleteDC(picture->dc);
    }
    if (picture->section) DeleteObject(picture->section);
    memset(picture, 0, sizeof *picture);
}

/* Reads any picture WIC decodes into `picture`; prints why not and returns 0. */
static int ReadPicture(IWICImagingFactory *factory, const wchar_t *path, Picture *picture) {
    IWICBitmapDecoder *decoder = NULL;
    IWICBitmapFrameDecode *frame = NULL;
    IWICFormatConverter *converter = NULL;
    UINT width = 0, height = 0, i;
    int ok = 0;
    HRESULT result = IWICImagingFactory_CreateDecoderFromFilename(factory, path, NULL, GENERIC_READ,
                                                                 WICDecodeMetadataCacheOnDemand, &decoder);
    /* Each step runs only if the ones before it succeeded, so `result` keeps the first failure for
       the message below. Only frame 0 is read, so an animation or multi-page file gives its first
       picture. */
    if (SUCCEEDED(result)) result = IWICBitmapDecoder_GetFrame(decoder, 0, &frame);
    if (SUCCEEDED(result)) result = IWICBitmapFrameDecode_GetSize(frame, &width, &height);
    /* The product is taken in 64 bits because 65536 x 65536 would wrap to 0 in 32. The limit also
       keeps the later UINT arithmetic in range: 8192 x 8192 is exactly 1 << 26 and passes, and its
       width * height * 4 is 268435456 bytes. */
    if (SUCCEEDED(result) && (width == 0 || height == 0 || (unsigned long long)width * height > (1u << 26))) {
        fprintf(stderr, "ko_sample: %ls is too large (%u x %u)\n", path, width, height);
        goto done;
    }
    if (SUCCEEDED(result)) result = IWICImagingFactory_CreateFormatConverter(factory, &converter);
    /* Whatever format the frame is stored in, the converter delivers blue, green, red and an
       unused byte, the layout of the DIB section. */
    if (SUCCEEDED(result))
        result = IWICFormatConverter_Initialize(converter, (IWICBitmapSource *)frame, &GUID_WICPixelFormat32bppBGR,
                                                WICBitmapDitherTypeNone, NULL, 0.0, WICBitmapPaletteTypeCustom);
    if (FAILED(result)) {
        fprintf(stderr, "ko_sample: cannot read %ls (0x%08lX)\n", path, (unsigned long)result);
        goto done;
    }
    if (!MakePicture(picture, width, height)) {
        fprintf(stderr, "ko_sample: no memory for a %u x %u picture\n", width, height);
        goto done;
    }
    /* Rows of 4-byte pixels are already DWORD-aligned, so the section has no padding and width * 4
       is its exact stride. */
    result = IWICFormatConverter_CopyPixels(converter, NULL, width * 4, width * height * 4, picture->bits);
    if (FAILED(result)) {
        fprintf(stderr, "ko_sample: cannot read %ls (0x%08lX)\n", path, (unsigned long)result);
        FreePicture(picture);
        goto done;
    }
    for (i = 0; i < width * height; ++i) picture->bits[i * 4 + 3] = 0; /* no channel there */
    ok = 1;
/* Success and failure both end here; the interface pointers start as NULL, so only those obtained
   are released. */
done:
    if (converter) IWICFormatConverter_Release(converter);
    if (frame) IWICBitmapFrameDecode_Release(frame);
    if (decoder) IWICBitmapDecoder_Release(decoder);
    return ok;
}

/* Writes `picture` as a 24-bit PNG; prints why not and returns 0. */
static int WritePicture(IWICImagingFactory *factory, const wchar_t *path, const Picture *picture) {
    IWICStream *stream = NULL;
    IWICBitmapEncoder *encoder = NULL;
    IWICBitmapFrameEncode *frame = NULL;
    /* A variable rather than the constant, because SetPixelFormat writes back the format the
       encoder will really use. */
    WICPixelFormatGUID format = GUID_WICPixelFormat24bppBGR;
    const UINT stride = picture->width * 3;
    unsigned char *rows = malloc((size_t)stride * picture->height);
    UINT i;
    int ok = 0;
    HRESULT result = rows ? S_OK : E_OUTOFMEMORY;
    /* GDI may batch drawing calls, so they must be finished before the section's memory is read
       directly. */
    GdiFlush();
    /* Packs 4-byte pixels into 3 by dropping the unused byte: pixel 2 moves from offset 8 to
       offset 6. Without the buffer the loop is skipped and E_OUTOFMEMORY carries through to the
       message. */
    for (i = 0; rows && i < picture->width * picture->height; ++i) memcpy(rows + i * 3, picture->bits + i * 4, 3);
    if (SUCCEEDED(result)) result = IWICImagingFactory_CreateStream(factory, &stream);
    if (SUCCEEDED(result)) result = IWICStream_InitializeFromFilename(stream, path, GENERIC_WRITE);
    if (SUCCEEDED(result)) result = IWICImagingFactory_CreateEncoder(factory, &GUID_ContainerFormatPng, NULL, &encoder);
    if (SUCCEEDED(result)) result = IWICBitmapEncoder_Initialize(encoder, (IStream *)stream, WICBitmapEncoderNoCache);
    if (SUCCEEDED(result)) result = IWICBitmapEncoder_CreateNewFrame(encoder, &frame, NULL);
    if (SUCCEEDED(result)) result = IWICBitmapFrameEncode_Initialize(frame, NULL);
    if (SUCCEEDED(result)) result = IWICBitmapFrameEncode_SetSize(frame, picture->width, picture->height);
    if (SUCCEEDED(result)) result = IWICBitmapFrameEncode_SetPixelFormat(frame, &format);
    /* A substituted format would misread the packed rows, so it counts as a failure. */
    if (SUCCEEDED(result) && !IsEqualGUID(&format, &GUID_WICPixelFormat24bppBGR)) result = E_FAIL;
    if (SUCCEEDED(result))
        result = IWICBitmapFrameEncode_WritePixels(frame, picture->height, stride, stride * picture->height, rows);
    /* The frame has to be committed before the encoder that contains it. */
    if (SUCCEEDED(result)) result = IWICBitmapFrameEncode_Commit(frame);
    if (SUCCEEDED(result)) result = IWICBitmapEncoder_Commit(encoder);
    if (FAILED(result))
        fprintf(stderr, "ko_sample: cannot write %ls (0x%08lX)\n", path, (unsigned long)result);
    else
        ok = 1;
    if (frame) IWICBitmapFrameEncode_Release(frame);
    if (encoder) IWICBitmapEncoder_Release(encoder);
    if (stream) IWICStream_Release(stream);
    free(rows);
    return ok;
}

/* Exit status is 2 for wrong usage, 0 once the PNG is written and 1 for any other failure. */
int wmain(int argc, wchar_t **argv) {
    IWICImagingFactory *factory = NULL;
    Picture source, result;
    int status = 1;
    /* Both pictures are zeroed before the first jump to `done`, where FreePicture looks at their
       handles. */
    memset(&source, 0, sizeof source);
    memset(&result, 0, sizeof result);
    if (argc != 3) {
        fprintf(stderr, "usage: ko_sample IN OUT.png\n");
        return 2;
    }
    CoInitializeEx(NULL, COINIT_MULTITHREADED);
    if (FAILED(CoCreateInstance(&CLSID_WICImagingFactory, NULL, CLSCTX_INPROC_SERVER, &IID_IWICImagingFactory,
                                (void **)&factory))) {
        fprintf(stderr, "ko_sample: the Windows Imaging Component is not available\n");
        goto done;
    }
    if (!ReadPicture(factory, argv[1], &source)) goto done;
    if (!MakePicture(&result, source.width, source.height)) {
        fprintf(stderr, "ko_sample: no memory for the result\n");
        goto done;
    }
    /* The whole source over the whole result: the ten blit parameters, then
       the effect's own (depth 1.0) and the reserved word. */
    if (koEmboss(result.dc, 0, 0, (int32_t)result.width, (int32_t)result.height, source.dc, 0, 0,
                 (int32_t)source.width, (int32_t)source.height, 1.0, 0) != 1) {
        fprintf(stderr, "ko_sample: koEmboss failed\n");
        goto done;
    }
    if (WritePicture(factory, argv[2], &result)) status = 0;
done:
    FreePicture(&result);
    FreePicture(&source);
    /* COM objects must be released before CoUninitialize shuts the library down for this thread. */
    if (factory) IWICImagingFactory_Release(factory);
    CoUninitialize();
    return status;
}
