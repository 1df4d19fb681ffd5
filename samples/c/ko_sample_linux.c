/* Embosses a PNG with libko on Linux and saves the result as PNG: the
   picture is read and written with libpng (Debian's libpng-dev) into a
   32-bit DIB section of the device layer's memory DC, which every export
   takes as hdcDest or hdcSrc, as on Windows.

       ko_sample photo.png embossed.png

   Build it with the CMakeLists.txt beside it, against the installed .deb or
   the unpacked tarball (-DCMAKE_PREFIX_PATH=DIR), or by hand:
       cc ko_sample_linux.c $(pkg-config --cflags --libs ko libpng) -o ko_sample */
#include <png.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "ko.h"

/* A picture in a 32-bit top-down DIB section selected into a memory DC. */
typedef struct {
    HDC dc;
    HBITMAP section;
    HGDIOBJ initial;
    unsigned char *bits; /* rows of width * 4 bytes: blue, green, red, 0 */
    unsigned width, height;
} Picture;

static int MakePicture(Picture *picture, unsigned width, unsigned height) {
    BITMAPINFO info;
    void *bits = NULL;
    memset(picture, 0, sizeof *picture);
    memset(&info, 0, sizeof info);
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = (LONG)width;
    info.bmiHeader.biHeight = -(LONG)height; /* top-down */
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    picture->dc = CreateCompatibleDC(NULL);
    if (!picture->dc) return 0;
    picture->section = CreateDIBSection(picture->dc, &info, DIB_RGB_COLORS, &bits, NULL, 0);
    if (!picture->section) {
        DeleteDC(picture->dc);
        picture->dc = NULL;
        return 0;
    }
    picture->initial = SelectObject(picture->dc, picture->section);
    picture->bits = bits;
    picture->width = width;
    picture->height = height;
    return 1;
}

static void FreePicture(Picture *picture) {
    if (!picture->dc) return;
    SelectObject(picture->dc, picture->initial);
    DeleteObject(picture->section);
    DeleteDC(picture->dc);
    picture->dc = NULL;
}

/* The PNG's pixels into a new picture, in the DIB's byte order (BGRX). */
static int ReadPng(const char *path, Picture *picture) {
    png_image image;
    memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path)) {
        fprintf(stderr, "ko_sample: %s: %s\n", path, image.message);
        return 0;
    }
    image.format = PNG_FORMAT_BGRA;
    if (!MakePicture(picture, image.width, image.height)) {
        fprintf(stderr, "ko_sample: %s: no memory for %u x %u pixels\n", path, image.width, image.height);
        png_image_free(&image);
        return 0;
    }
    /* Over white, as a viewer shows a transparent picture; the fourth
       byte is then no alpha. */
    png_color white = {255, 255, 255};
    if (!png_image_finish_read(&image, &white, picture->bits, 0, NULL)) {
        fprintf(stderr, "ko_sample: %s: %s\n", path, image.message);
        FreePicture(picture);
        return 0;
    }
    return 1;
}

static int WritePng(const char *path, const Picture *picture) {
    png_image image;
    memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = picture->width;
    image.height = picture->height;
    image.format = PNG_FORMAT_BGRA;
    /* Opaque: the effects leave the fourth byte as they found it. */
    for (size_t i = 0; i < (size_t)picture->width * picture->height; ++i) picture->bits[i * 4 + 3] = 255;
    if (!png_image_write_to_file(&image, path, 0, picture->bits, 0, NULL)) {
        fprintf(stderr, "ko_sample: cannot write %s: %s\n", path, image.message);
        return 0;
    }
    return 1;
}

int main(int argc, char **argv) {
    Picture source, result;
    if (argc != 3) {
        fprintf(stderr, "usage: ko_sample IN.png OUT.png\n");
        return 2;
    }
    if (!ReadPng(argv[1], &source)) return 1;
    if (!MakePicture(&result, source.width, source.height)) {
        fprintf(stderr, "ko_sample: no memory for the result\n");
        FreePicture(&source);
        return 1;
    }
    const int w = (int)source.width, h = (int)source.height;
    int ok = koEmboss(result.dc, 0, 0, w, h, source.dc, 0, 0, w, h, 1.0, 0) == 1;
    if (!ok) fprintf(stderr, "ko_sample: koEmboss failed\n");
    ok = ok && WritePng(argv[2], &result);
    FreePicture(&result);
    FreePicture(&source);
    return ok ? 0 : 1;
}
