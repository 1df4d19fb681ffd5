// PNG through libpng: any colour type in, 8-bit RGB or RGBA out.
#include "codecs.h"

#include <png.h>

#include <cstring>
#include <string>

namespace kotool {

namespace {

// Must not return, as libpng cannot go on after an error. The message is copied out first because
// the jump leaves the frames it may live in, and it lands at the setjmp in Decode or Encode.
[[noreturn]] void PngError(png_structp png, png_const_charp message) {
    auto *text = static_cast<std::string *>(png_get_error_ptr(png));
    *text = message;
    png_longjmp(png, 1);
}
// Warnings are dropped and decoding carries on; without a handler libpng would use its own.
void PngWarning(png_structp, png_const_charp) {}

// A read position over bytes it does not own; the vector has to outlive the decoding.
struct Reader {
    const std::vector<uint8_t> *bytes;
    size_t offset = 0;
};
void ReadFromMemory(png_structp png, png_bytep out, png_size_t count) {
    auto *reader = static_cast<Reader *>(png_get_io_ptr(png));
    // All or nothing: at offset 8 of 10 bytes, a request for 4 fails (12 > 10). png_error does not
    // come back, so the copy below never runs past the end.
    if (reader->offset + count > reader->bytes->size()) png_error(png, "the file ends too early");
    std::memcpy(out, reader->bytes->data() + reader->offset, count);
    reader->offset += count;
}

// Decodes into `picture`; returns an empty string or what libpng reported.
// libpng reports errors by longjmp back to the setjmp below, so every object
// with a destructor is made before it: the jump must not skip one.
std::string Decode(const std::vector<uint8_t> &bytes, Picture &picture, std::vector<uint8_t> &rgba, bool &alpha) {
    std::string error;
    std::vector<png_bytep> rows;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &error, PngError, PngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        // Reached when either struct could not be made; libpng accepts a null png here.
        png_destroy_read_struct(&png, nullptr, nullptr);
        return "out of memory";
    }
    Reader reader{&bytes};
    // Zero on the first pass; an error in the libpng calls below comes back here with a nonzero
    // value, and the structs are released.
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
        // A plain return, not a jump, so the structs are released here too.
        png_destroy_read_struct(&png, &info, nullptr);
        return problem;
    }
    // Asked before the conversions below, while the colour type is still the file's own. A tRNS
    // chunk counts as alpha, so a palette picture with transparent entries keeps it.
    alpha = (png_get_color_type(png, info) & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png, info, PNG_INFO_tRNS);
    // Together these bring every colour type to four 8-bit samples: palette, low-depth grey and
    // tRNS expanded, 16 bits cut to 8, grey spread to RGB, and 0xFF added where there is no alpha.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    // Has to follow the conversions and come before the rows are read, so that libpng's row layout
    // matches the four bytes a pixel reserved below.
    png_read_update_info(png, info);
    rgba.assign(static_cast<size_t>(width) * height * 4, 0);
    rows.resize(height);
    // For a width of 3, row 2 starts at byte 2 * 3 * 4 = 24.
    for (png_uint_32 y = 0; y < height; ++y) rows[y] = rgba.data() + static_cast<size_t>(y) * width * 4;
    png_read_image(png, rows.data());
    png_destroy_read_struct(&png, &info, nullptr);
    picture.width = static_cast<int>(width);
    picture.height = static_cast<int>(height);
    return {};
}

}  // namespace

Picture DecodePng(const std::vector<uint8_t> &bytes) {
    // The length is tested first, so the signature check has its 8 bytes.
    if (bytes.size() < 8 || png_sig_cmp(bytes.data(), 0, 8) != 0) throw Failure("not a PNG picture");
    Picture picture;
    std::vector<uint8_t> rgba;
    bool alpha = false;
    const std::string error = Decode(bytes, picture, rgba, alpha);
    if (!error.empty()) throw Failure(error);
    picture.pixels.resize(static_cast<size_t>(picture.width) * picture.height);
    // Left empty for a picture without alpha, which EncodePng takes as the sign to write RGB.
    if (alpha) picture.alpha.resize(picture.pixels.size());
    for (size_t i = 0; i < picture.pixels.size(); ++i) {
        const uint8_t *p = &rgba[i * 4];
        // Packed as 0x00RRGGBB: bytes 0x12, 0x34, 0x56 become 0x123456.
        picture.pixels[i] = static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2];
        if (alpha) picture.alpha[i] = p[3];
    }
    return picture;
}

namespace {

void WriteToMemory(png_structp png, png_bytep data, png_size_t count) {
    auto *bytes = static_cast<std::vector<uint8_t> *>(png_get_io_ptr(png));
    bytes->insert(bytes->end(), data, data + count);
}
// Nothing to flush, as the bytes go straight into the vector.
void FlushNothing(png_structp) {}

// The picture as PNG bytes; returns an empty string or what libpng reported.
std::string Encode(const Picture &picture, const std::vector<uint8_t> &samples, int channels, std::vector<uint8_t> &out) {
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
                 channels == 4 ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < picture.height; ++y) {
        png_write_row(png, const_cast<png_bytep>(samples.data()) + static_cast<size_t>(y) * picture.width * channels);
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return {};
}

}  // namespace

std::vector<uint8_t> EncodePng(const Picture &picture) {
    const int channels = picture.alpha.empty() ? 3 : 4;
    std::vector<uint8_t> samples(picture.pixels.size() * channels);
    for (size_t i = 0; i < picture.pixels.size(); ++i) {
        uint8_t *out = &samples[i * channels];
        // The cast keeps the low 8 bits, so anything above the red byte is dropped.
        out[0] = static_cast<uint8_t>(picture.pixels[i] >> 16);
        out[1] = static_cast<uint8_t>(picture.pixels[i] >> 8);
        out[2] = static_cast<uint8_t>(picture.pixels[i]);
        if (channels == 4) out[3] = picture.alpha[i];
    }
    std::vector<uint8_t> png;
    const std::string error = Encode(picture, samples, channels, png);
    if (!error.empty()) throw Failure(error);
    return png;
}

}  // namespace kotool
