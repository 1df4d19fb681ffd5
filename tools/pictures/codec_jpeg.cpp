// JPEG through libjpeg-turbo: any colour space it converts in, baseline at
// a quality out, both straight from and into the picture's words.
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>

#include "codecs.h"
#include "colour_profiles.h"

namespace kotool {

namespace {

// libjpeg reports errors through a callback that must not return: it jumps
// back to the setjmp of the call that met it, with the message kept.
struct ErrorJump {
    jpeg_error_mgr manager;
    jpeg_progress_mgr progress;
    std::jmp_buf back;
    char message[JMSG_LENGTH_MAX + 64];
};

[[noreturn]] void JumpBack(j_common_ptr info) {
    auto *error = reinterpret_cast<ErrorJump *>(info->err);
    (*info->err->format_message)(info, error->message);
    std::longjmp(error->back, 1);
}

// libjpeg reports damaged data (a file cut short, corrupt entropy-coded
// data, a broken progression) only as a warning, and fills in what is
// missing in grey: each is a failure here, as libjpeg-turbo's authors
// advise.  Warnings about what the file merely labels are not.
void WarningIsFailure(j_common_ptr info, int level) {
    if (level >= 0) return;  // trace messages
    const int code = info->err->msg_code;
    if (code == JWRN_JFIF_MAJOR || code == JWRN_BOGUS_ICC) return;
    auto *error = reinterpret_cast<ErrorJump *>(info->err);
    char text[JMSG_LENGTH_MAX];
    (*info->err->format_message)(info, text);
    std::snprintf(error->message, sizeof error->message, "a damaged JPEG: %s", text);
    std::longjmp(error->back, 1);
}

// Each scan of a progressive file passes over the whole picture: a file
// of a few kilobytes can ask for thousands.  Real files have ten or so;
// libjpeg-turbo's own tools stop at a limit of the caller's choosing.
constexpr int kMostScans = 500;

void CountScans(j_common_ptr info) {
    if (!info->is_decompressor) return;
    if (reinterpret_cast<j_decompress_ptr>(info)->input_scan_number <= kMostScans) return;
    auto *error = reinterpret_cast<ErrorJump *>(info->err);
    std::snprintf(error->message, sizeof error->message,
                  "a progressive JPEG of more than %d scans (damaged, or made to take minutes)", kMostScans);
    std::longjmp(error->back, 1);
}

// The error manager of one call, reporting through `error`.
jpeg_error_mgr *Armed(ErrorJump &error) {
    jpeg_std_error(&error.manager);
    error.manager.error_exit = JumpBack;
    error.manager.emit_message = WarningIsFailure;
    error.message[0] = 0;
    error.progress.progress_monitor = CountScans;
    return &error.manager;
}

// The metadata markers, each named by the words that open it.
constexpr char kExifName[] = "Exif\0";  // and a second NUL, the array's own
constexpr char kXmpName[] = "http://ns.adobe.com/xap/1.0/";  // and its NUL
constexpr char kPhotoshopName[] = "Photoshop 3.0";  // and its NUL

bool Opens(const JOCTET *data, size_t length, const char *name, size_t nameLength) {
    return length >= nameLength && std::memcmp(data, name, nameLength) == 0;
}

void KeepMarker(int marker, const JOCTET *data, size_t length, Metadata &metadata) {
    if (marker == JPEG_APP0 + 1 && Opens(data, length, kExifName, sizeof kExifName) && metadata.exif.empty())
        metadata.exif.assign(data + sizeof kExifName, data + length);
    else if (marker == JPEG_APP0 + 1 && Opens(data, length, kXmpName, sizeof kXmpName) && metadata.xmp.empty())
        metadata.xmp.assign(data + sizeof kXmpName, data + length);
    else if (marker == JPEG_APP0 + 13 && Opens(data, length, kPhotoshopName, sizeof kPhotoshopName) &&
             metadata.photoshop.empty())
        metadata.photoshop.assign(data + sizeof kPhotoshopName, data + length);
}

// A marker of the name and the block, where it fits in one (64 KiB).
void WriteMarker(j_compress_ptr info, int marker, const char *name, size_t nameLength,
                 const std::vector<uint8_t> &block) {
    if (block.empty() || nameLength + block.size() > 65533) return;
    jpeg_write_m_header(info, marker, static_cast<unsigned int>(nameLength + block.size()));
    for (size_t i = 0; i < nameLength; ++i) jpeg_write_m_byte(info, static_cast<uint8_t>(name[i]));
    for (const uint8_t byte : block) jpeg_write_m_byte(info, byte);
}

// C, M, Y, K bytes into 0x00RRGGBB words: each colour is what its ink and
// the black leave of white, (255 - ink) (255 - K) / 255, rounded; inverted
// inks are what is left already.
void CmykToRgb(uint32_t *words, size_t count, bool inverted) {
    const auto *inks = reinterpret_cast<const uint8_t *>(words);
    for (size_t x = 0; x < count; ++x) {
        const uint8_t *p = inks + x * 4;
        const uint32_t flip = inverted ? 0 : 255, k = p[3] ^ flip;
        const uint32_t r = ((p[0] ^ flip) * k + 127) / 255, g = ((p[1] ^ flip) * k + 127) / 255,
                       b = ((p[2] ^ flip) * k + 127) / 255;
        words[x] = r << 16 | g << 8 | b;
    }
}

// libjpeg-turbo reads and writes our words directly: 0x00RRGGBB is B, G, R,
// X in memory.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "pixels are read as B, G, R, X bytes");

// Decodes into the picture; an empty string or the cause.  Nothing with a
// destructor lives between the setjmp and a jump.
std::string Decode(const std::vector<uint8_t> &bytes, Picture &picture) {
    jpeg_decompress_struct info;
    ErrorJump error;
    info.err = Armed(error);
    jpeg_create_decompress(&info);
    if (setjmp(error.back)) {
        jpeg_destroy_decompress(&info);
        return error.message[0] ? error.message : "not a JPEG picture";
    }
    jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_save_markers(&info, JPEG_APP0 + 2, 0xFFFF);  // the ICC profile's
    jpeg_save_markers(&info, JPEG_APP0 + 1, 0xFFFF);  // EXIF and XMP
    jpeg_save_markers(&info, JPEG_APP0 + 13, 0xFFFF); // Photoshop's: IPTC
    jpeg_read_header(&info, TRUE);
    // Only a progressive file can ask for scan after scan.
    if (jpeg_has_multiple_scans(&info)) info.progress = &error.progress;
    for (jpeg_saved_marker_ptr marker = info.marker_list; marker; marker = marker->next)
        KeepMarker(marker->marker, marker->data, marker->data_length, picture.metadata);
    {
        JOCTET *profile = nullptr;
        unsigned int length = 0;
        if (jpeg_read_icc_profile(&info, &profile, &length) && profile) {
            picture.iccProfile.assign(profile, profile + length);
            std::free(profile);
        }
    }
    // Refused before anything is decoded; the message lives in its own
    // scope, which no later jump leaves.
    {
        std::string problem = SizeProblem(info.image_width, info.image_height);
        if (!problem.empty()) {
            jpeg_destroy_decompress(&info);
            return problem;
        }
    }
    // CMYK (and YCCK, which libjpeg turns into it) comes as four bytes a
    // pixel too, C, M, Y, K, turned into colours once all are read.
    const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    // Adobe's files (those with its marker) store the inks inverted.
    const bool inverted = cmyk && info.saw_Adobe_marker;
    info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRX;
    jpeg_start_decompress(&info);
    picture.width = static_cast<int>(info.output_width);
    picture.height = static_cast<int>(info.output_height);
    picture.pixels = PixelBuffer(picture.width, picture.height);
    // The width in a local: the words written could otherwise be the
    // picture's own width, and the loop would not be vectorised.
    const size_t width = static_cast<size_t>(picture.width);
    while (info.output_scanline < info.output_height) {
        uint32_t *words = picture.pixels.data() + static_cast<size_t>(info.output_scanline) * width;
        JSAMPROW row = reinterpret_cast<JSAMPROW>(words);
        if (jpeg_read_scanlines(&info, &row, 1) != 1) break;
        if (!cmyk)
            for (size_t x = 0; x < width; ++x) words[x] &= 0x00FFFFFF;  // X comes as 0xFF
    }
    if (cmyk) {
        // Through the file's own profile where Little CMS can use it; by
        // the plain formula otherwise.
        uint32_t *words = picture.pixels.data();
        const size_t count = picture.pixels.size();
        const bool hadProfile = !picture.iccProfile.empty();
        const bool profiled = hadProfile && CmykThroughProfile(picture.iccProfile, reinterpret_cast<const uint8_t *>(words),
                                                               words, count, inverted);
        if (!profiled) CmykToRgb(words, count, inverted);
        picture.note = profiled      ? "a CMYK JPEG is turned into RGB through its colour profile"
                       : !hadProfile ? "a CMYK JPEG is turned into RGB by the plain formula"
                                     : "a CMYK JPEG is turned into RGB by the plain formula (its colour profile "
                                       "cannot be used)";
        // A CMYK profile would misdescribe the RGB pixels: not carried.
        picture.iccProfile.clear();
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return {};
}

// The compressed data goes into a vector, through a small buffer: the
// vector is given room for a byte per pixel at the start, which no page is
// touched for until it is written, so it seldom grows, and nothing is
// copied out of a buffer of libjpeg's own at the end.
constexpr size_t kStagingBytes = 64 * 1024;
struct VectorDestination {
    jpeg_destination_mgr manager;
    std::vector<uint8_t> *out;
    JOCTET staging[kStagingBytes];
};

void StartStaging(j_compress_ptr info) {
    auto *destination = reinterpret_cast<VectorDestination *>(info->dest);
    destination->manager.next_output_byte = destination->staging;
    destination->manager.free_in_buffer = kStagingBytes;
}
void Append(j_compress_ptr info, size_t count) {
    auto *destination = reinterpret_cast<VectorDestination *>(info->dest);
    bool kept = true;
    try {
        destination->out->insert(destination->out->end(), destination->staging, destination->staging + count);
    } catch (const std::bad_alloc &) {
        kept = false;
    }
    if (!kept) ERREXIT(info, JERR_OUT_OF_MEMORY);  // jumps back out of libjpeg
}
boolean StagingFull(j_compress_ptr info) {
    Append(info, kStagingBytes);
    StartStaging(info);
    return TRUE;
}
void EndStaging(j_compress_ptr info) {
    Append(info, kStagingBytes - info->dest->free_in_buffer);
}

// The compressor started on our words at the quality, with the picture's
// EXIF, XMP, profile and Photoshop blocks written: what its rows follow.
void StartCompress(jpeg_compress_struct &info, const Picture &picture, int quality) {
    info.image_width = static_cast<JDIMENSION>(picture.width);
    info.image_height = static_cast<JDIMENSION>(picture.height);
    info.input_components = 4;
    info.in_color_space = JCS_EXT_BGRX;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    WriteMarker(&info, JPEG_APP0 + 1, kExifName, sizeof kExifName, picture.metadata.exif);
    WriteMarker(&info, JPEG_APP0 + 1, kXmpName, sizeof kXmpName, picture.metadata.xmp);
    if (!picture.iccProfile.empty())
        jpeg_write_icc_profile(&info, picture.iccProfile.data(), static_cast<unsigned int>(picture.iccProfile.size()));
    WriteMarker(&info, JPEG_APP0 + 13, kPhotoshopName, sizeof kPhotoshopName, picture.metadata.photoshop);
}

// Nothing with a destructor lives between the setjmp and a jump: the
// destination and its vector live in the caller.
std::string Encode(const Picture &picture, int quality, VectorDestination &destination) {
    jpeg_compress_struct info;
    ErrorJump error;
    info.err = Armed(error);
    jpeg_create_compress(&info);
    if (setjmp(error.back)) {
        jpeg_destroy_compress(&info);
        return error.message[0] ? error.message : "cannot encode the picture";
    }
    destination.manager.init_destination = StartStaging;
    destination.manager.empty_output_buffer = StagingFull;
    destination.manager.term_destination = EndStaging;
    info.dest = &destination.manager;
    StartCompress(info, picture, quality);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = reinterpret_cast<JSAMPROW>(
            const_cast<uint32_t *>(picture.pixels.data() + static_cast<size_t>(info.next_scanline) * picture.width));
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return {};
}

// A JPEG's rows a band at a time, and an encoder taking them so.  Each
// call into libjpeg has a setjmp of its own for the errors it jumps back with.
struct JpegRows {
    std::shared_ptr<const std::vector<uint8_t>> bytes;
    jpeg_decompress_struct info;
    ErrorJump error;
    bool made = false;
    ~JpegRows() {
        if (made) jpeg_destroy_decompress(&info);
    }
};

// "cmyk" where the file is read whole (its inks turned into colours at once).
std::string OpenRows(JpegRows &rows, Picture &header) {
    rows.info.err = Armed(rows.error);
    jpeg_create_decompress(&rows.info);
    rows.made = true;
    if (setjmp(rows.error.back)) return rows.error.message[0] ? rows.error.message : "not a JPEG picture";
    jpeg_mem_src(&rows.info, rows.bytes->data(), static_cast<unsigned long>(rows.bytes->size()));
    jpeg_save_markers(&rows.info, JPEG_APP0 + 2, 0xFFFF);
    jpeg_save_markers(&rows.info, JPEG_APP0 + 1, 0xFFFF);
    jpeg_save_markers(&rows.info, JPEG_APP0 + 13, 0xFFFF);
    jpeg_read_header(&rows.info, TRUE);
    if (rows.info.jpeg_color_space == JCS_CMYK || rows.info.jpeg_color_space == JCS_YCCK) return "cmyk";
    if (jpeg_has_multiple_scans(&rows.info)) rows.info.progress = &rows.error.progress;
    for (jpeg_saved_marker_ptr marker = rows.info.marker_list; marker; marker = marker->next)
        KeepMarker(marker->marker, marker->data, marker->data_length, header.metadata);
    JOCTET *profile = nullptr;
    unsigned int length = 0;
    if (jpeg_read_icc_profile(&rows.info, &profile, &length) && profile) {
        header.iccProfile.assign(profile, profile + length);
        std::free(profile);
    }
    if (!SizeProblem(rows.info.image_width, rows.info.image_height).empty()) return "size";
    rows.info.out_color_space = JCS_EXT_BGRX;
    jpeg_start_decompress(&rows.info);
    header.width = static_cast<int>(rows.info.output_width);
    header.height = static_cast<int>(rows.info.output_height);
    return {};
}

std::string ReadRows(JpegRows &rows, uint32_t *words, int count) {
    if (setjmp(rows.error.back)) return rows.error.message[0] ? rows.error.message : "a damaged JPEG";
    const size_t width = rows.info.output_width;
    // Several rows a call, as many as the decoder makes at once.
    JSAMPROW pointers[16];
    for (int y = 0; y < count;) {
        const int asked = std::min(count - y, 16);
        for (int i = 0; i < asked; ++i) pointers[i] = reinterpret_cast<JSAMPROW>(words + static_cast<size_t>(y + i) * width);
        const JDIMENSION got = jpeg_read_scanlines(&rows.info, pointers, static_cast<JDIMENSION>(asked));
        if (got == 0) return "the file ends too early";
        y += static_cast<int>(got);
    }
    // The rest of the file read too: damage after the last row is damage.
    if (rows.info.output_scanline == rows.info.output_height) jpeg_finish_decompress(&rows.info);
    return {};
}

// Compressed data into the output file through a small buffer.
struct FileDestination {
    jpeg_destination_mgr manager;
    OutputFile *file;
    std::string failure;
    JOCTET staging[kStagingBytes];
};

void StartFileStaging(j_compress_ptr info) {
    auto *destination = reinterpret_cast<FileDestination *>(info->dest);
    destination->manager.next_output_byte = destination->staging;
    destination->manager.free_in_buffer = kStagingBytes;
}
void PassOn(j_compress_ptr info, size_t count) {
    auto *destination = reinterpret_cast<FileDestination *>(info->dest);
    try {
        destination->file->Write(destination->staging, count);
    } catch (const Failure &failure) {
        destination->failure = failure.what();
    } catch (const std::bad_alloc &) {
        destination->failure = "out of memory";
    }
    if (!destination->failure.empty()) ERREXIT(info, JERR_FILE_WRITE);  // jumps back out of libjpeg
}
boolean FileStagingFull(j_compress_ptr info) {
    PassOn(info, kStagingBytes);
    StartFileStaging(info);
    return TRUE;
}
void EndFileStaging(j_compress_ptr info) { PassOn(info, kStagingBytes - info->dest->free_in_buffer); }

struct JpegEncoder {
    jpeg_compress_struct info;
    ErrorJump error;
    FileDestination destination;
    bool made = false;
    ~JpegEncoder() {
        if (made) jpeg_destroy_compress(&info);
    }
    std::string Failed() const {
        if (!destination.failure.empty()) return destination.failure;
        return error.message[0] ? error.message : "cannot encode the picture";
    }
};

std::string StartEncoder(JpegEncoder &encoder, const Picture &header, int quality) {
    jpeg_compress_struct &info = encoder.info;
    info.err = Armed(encoder.error);
    jpeg_create_compress(&info);
    encoder.made = true;
    if (setjmp(encoder.error.back)) return encoder.Failed();
    encoder.destination.manager.init_destination = StartFileStaging;
    encoder.destination.manager.empty_output_buffer = FileStagingFull;
    encoder.destination.manager.term_destination = EndFileStaging;
    info.dest = &encoder.destination.manager;
    StartCompress(info, header, quality);
    return {};
}

std::string EncodeRows(JpegEncoder &encoder, const uint32_t *words, int count) {
    if (setjmp(encoder.error.back)) return encoder.Failed();
    for (int y = 0; y < count; ++y) {
        JSAMPROW row = reinterpret_cast<JSAMPROW>(
            const_cast<uint32_t *>(words + static_cast<size_t>(y) * encoder.info.image_width));
        jpeg_write_scanlines(&encoder.info, &row, 1);
    }
    return {};
}

std::string FinishEncoder(JpegEncoder &encoder) {
    if (setjmp(encoder.error.back)) return encoder.Failed();
    jpeg_finish_compress(&encoder.info);
    return {};
}

}  // namespace

std::optional<RowSource> JpegRowSource(std::shared_ptr<const std::vector<uint8_t>> bytes) {
    auto rows = std::make_shared<JpegRows>();
    rows->bytes = std::move(bytes);
    RowSource source;
    if (const std::string error = OpenRows(*rows, source.header); !error.empty()) {
        if (error == "cmyk" || error == "size") return std::nullopt;  // read whole, which says why
        throw Failure(error);
    }
    source.read = [rows](uint32_t *words, uint8_t *, int count) {
        if (const std::string error = ReadRows(*rows, words, count); !error.empty()) throw Failure(error);
        const size_t n = static_cast<size_t>(count) * rows->info.output_width;
        for (size_t i = 0; i < n; ++i) words[i] &= 0x00FFFFFF;  // X comes as 0xFF
    };
    return source;
}

RowSink JpegRowSink(const Picture &header, int quality, OutputFile &file) {
    auto encoder = std::make_shared<JpegEncoder>();
    encoder->destination.file = &file;
    if (const std::string error = StartEncoder(*encoder, header, quality); !error.empty()) throw Failure(error);
    RowSink sink;
    sink.write = [encoder](const uint32_t *words, const uint8_t *, int count) {
        if (const std::string error = EncodeRows(*encoder, words, count); !error.empty()) throw Failure(error);
    };
    sink.finish = [encoder] {
        if (const std::string error = FinishEncoder(*encoder); !error.empty()) throw Failure(error);
    };
    return sink;
}

Picture DecodeJpeg(const std::vector<uint8_t> &bytes) {
    Picture picture;
    const std::string error = Decode(bytes, picture);
    if (!error.empty()) throw Failure(error);
    return picture;
}

std::vector<uint8_t> EncodeJpeg(const Picture &picture, int quality) {
    std::vector<uint8_t> jpeg;
    jpeg.reserve(picture.pixels.size() + 4096);
    auto destination = std::make_unique<VectorDestination>();
    destination->out = &jpeg;
    const std::string error = Encode(picture, quality, *destination);
    if (!error.empty()) throw Failure(error);
    return jpeg;
}

}  // namespace kotool
