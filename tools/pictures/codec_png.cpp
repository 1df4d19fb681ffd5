// PNG.  Written with our own filtering and libdeflate, several times faster
// than zlib at the same size; read the same way when the file is plain
// 8-bit RGB or RGBA (what photographs and our own files are), and through
// libpng for everything else and for the messages of a damaged file.
#include "codecs.h"
#include "png_pieces.h"

#include <libdeflate.h>
#include <png.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kotool {

namespace {

// XMP's keyword in an iTXt chunk.
constexpr char kXmpKeyword[] = "XML:com.adobe.xmp";

[[noreturn]] void PngError(png_structp png, png_const_charp message) {
    auto *text = static_cast<std::string *>(png_get_error_ptr(png));
    *text = message;
    png_longjmp(png, 1);
}
void PngWarning(png_structp, png_const_charp) {}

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

// The file's stream where the bytes hold all but its image data: the bytes
// up to the split, the image data read from the file, the bytes after the
// empty IDAT chunk that stands in its place.
struct SplitReader {
    const std::vector<uint8_t> *bytes = nullptr;
    const LeftInFile *left = nullptr;
    int descriptor = -1;
    uint64_t offset = 0;  // in the file's stream
    // The image data a quarter of a MiB a read: libpng asks for each chunk's
    // header, data and check apart.
    std::vector<uint8_t> buffer;
    uint64_t bufferAt = 0;  // where in the image data the buffer begins
    size_t buffered = 0;
};
void ReadAroundTheFile(png_structp png, png_bytep out, png_size_t count) {
    auto *reader = static_cast<SplitReader *>(png_get_io_ptr(png));
    constexpr uint64_t kEmptyChunk = 12;
    const uint64_t split = reader->left->split, length = reader->left->length;
    while (count > 0) {
        const uint64_t at = reader->offset;
        size_t step;
        if (at < split) {
            step = static_cast<size_t>(std::min<uint64_t>(count, split - at));
            std::memcpy(out, reader->bytes->data() + at, step);
        } else if (at < split + length) {
            const uint64_t inData = at - split;
            if (inData < reader->bufferAt || inData >= reader->bufferAt + reader->buffered) {
                const size_t want = static_cast<size_t>(std::min<uint64_t>(reader->buffer.size(), length - inData));
                const ssize_t got =
                    pread(reader->descriptor, reader->buffer.data(), want, static_cast<off_t>(reader->left->offset + inData));
                if (got < 0 && errno == EINTR) continue;
                if (got <= 0) png_error(png, "the file ends too early");
                reader->bufferAt = inData;
                reader->buffered = static_cast<size_t>(got);
            }
            const size_t from = static_cast<size_t>(inData - reader->bufferAt);
            step = std::min(count, reader->buffered - from);
            std::memcpy(out, reader->buffer.data() + from, step);
        } else {
            const uint64_t from = at - length + kEmptyChunk;
            if (from + count > reader->bytes->size()) png_error(png, "the file ends too early");
            step = count;
            std::memcpy(out, reader->bytes->data() + from, step);
        }
        out += step;
        count -= step;
        reader->offset += step;
    }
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
    alpha = (png_get_color_type(png, info) & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png, info, PNG_INFO_tRNS);
    picture.reduced = png_get_bit_depth(png, info) > 8;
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
    png_charp profileName = nullptr;
    int compression = 0;
    png_bytep profile = nullptr;
    png_uint_32 profileLength = 0;
    if (png_get_iCCP(png, info, &profileName, &compression, &profile, &profileLength) && profile)
        picture.iccProfile.assign(profile, profile + profileLength);
    png_uint_32 exifLength = 0;
    png_bytep exif = nullptr;
    if (png_get_eXIf_1(png, info, &exifLength, &exif) && exif) picture.metadata.exif.assign(exif, exif + exifLength);
    png_textp texts = nullptr;
    int count = 0;
    png_get_text(png, info, &texts, &count);
    for (int i = 0; i < count; ++i)
        if (texts[i].compression == PNG_ITXT_COMPRESSION_NONE && texts[i].key &&
            std::strcmp(texts[i].key, kXmpKeyword) == 0 && texts[i].text)
            picture.metadata.xmp.assign(texts[i].text, texts[i].text + texts[i].itxt_length);
    png_destroy_read_struct(&png, &info, nullptr);
    picture.width = static_cast<int>(width);
    picture.height = static_cast<int>(height);
    return {};
}

uint32_t BigEndian(const uint8_t *p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// Undoes the row filters in place: row 0 of `rows` starts at data.
bool Unfilter(uint8_t *data, size_t height, size_t stride, int channels) {
    const uint8_t *previous = nullptr;
    for (size_t y = 0; y < height; ++y) {
        uint8_t *row = data + y * (stride + 1) + 1;
        const uint8_t filter = row[-1];
        const size_t c = static_cast<size_t>(channels);
        switch (filter) {
        case 0: break;
        case 1:
            for (size_t i = c; i < stride; ++i) row[i] = uint8_t(row[i] + row[i - c]);
            break;
        case 2:
            if (previous)
                for (size_t i = 0; i < stride; ++i) row[i] = uint8_t(row[i] + previous[i]);
            break;
        case 3:
            for (size_t i = 0; i < stride; ++i) {
                const int left = i >= c ? row[i - c] : 0, up = previous ? previous[i] : 0;
                row[i] = uint8_t(row[i] + ((left + up) >> 1));
            }
            break;
        case 4:
            for (size_t i = 0; i < stride; ++i) {
                const int left = i >= c ? row[i - c] : 0, up = previous ? previous[i] : 0;
                const int corner = previous && i >= c ? previous[i - c] : 0;
                row[i] = uint8_t(row[i] + PaethPredictor(left, up, corner));
            }
            break;
        default: return false;
        }
        previous = row;
    }
    return true;
}

struct Decompressor {
    libdeflate_decompressor *d = libdeflate_alloc_decompressor();
    ~Decompressor() {
        if (d) libdeflate_free_decompressor(d);
    }
};

// An eXIf chunk's EXIF block, or an uncompressed iTXt chunk's XMP packet
// (keyword, NUL, compression flag 0, method, language NUL, translated
// keyword NUL, text).
void KeepChunk(const std::string &kind, const uint8_t *data, size_t length, Metadata &metadata) {
    if (kind == "eXIf") {
        if (metadata.exif.empty()) metadata.exif.assign(data, data + length);
        return;
    }
    if (length < sizeof kXmpKeyword + 2 || std::memcmp(data, kXmpKeyword, sizeof kXmpKeyword) != 0) return;
    size_t at = sizeof kXmpKeyword;
    if (data[at] != 0) return;  // compressed: not kept
    at += 2;
    for (int field = 0; field < 2; ++field) {
        const void *end = std::memchr(data + at, 0, length - at);
        if (!end) return;
        at = static_cast<size_t>(static_cast<const uint8_t *>(end) - data) + 1;
    }
    if (metadata.xmp.empty()) metadata.xmp.assign(data + at, data + length);
}

// An iCCP chunk's profile: a name, a NUL, the compression method (0) and
// the zlib stream, inflated into `profile`; false when it is damaged.
bool InflatedProfile(libdeflate_decompressor *inflater, const uint8_t *chunk, size_t length,
                     std::vector<uint8_t> &profile) {
    const uint8_t *end = static_cast<const uint8_t *>(std::memchr(chunk, 0, std::min<size_t>(length, 80)));
    if (!end || static_cast<size_t>(end - chunk) + 2 > length || end[1] != 0) return false;
    const uint8_t *stream = end + 2;
    const size_t streamLength = length - static_cast<size_t>(stream - chunk);
    // A profile is seldom more than a few hundred KiB; 64 MiB bounds a hostile one.
    for (size_t room = std::max<size_t>(streamLength * 4, 4096); room <= (size_t{64} << 20); room *= 4) {
        profile.resize(room);
        size_t made = 0;
        const libdeflate_result result =
            libdeflate_zlib_decompress(inflater, stream, streamLength, profile.data(), room, &made);
        if (result == LIBDEFLATE_SUCCESS) {
            profile.resize(made);
            return true;
        }
        if (result != LIBDEFLATE_INSUFFICIENT_SPACE) break;
    }
    profile.clear();
    return false;
}

// A plain 8-bit RGB or RGBA PNG, not interlaced, without a transparent
// colour; nothing for any other file (libpng reads it, or says what is
// wrong).  A size past the limit is refused here already.
std::optional<Picture> DecodePlain(const std::vector<uint8_t> &bytes) {
    size_t at = 8;
    uint32_t width = 0, height = 0;
    int channels = 0;
    std::vector<uint8_t> joined;
    const uint8_t *profileChunk = nullptr;
    size_t profileChunkLength = 0;
    Metadata metadata;
    const uint8_t *compressed = nullptr;
    size_t compressedSize = 0;
    int idats = 0;
    bool ended = false;
    while (!ended) {
        if (bytes.size() - at < 12) return std::nullopt;
        const uint32_t length = BigEndian(&bytes[at]);
        if (length > bytes.size() - at - 12) return std::nullopt;
        const uint8_t *type = &bytes[at + 4], *data = type + 4;
        if (libdeflate_crc32(0, type, length + 4) != BigEndian(data + length)) return std::nullopt;
        const std::string kind(reinterpret_cast<const char *>(type), 4);
        if (at == 8) {
            if (kind != "IHDR" || length != 13) return std::nullopt;
            width = BigEndian(data);
            height = BigEndian(data + 4);
            // 8 bits, RGB (2) or RGBA (6), deflate, adaptive filters, not interlaced.
            if (data[8] != 8 || (data[9] != 2 && data[9] != 6) || data[10] || data[11] || data[12]) return std::nullopt;
            channels = data[9] == 6 ? 4 : 3;
            const std::string problem = PngSizeProblem(width, height, uint64_t{width} * channels, bytes.size());
            if (!problem.empty()) throw Failure(problem);
        } else if (kind == "IDAT") {
            if (++idats == 1) {
                compressed = data;
                compressedSize = length;
            } else {
                if (idats == 2) joined.assign(compressed, compressed + compressedSize);
                joined.insert(joined.end(), data, data + length);
            }
        } else if (kind == "iCCP") {
            profileChunk = data;
            profileChunkLength = length;
        } else if (kind == "eXIf" || kind == "iTXt") {
            KeepChunk(kind, data, length, metadata);
        } else if (kind == "IEND") {
            ended = true;
        } else if (kind == "tRNS" || (kind != "PLTE" && (type[0] & 0x20) == 0)) {
            return std::nullopt;  // a transparent colour, or a critical chunk we don't know
        }
        at += 12 + length;
    }
    if (!idats) return std::nullopt;
    if (idats > 1) {
        compressed = joined.data();
        compressedSize = joined.size();
    }
    const size_t stride = size_t{width} * channels, size = (stride + 1) * height;
    Picture picture(static_cast<int>(width), static_cast<int>(height));
    // RGB rows (3 bytes a pixel and a filter byte) fit in the picture's own
    // 4-byte pixels: they are inflated into its far end and spread out from
    // the front, each row taken aside before its pixels are written, which
    // then never reach a row still to come.  RGBA rows are larger.
    std::unique_ptr<uint8_t[]> own;
    uint8_t *rows = nullptr;
    if (channels == 3) {
        rows = reinterpret_cast<uint8_t *>(picture.pixels.data()) + picture.pixels.size() * 4 - size;
    } else {
        own.reset(new uint8_t[size]);
        rows = own.get();
    }
    Decompressor inflater;
    if (!inflater.d) throw std::bad_alloc();
    size_t produced = 0;
    if (libdeflate_zlib_decompress(inflater.d, compressed, compressedSize, rows, size, &produced) !=
            LIBDEFLATE_SUCCESS ||
        produced != size || !Unfilter(rows, height, stride, channels))
        return std::nullopt;
    joined = {};
    if (channels == 4) picture.alpha.resize(picture.pixels.size());
    std::vector<uint8_t> row(stride);
    for (size_t y = 0; y < height; ++y) {
        std::memcpy(row.data(), rows + y * (stride + 1) + 1, stride);
        const uint8_t *p = row.data();
        uint32_t *out = picture.pixels.data() + y * width;
        for (size_t x = 0; x < width; ++x, p += channels)
            out[x] = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
        if (channels == 4) {
            uint8_t *alpha = picture.alpha.data() + y * width;
            for (size_t x = 0; x < width; ++x) alpha[x] = row[x * 4 + 3];
        }
    }
    if (profileChunk && !InflatedProfile(inflater.d, profileChunk, profileChunkLength, picture.iccProfile))
        return std::nullopt;  // libpng says what is wrong with it
    picture.metadata = std::move(metadata);
    return picture;
}

}  // namespace

Picture DecodePng(const std::vector<uint8_t> &bytes) {
    if (bytes.size() < 8 || png_sig_cmp(bytes.data(), 0, 8) != 0) throw Failure("not a PNG picture");
    // Row by row through libpng into the picture: faster than the whole
    // image data inflated first, and a buffer fewer.
    if (std::optional<RowSource> rows =
            PngRowSource(std::shared_ptr<const std::vector<uint8_t>>(&bytes, [](const std::vector<uint8_t> *) {}))) {
        Picture picture = std::move(rows->header);
        picture.pixels = PixelBuffer(picture.width, picture.height);
        if (rows->alpha) picture.alpha.resize(picture.pixels.size());
        rows->read(picture.pixels.data(), rows->alpha ? picture.alpha.data() : nullptr, picture.height);
        return picture;
    }
    if (std::optional<Picture> plain = DecodePlain(bytes)) return std::move(*plain);
    Picture picture;
    std::vector<uint8_t> rgba;
    bool alpha = false;
    const std::string error = Decode(bytes, picture, rgba, alpha);
    if (!error.empty()) throw Failure(error);
    picture.pixels = PixelBuffer(picture.width, picture.height);
    if (alpha) picture.alpha.resize(picture.pixels.size());
    for (size_t i = 0; i < picture.pixels.size(); ++i) {
        const uint8_t *p = &rgba[i * 4];
        picture.pixels[i] = static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2];
        if (alpha) picture.alpha[i] = p[3];
    }
    return picture;
}

namespace {

// The rows of a PNG as libpng gives them, a band at a time.  Every call
// into libpng has a setjmp of its own for the errors it jumps back with.
struct PngRows {
    std::shared_ptr<const std::vector<uint8_t>> bytes;
    Reader reader{nullptr};
    LeftInFile left;
    SplitReader splitReader;
    std::string error;
    png_structp png = nullptr;
    png_infop info = nullptr;
    size_t width = 0;
    bool alpha = false;
    std::vector<png_bytep> pointers;
    ~PngRows() {
        png_destroy_read_struct(&png, &info, nullptr);
        if (splitReader.descriptor >= 0) close(splitReader.descriptor);
    }
};

// Whether the file can be read row by row, its metadata known before its
// first row: one picture (no animation), no metadata after the image data.
bool ChunksAllowStreaming(const std::vector<uint8_t> &bytes) {
    bool imageData = false;
    for (size_t at = 8; bytes.size() - at >= 12;) {
        const uint32_t length = BigEndian(&bytes[at]);
        const std::string kind(reinterpret_cast<const char *>(&bytes[at + 4]), 4);
        if (kind == "acTL") return false;
        if (kind == "IDAT") imageData = true;
        else if (imageData && (kind == "eXIf" || kind == "iTXt" || kind == "iCCP")) return false;
        if (kind == "IEND" || length > bytes.size() - at - 12) break;
        at += 12 + length;
    }
    return true;
}

std::string OpenRows(PngRows &rows, Picture &header) {
    rows.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &rows.error, PngError, PngWarning);
    rows.info = rows.png ? png_create_info_struct(rows.png) : nullptr;
    if (!rows.info) return "out of memory";
    if (setjmp(png_jmpbuf(rows.png))) return rows.error.empty() ? "not a PNG picture" : rows.error;
    if (rows.left.length) png_set_read_fn(rows.png, &rows.splitReader, ReadAroundTheFile);
    else png_set_read_fn(rows.png, &rows.reader, ReadFromMemory);
    // The profile is read from its chunk as it stands (libpng drops one it
    // finds fault with, without a word).
    static constexpr png_byte kProfileChunk[5] = {'i', 'C', 'C', 'P', 0};
    png_set_keep_unknown_chunks(rows.png, PNG_HANDLE_CHUNK_NEVER, kProfileChunk, 1);
    png_read_info(rows.png, rows.info);
    if (png_get_interlace_type(rows.png, rows.info) != PNG_INTERLACE_NONE) return "interlaced";
    const png_uint_32 width = png_get_image_width(rows.png, rows.info), height = png_get_image_height(rows.png, rows.info);
    const uint64_t fileSize = rows.left.length ? rows.left.fileSize : rows.bytes->size();
    if (std::string problem = PngSizeProblem(width, height, png_get_rowbytes(rows.png, rows.info), fileSize);
        !problem.empty())
        return problem;
    rows.alpha = (png_get_color_type(rows.png, rows.info) & PNG_COLOR_MASK_ALPHA) != 0 ||
                 png_get_valid(rows.png, rows.info, PNG_INFO_tRNS);
    header.reduced = png_get_bit_depth(rows.png, rows.info) > 8;
    // Straight into our words: B, G, R and a fourth byte, 0 or the alpha.
    png_set_expand(rows.png);
    png_set_strip_16(rows.png);
    png_set_gray_to_rgb(rows.png);
    png_set_bgr(rows.png);
    if (!rows.alpha) png_set_filler(rows.png, 0, PNG_FILLER_AFTER);
    png_read_update_info(rows.png, rows.info);
    png_uint_32 exifLength = 0;
    png_bytep exif = nullptr;
    if (png_get_eXIf_1(rows.png, rows.info, &exifLength, &exif) && exif)
        header.metadata.exif.assign(exif, exif + exifLength);
    png_textp texts = nullptr;
    int count = 0;
    png_get_text(rows.png, rows.info, &texts, &count);
    for (int i = 0; i < count; ++i)
        if (texts[i].compression == PNG_ITXT_COMPRESSION_NONE && texts[i].key &&
            std::strcmp(texts[i].key, kXmpKeyword) == 0 && texts[i].text)
            header.metadata.xmp.assign(texts[i].text, texts[i].text + texts[i].itxt_length);
    header.width = static_cast<int>(width);
    header.height = static_cast<int>(height);
    rows.width = width;
    return {};
}

std::string ReadRows(PngRows &rows, uint32_t *words, int count) {
    if (setjmp(png_jmpbuf(rows.png))) return rows.error.empty() ? "a damaged PNG" : rows.error;
    for (int y = 0; y < count; ++y)
        png_read_row(rows.png, reinterpret_cast<png_bytep>(words + static_cast<size_t>(y) * rows.width), nullptr);
    return {};
}

}  // namespace

std::optional<RowSource> PngRowSource(std::shared_ptr<const std::vector<uint8_t>> bytes, const LeftInFile &left) {
    if (bytes->size() < 8 || png_sig_cmp(bytes->data(), 0, 8) != 0 || !ChunksAllowStreaming(*bytes)) return std::nullopt;
    auto rows = std::make_shared<PngRows>();
    rows->bytes = std::move(bytes);
    rows->reader.bytes = rows->bytes.get();
    rows->left = left;
    if (rows->left.length) {
        rows->splitReader.bytes = rows->bytes.get();
        rows->splitReader.left = &rows->left;
        rows->splitReader.buffer.resize(size_t{1} << 18);
        rows->splitReader.descriptor = open(rows->left.path.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat status{};
        if (rows->splitReader.descriptor < 0 || fstat(rows->splitReader.descriptor, &status) != 0 ||
            static_cast<uint64_t>(status.st_size) != rows->left.fileSize)
            throw Failure("the file changed while it was read");
    }
    RowSource source;
    // The profile as its chunk holds it; one that cannot be inflated is left
    // to the reader of whole files, which says what is wrong.
    const std::vector<uint8_t> &file = *rows->bytes;
    for (size_t at = 8; file.size() - at >= 12;) {
        const uint32_t length = BigEndian(&file[at]);
        if (length > file.size() - at - 12) break;
        if (std::memcmp(&file[at + 4], "iCCP", 4) == 0) {
            Decompressor inflater;
            if (!inflater.d) throw std::bad_alloc();
            if (!InflatedProfile(inflater.d, &file[at + 8], length, source.header.iccProfile)) return std::nullopt;
            break;
        }
        if (std::memcmp(&file[at + 4], "IDAT", 4) == 0) break;
        at += 12 + length;
    }
    if (const std::string error = OpenRows(*rows, source.header); !error.empty()) {
        if (error == "interlaced") return std::nullopt;
        throw Failure(error);
    }
    source.alpha = rows->alpha;
    source.read = [rows](uint32_t *words, uint8_t *alpha, int count) {
        if (const std::string error = ReadRows(*rows, words, count); !error.empty()) throw Failure(error);
        const size_t n = static_cast<size_t>(count) * rows->width;
        if (alpha)
            for (size_t i = 0; i < n; ++i) alpha[i] = static_cast<uint8_t>(words[i] >> 24);
        for (size_t i = 0; i < n; ++i) words[i] &= 0x00FFFFFF;
    };
    return source;
}

namespace {

void PutBigEndian(std::vector<uint8_t> &out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

void PutChunk(std::vector<uint8_t> &out, const char *type, const uint8_t *data, size_t length) {
    PutBigEndian(out, static_cast<uint32_t>(length));
    const size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    if (length) out.insert(out.end(), data, data + length);
    PutBigEndian(out, libdeflate_crc32(0, out.data() + start, length + 4));
}

}  // namespace

namespace {

// The PNG up to its image data: signature, header, colour profile, EXIF, XMP.
std::vector<uint8_t> Head(const Picture &picture, bool alpha) {
    static constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> png(kSignature, kSignature + 8);
    uint8_t header[13];
    for (int i = 0; i < 4; ++i) {
        header[i] = static_cast<uint8_t>(static_cast<uint32_t>(picture.width) >> (24 - 8 * i));
        header[4 + i] = static_cast<uint8_t>(static_cast<uint32_t>(picture.height) >> (24 - 8 * i));
    }
    header[8] = 8;
    header[9] = alpha ? 6 : 2;
    header[10] = header[11] = header[12] = 0;
    PutChunk(png, "IHDR", header, sizeof header);
    if (!picture.iccProfile.empty()) {
        std::unique_ptr<libdeflate_compressor, void (*)(libdeflate_compressor *)> deflater(
            libdeflate_alloc_compressor(4), libdeflate_free_compressor);
        if (!deflater) throw std::bad_alloc();
        std::vector<uint8_t> chunk{'I', 'C', 'C', ' ', 'p', 'r', 'o', 'f', 'i', 'l', 'e', 0, 0};
        const size_t room = libdeflate_zlib_compress_bound(deflater.get(), picture.iccProfile.size());
        chunk.resize(13 + room);
        const size_t made = libdeflate_zlib_compress(deflater.get(), picture.iccProfile.data(),
                                                     picture.iccProfile.size(), chunk.data() + 13, room);
        if (!made) throw Failure("cannot compress the colour profile");
        PutChunk(png, "iCCP", chunk.data(), 13 + made);
    }
    if (!picture.metadata.exif.empty()) PutChunk(png, "eXIf", picture.metadata.exif.data(), picture.metadata.exif.size());
    if (!picture.metadata.xmp.empty()) {
        std::vector<uint8_t> text(kXmpKeyword, kXmpKeyword + sizeof kXmpKeyword);
        text.insert(text.end(), {0, 0, 0, 0});  // not compressed; no language, no translated keyword
        text.insert(text.end(), picture.metadata.xmp.begin(), picture.metadata.xmp.end());
        PutChunk(png, "iTXt", text.data(), text.size());
    }
    return png;
}

// Image data of any length as IDAT chunks of at most 1 GiB (a chunk's
// length is below 2^31).
void PutImageData(std::vector<uint8_t> &out, const uint8_t *data, size_t length) {
    constexpr size_t kMostChunk = size_t{1} << 30;
    do {
        const size_t part = std::min(length, kMostChunk);
        PutChunk(out, "IDAT", data, part);
        data += part;
        length -= part;
    } while (length);
}

}  // namespace

std::vector<uint8_t> EncodePng(const Picture &picture, int threads) {
    const bool alpha = !picture.alpha.empty();
    std::vector<uint8_t> png = Head(picture, alpha);
    PngStream stream(picture.width, alpha, threads ? threads : AvailableCores(),
                     [&](const uint8_t *data, size_t length) { PutImageData(png, data, length); });
    stream.AllRows(picture.pixels.data(), alpha ? picture.alpha.data() : nullptr, picture.height);
    stream.Finish();
    PutChunk(png, "IEND", nullptr, 0);
    return png;
}

namespace {

// An IDAT chunk of the data, written straight from where it is.
void WriteImageData(OutputFile &file, const uint8_t *data, size_t length) {
    uint8_t head[8], tail[4];
    const uint32_t crc = libdeflate_crc32(libdeflate_crc32(0, "IDAT", 4), data, length);
    for (int i = 0; i < 4; ++i) {
        head[i] = static_cast<uint8_t>(length >> (24 - 8 * i));
        tail[i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
    }
    std::memcpy(head + 4, "IDAT", 4);
    file.Write(head, 8);
    file.Write(data, length);
    file.Write(tail, 4);
}

}  // namespace

void WritePng(const Picture &picture, int threads, OutputFile &file) {
    const bool alpha = !picture.alpha.empty();
    std::vector<uint8_t> chunk = Head(picture, alpha);
    file.Write(chunk.data(), chunk.size());
    PngStream stream(picture.width, alpha, threads ? threads : AvailableCores(),
                     [&file](const uint8_t *data, size_t length) { WriteImageData(file, data, length); });
    stream.AllRows(picture.pixels.data(), alpha ? picture.alpha.data() : nullptr, picture.height);
    stream.Finish();
    chunk.clear();
    PutChunk(chunk, "IEND", nullptr, 0);
    file.Write(chunk.data(), chunk.size());
}

RowSink PngRowSink(const Picture &header, bool alpha, int threads, OutputFile &file) {
    struct State {
        std::vector<uint8_t> chunk;
        std::optional<PngStream> stream;
    };
    auto state = std::make_shared<State>();
    state->chunk = Head(header, alpha);
    file.Write(state->chunk.data(), state->chunk.size());
    // Each piece an IDAT chunk of its own, written from where it was made.
    state->stream.emplace(header.width, alpha, threads ? threads : AvailableCores(),
                          [&file](const uint8_t *data, size_t length) { WriteImageData(file, data, length); });
    RowSink sink;
    sink.write = [state](const uint32_t *words, const uint8_t *alphaRows, int count) {
        state->stream->Rows(words, alphaRows, count);
    };
    sink.finish = [state, &file] {
        state->stream->Finish();
        state->chunk.clear();
        PutChunk(state->chunk, "IEND", nullptr, 0);
        file.Write(state->chunk.data(), state->chunk.size());
    };
    return sink;
}

}  // namespace kotool
