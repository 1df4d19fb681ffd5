#include "png_io.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <iterator>
#include <memory>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kotool {

namespace {

// Stores the message in the std::string handed to libpng at creation, then jumps to the setjmp in
// Decode or Encode. libpng requires that an error handler never returns, and the jump avoids
// throwing a C++ exception through C code.
[[noreturn]] void PngError(png_structp png, png_const_charp message) {
    auto *text = static_cast<std::string *>(png_get_error_ptr(png));
    *text = message;
    png_longjmp(png, 1);
}
// Replaces libpng's default handler, which would print warnings to standard error.
void PngWarning(png_structp, png_const_charp) {}

std::vector<uint8_t> ReadAll(const std::string &path) {
    if (path == "-") return std::vector<uint8_t>(std::istreambuf_iterator<char>(std::cin), {});
    std::unique_ptr<FILE, int (*)(FILE *)> file(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!file) throw Failure("cannot open " + path + ": " + std::strerror(errno));
    struct stat status;
    if (fstat(fileno(file.get()), &status) == 0 && S_ISDIR(status.st_mode))
        throw Failure("cannot open " + path + ": it is a folder, not a picture");
    std::vector<uint8_t> bytes;
    uint8_t chunk[65536];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file.get())) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
    if (std::ferror(file.get())) throw Failure("cannot read " + path + ": " + std::strerror(errno));
    return bytes;
}

// Position in the loaded file. It borrows the bytes, so they have to outlive the decoding.
struct Reader {
    const std::vector<uint8_t> *bytes;
    size_t offset = 0;
};
void ReadFromMemory(png_structp png, png_bytep out, png_size_t count) {
    auto *reader = static_cast<Reader *>(png_get_io_ptr(png));
    // png_error does not return, so the copy runs only when enough bytes remain. At offset 96 of a
    // 100-byte file, a request for 8 gives 104 > 100 and reports a truncated file.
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
    // Refused before memory is reserved for its rows.
    const std::string problem = PngSizeProblem(width, height, png_get_rowbytes(png, info), bytes.size());
    if (!problem.empty()) {
        png_destroy_read_struct(&png, &info, nullptr);
        return problem;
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
    // The length is tested first so that the signature check has its eight bytes.
    if (bytes.size() < 8 || png_sig_cmp(bytes.data(), 0, 8) != 0) throw Failure(name + " is not a PNG picture");
    Picture picture;
    std::vector<uint8_t> rgba;
    const std::string error = Decode(bytes, picture, rgba);
    if (!error.empty()) throw Failure(name + ": " + error);
    picture.pixels.resize(static_cast<size_t>(picture.width) * picture.height);
    for (size_t i = 0; i < picture.pixels.size(); ++i) {
        const uint8_t *p = &rgba[i * 4];
        // The alpha byte p[3] is dropped without blending. Bytes 12 34 56 FF (hexadecimal) become
        // 0x00123456.
        picture.pixels[i] = static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2];
    }
    return picture;
}

namespace {

void WriteToMemory(png_structp png, png_bytep data, png_size_t count) {
    auto *bytes = static_cast<std::vector<uint8_t> *>(png_get_io_ptr(png));
    bytes->insert(bytes->end(), data, data + count);
}
void FlushNothing(png_structp) {}

// The picture as PNG bytes; returns an empty string or what libpng reported.
std::string Encode(const Picture &picture, const std::vector<uint8_t> &rgb, std::vector<uint8_t> &out) {
    std::string error;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, PngError, PngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return "out of memory";
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return error.empty() ? "cannot encode the picture" : error;
    }
    png_set_write_fn(png, &out, WriteToMemory, FlushNothing);
    png_set_IHDR(png, info, static_cast<png_uint_32>(picture.width), static_cast<png_uint_32>(picture.height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < picture.height; ++y) {
        png_write_row(png, const_cast<png_bytep>(rgb.data()) + static_cast<size_t>(y) * picture.width * 3);
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return {};
}

// Writes all of `bytes` to the descriptor; an empty string or the cause.
std::string WriteAllTo(int descriptor, const std::vector<uint8_t> &bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote = write(descriptor, bytes.data() + done, bytes.size() - done);
        if (wrote < 0) {
            if (errno == EINTR) continue;
            return std::strerror(errno);
        }
        done += static_cast<size_t>(wrote);
    }
    return {};
}

// Writes through an existing name in place (a device, a FIFO, a file in a
// folder the user may not write), as cp does.
void WriteInPlace(const std::string &path, const std::vector<uint8_t> &bytes) {
    const int descriptor = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (descriptor < 0) throw Failure("cannot write " + path + ": " + std::strerror(errno));
    std::string error = WriteAllTo(descriptor, bytes);
    if (close(descriptor) != 0 && error.empty()) error = std::strerror(errno);
    if (!error.empty()) throw Failure("cannot write " + path + ": " + error);
}

}  // namespace

void WriteWholeFile(const std::string &path, const std::vector<uint8_t> &bytes) {
    if (path == "-") {
        const std::string error = WriteAllTo(STDOUT_FILENO, bytes);
        if (!error.empty()) throw Failure("standard output: " + error);
        return;
    }
    // A symbolic link is followed: its target receives the file.
    std::string target = path;
    struct stat status;
    if (lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode)) {
        if (char *resolved = realpath(path.c_str(), nullptr)) {
            target = resolved;
            std::free(resolved);
        }
    }
    const bool exists = stat(target.c_str(), &status) == 0;
    if (exists && S_ISDIR(status.st_mode)) throw Failure("cannot write " + path + ": it is a folder");
    // What is not a regular file (a device, a FIFO, a dangling link's
    // target-to-be) is written through, never replaced.
    if (!exists ? lstat(path.c_str(), &status) == 0 : !S_ISREG(status.st_mode)) return WriteInPlace(path, bytes);
    // A regular file is replaced whole: written beside it, then renamed, so a
    // failure leaves it as it was.  It keeps its mode; a new one gets the
    // mode a plain new file would.
    std::string temporary = target + ".partXXXXXX";
    const int descriptor = mkstemp(temporary.data());
    if (descriptor < 0) {
        // No file can be made beside it (a folder the user may not write):
        // an existing file the user may write is written in place.
        if (exists && (errno == EACCES || errno == EPERM)) return WriteInPlace(target, bytes);
        throw Failure("cannot write " + path + ": " + std::strerror(errno));
    }
    mode_t mode;
    if (exists) {
        mode = status.st_mode & 07777;
    } else {
        const mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    fchmod(descriptor, mode);
    std::string error = WriteAllTo(descriptor, bytes);
    if (close(descriptor) != 0 && error.empty()) error = std::strerror(errno);
    if (error.empty() && std::rename(temporary.c_str(), target.c_str()) != 0) error = std::strerror(errno);
    if (!error.empty()) {
        std::remove(temporary.c_str());
        throw Failure("cannot write " + path + ": " + error);
    }
}

void WritePng(const std::string &path, const Picture &picture) {
    std::vector<uint8_t> rgb(static_cast<size_t>(picture.width) * picture.height * 3);
    for (size_t i = 0; i < picture.pixels.size(); ++i) {
        rgb[i * 3] = static_cast<uint8_t>(picture.pixels[i] >> 16);
        rgb[i * 3 + 1] = static_cast<uint8_t>(picture.pixels[i] >> 8);
        rgb[i * 3 + 2] = static_cast<uint8_t>(picture.pixels[i]);
    }
    std::vector<uint8_t> png;
    const std::string error = Encode(picture, rgb, png);
    if (!error.empty()) throw Failure((path == "-" ? std::string("standard output") : "cannot write " + path) + ": " + error);
    WriteWholeFile(path, png);
}

}  // namespace kotool
