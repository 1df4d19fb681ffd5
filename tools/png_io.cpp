#include "png_io.h"

#include <png.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <iterator>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace kotool {

namespace {

[[noreturn]] void PngError(png_structp png, png_const_charp message) {
    auto *text = static_cast<std::string *>(png_get_error_ptr(png));
    *text = message;
    png_longjmp(png, 1);
}
void PngWarning(png_structp, png_const_charp) {}

std::vector<uint8_t> ReadAll(const std::string &path) {
    if (path == "-") return std::vector<uint8_t>(std::istreambuf_iterator<char>(std::cin), {});
    std::unique_ptr<FILE, int (*)(FILE *)> file(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!file) throw Failure("cannot open " + path + ": " + std::strerror(errno));
    std::vector<uint8_t> bytes;
    uint8_t chunk[65536];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file.get())) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
    return bytes;
}

struct Reader {
    const std::vector<uint8_t> *bytes;
    size_t offset = 0;
};
void ReadFromMemory(png_structp png, png_bytep out, png_size_t count) {
    auto *reader = static_cast<Reader *>(png_get_io_ptr(png));
    if (reader->offset + count > reader->bytes->size()) png_error(png, "the file ends too early");
    std::memcpy(out, reader->bytes->data() + reader->offset, count);
    reader->offset += count;
}

// Decodes into `picture`; returns an empty string or what libpng reported.
// libpng reports errors by longjmp back to the setjmp below, so every object
// with a destructor is made before it: the jump must not skip one.
std::string Decode(const std::vector<uint8_t> &bytes, Picture &picture, std::vector<uint8_t> &rgba) {
    std::string error;
    std::vector<png_bytep> rows;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &error, PngError, PngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return "out of memory";
    }
    Reader reader{&bytes};
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return error.empty() ? "not a PNG picture" : error;
    }
    png_set_read_fn(png, &reader, ReadFromMemory);
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info), height = png_get_image_height(png, info);
    if (static_cast<int64_t>(width) * height > kMostPixels) {
        png_destroy_read_struct(&png, &info, nullptr);
        return "the picture is too large (" + std::to_string(width) + " x " + std::to_string(height) + ")";
    }
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    rgba.assign(static_cast<size_t>(width) * height * 4, 0);
    rows.resize(height);
    for (png_uint_32 y = 0; y < height; ++y) rows[y] = rgba.data() + static_cast<size_t>(y) * width * 4;
    png_read_image(png, rows.data());
    png_destroy_read_struct(&png, &info, nullptr);
    picture.width = static_cast<int>(width);
    picture.height = static_cast<int>(height);
    return {};
}

}  // namespace

Picture ReadPng(const std::string &path) {
    const std::vector<uint8_t> bytes = ReadAll(path);
    const std::string name = path == "-" ? "standard input" : path;
    if (bytes.size() < 8 || png_sig_cmp(bytes.data(), 0, 8) != 0) throw Failure(name + " is not a PNG picture");
    Picture picture;
    std::vector<uint8_t> rgba;
    const std::string error = Decode(bytes, picture, rgba);
    if (!error.empty()) throw Failure(name + ": " + error);
    picture.pixels.resize(static_cast<size_t>(picture.width) * picture.height);
    for (size_t i = 0; i < picture.pixels.size(); ++i) {
        const uint8_t *p = &rgba[i * 4];
        picture.pixels[i] = static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2];
    }
    return picture;
}

namespace {

std::string Encode(FILE *file, const Picture &picture, std::vector<uint8_t> &rgb) {
    std::string error;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, PngError, PngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return "out of memory";
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return error.empty() ? "cannot write the picture" : error;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(picture.width), static_cast<png_uint_32>(picture.height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < picture.height; ++y) {
        png_write_row(png, rgb.data() + static_cast<size_t>(y) * picture.width * 3);
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return {};
}

}  // namespace

void WritePng(const std::string &path, const Picture &picture) {
    std::vector<uint8_t> rgb(static_cast<size_t>(picture.width) * picture.height * 3);
    for (size_t i = 0; i < picture.pixels.size(); ++i) {
        rgb[i * 3] = static_cast<uint8_t>(picture.pixels[i] >> 16);
        rgb[i * 3 + 1] = static_cast<uint8_t>(picture.pixels[i] >> 8);
        rgb[i * 3 + 2] = static_cast<uint8_t>(picture.pixels[i]);
    }
    if (path == "-") {
        const std::string error = Encode(stdout, picture, rgb);
        std::fflush(stdout);
        if (!error.empty()) throw Failure("standard output: " + error);
        return;
    }
    std::string temporary = path + ".partXXXXXX";
    const int descriptor = mkstemp(temporary.data());
    if (descriptor < 0) throw Failure("cannot write " + path + ": " + std::strerror(errno));
    const mode_t mask = umask(0);  // the mode a plain new file would get
    umask(mask);
    fchmod(descriptor, 0666 & ~mask);
    FILE *file = fdopen(descriptor, "wb");
    std::string error = file ? Encode(file, picture, rgb) : std::string("cannot write");
    if (file && std::fclose(file) != 0 && error.empty()) error = std::strerror(errno);
    if (!file) close(descriptor);
    if (error.empty() && std::rename(temporary.c_str(), path.c_str()) != 0) error = std::strerror(errno);
    if (!error.empty()) {
        std::remove(temporary.c_str());
        throw Failure("cannot write " + path + ": " + error);
    }
}

}  // namespace kotool
