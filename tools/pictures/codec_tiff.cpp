// TIFF through libtiff: pages in any layout libtiff's RGBA interface reads,
// keeping their alpha, with the XMP packet and Photoshop block; 8-bit RGB or
// RGBA pages, deflate-compressed, out.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include <tiffio.h>

#include "codecs.h"

namespace kotool {

namespace {

// A file in memory that libtiff reads, or writes and seeks in.
struct MemoryFile {
    std::vector<uint8_t> bytes;
    const std::vector<uint8_t> *readOnly = nullptr;
    uint64_t at = 0;
    const std::vector<uint8_t> &Data() const { return readOnly ? *readOnly : bytes; }
};

tmsize_t Read(thandle_t handle, void *out, tmsize_t count) {
    auto *file = static_cast<MemoryFile *>(handle);
    const uint64_t size = file->Data().size();
    const uint64_t got = file->at >= size ? 0 : std::min<uint64_t>(size - file->at, static_cast<uint64_t>(count));
    std::memcpy(out, file->Data().data() + file->at, got);
    file->at += got;
    return static_cast<tmsize_t>(got);
}
tmsize_t Write(thandle_t handle, void *in, tmsize_t count) {
    auto *file = static_cast<MemoryFile *>(handle);
    if (file->readOnly) return 0;
    if (file->at + count > file->bytes.size()) file->bytes.resize(file->at + count);
    std::memcpy(file->bytes.data() + file->at, in, static_cast<size_t>(count));
    file->at += count;
    return count;
}
toff_t Seek(thandle_t handle, toff_t offset, int whence) {
    auto *file = static_cast<MemoryFile *>(handle);
    const uint64_t base = whence == SEEK_CUR ? file->at : whence == SEEK_END ? file->Data().size() : 0;
    file->at = base + offset;
    return file->at;
}
int Close(thandle_t) { return 0; }
toff_t Size(thandle_t handle) { return static_cast<MemoryFile *>(handle)->Data().size(); }
int NoMap(thandle_t, void **, toff_t *) { return 0; }
void NoUnmap(thandle_t, void *, toff_t) {}

// libtiff's messages go to the handlers of the file they are about: the
// first error is kept for the user; warnings (tags it does not know, and
// the like) are not shown.
int KeepError(TIFF *, void *user, const char *, const char *format, va_list arguments) {
    auto *error = static_cast<std::string *>(user);
    if (error->empty()) {
        char text[256];
        std::vsnprintf(text, sizeof text, format, arguments);
        *error = text;
    }
    return 1;
}
int Ignore(TIFF *, void *, const char *, const char *, va_list) { return 1; }

struct Closer {
    void operator()(TIFF *tiff) const { TIFFClose(tiff); }
};

std::unique_ptr<TIFF, Closer> Open(MemoryFile &file, const char *mode, std::string &error) {
    std::unique_ptr<TIFFOpenOptions, void (*)(TIFFOpenOptions *)> options(TIFFOpenOptionsAlloc(), TIFFOpenOptionsFree);
    if (!options) return {nullptr, Closer{}};
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), KeepError, &error);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), Ignore, nullptr);
    // No single buffer of libtiff's own may pass what the longest file the
    // tool reads could need; the strips and tiles are checked against the
    // picture's own size below.
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), static_cast<tmsize_t>(kMostFileBytes));
    return std::unique_ptr<TIFF, Closer>(
        TIFFClientOpenExt("picture", mode, &file, Read, Write, Seek, Close, Size, NoMap, NoUnmap, options.get()));
}

std::string Cause(const char *what, const std::string &error) { return error.empty() ? what : std::string(what) + ": " + error; }


// The page the file stands at.
Picture ReadPage(TIFF *tiff, const std::string &error, const Frames &frames) {
    uint32_t width = 0, height = 0;
    uint16_t extra = 0, *kinds = nullptr, samples = 1, bits = 1;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    if (const std::string problem = FramesProblem(frames, width, height); !problem.empty()) throw Failure(problem);
    // A strip or tile is decoded whole into a buffer of its size, which the
    // header may make far larger than the picture (libtiff's only bound is
    // a ratio to the file's size): it may hold the picture's own samples,
    // or a few MiB for a small picture in one large tile.
    const uint64_t own = uint64_t{width} * height * samples * ((bits + 7u) / 8u);
    const uint64_t block = TIFFIsTiled(tiff) ? TIFFTileSize64(tiff) : TIFFStripSize64(tiff);
    if (block > std::max<uint64_t>(own, uint64_t{4} << 20))
        throw Failure("a damaged TIFF: a " + std::string(TIFFIsTiled(tiff) ? "tile" : "strip") + " of " +
                      std::to_string(block) + " bytes in a " + std::to_string(width) + " x " +
                      std::to_string(height) + " picture");
    // libtiff's RGBA reader would mirror some orientations itself (and
    // leave the transposing ones half done): the pixels are taken as
    // stored, and the orientation applied as for every other format.
    TIFFSetField(tiff, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    char why[1024] = "";
    if (!TIFFRGBAImageOK(tiff, why)) throw Failure(std::string("a TIFF the tool cannot read: ") + why);
    const bool alpha = TIFFGetField(tiff, TIFFTAG_EXTRASAMPLES, &extra, &kinds) == 1 && extra > 0 &&
                       (kinds[0] == EXTRASAMPLE_ASSOCALPHA || kinds[0] == EXTRASAMPLE_UNASSALPHA);
    std::vector<uint32_t> raster(static_cast<size_t>(width) * height);
    // Stopping at the first damaged strip or tile: nothing is filled in.
    if (!TIFFReadRGBAImageOriented(tiff, width, height, raster.data(), ORIENTATION_TOPLEFT, 1) ||
        !error.empty())
        throw Failure(Cause("a damaged TIFF", error));
    Picture picture;
    picture.width = static_cast<int>(width);
    picture.height = static_cast<int>(height);
    picture.pixels = PixelBuffer(picture.width, picture.height);
    picture.reduced = bits > 8;
    uint32_t profileLength = 0;
    void *profile = nullptr;
    if (TIFFGetField(tiff, TIFFTAG_ICCPROFILE, &profileLength, &profile) == 1 && profile)
        picture.iccProfile.assign(static_cast<const uint8_t *>(profile), static_cast<const uint8_t *>(profile) + profileLength);
    if (alpha) picture.alpha.resize(raster.size());
    for (size_t i = 0; i < raster.size(); ++i) {
        const uint32_t abgr = raster[i];
        uint32_t r = TIFFGetR(abgr), g = TIFFGetG(abgr), b = TIFFGetB(abgr);
        const uint32_t a = TIFFGetA(abgr);
        // libtiff hands premultiplied colours; the tool holds them straight.
        if (alpha && a > 0 && a < 255) {
            r = std::min<uint32_t>(255, (r * 255 + a / 2) / a);
            g = std::min<uint32_t>(255, (g * 255 + a / 2) / a);
            b = std::min<uint32_t>(255, (b * 255 + a / 2) / a);
        }
        picture.pixels[i] = r << 16 | g << 8 | b;
        if (alpha) picture.alpha[i] = static_cast<uint8_t>(a);
    }
    return picture;
}

}  // namespace

Frames DecodeTiff(const std::vector<uint8_t> &bytes, FrameRange range) {
    if (bytes.size() < 8 || !((bytes[0] == 'I' && bytes[1] == 'I') || (bytes[0] == 'M' && bytes[1] == 'M')))
        throw Failure("not a TIFF picture");
    MemoryFile file;
    file.readOnly = &bytes;
    std::string error;
    auto tiff = Open(file, "rm", error);
    if (!tiff) throw Failure(Cause("a damaged TIFF", error));
    Frames frames;
    size_t page = 0;
    do {
        if (page >= range.first) frames.pictures.push_back(ReadPage(tiff.get(), error, frames));
        if (page == 0 && range.first == 0) {
            // What the file carries is its first page's.
            Metadata &metadata = frames.pictures.front().metadata;
            for (const auto &[tag, into] :
                 {std::pair{TIFFTAG_XMLPACKET, &metadata.xmp}, {TIFFTAG_PHOTOSHOP, &metadata.photoshop}}) {
                uint32_t length = 0;
                void *data = nullptr;
                if (TIFFGetField(tiff.get(), tag, &length, &data) == 1 && data)
                    into->assign(static_cast<const uint8_t *>(data), static_cast<const uint8_t *>(data) + length);
            }
            // A TIFF's EXIF is a directory of its own, which the tool does
            // not take apart into a block.
            uint64_t exif = 0;
            if (TIFFGetField(tiff.get(), TIFFTAG_EXIFIFD, &exif) == 1 && exif)
                frames.pictures.front().notKept = "the TIFF's EXIF directory";
        }
        ++page;
        if (!range.toEnd && !frames.pictures.empty()) break;
    } while (TIFFReadDirectory(tiff.get()));
    if (!error.empty()) throw Failure(Cause("a damaged TIFF", error));
    if (frames.pictures.empty())
        throw Failure("it holds " + std::to_string(page) + (page == 1 ? " page" : " pages") + ": there is no page " +
                      std::to_string(range.first + 1));
    return frames;
}

std::vector<uint8_t> EncodeTiff(const Frames &frames) {
    MemoryFile file;
    std::string error;
    {
        auto tiff = Open(file, "w", error);
        if (!tiff) throw Failure(Cause("cannot encode the picture", error));
        const uint16_t pages = static_cast<uint16_t>(std::min<size_t>(frames.pictures.size(), 65535));
        for (uint16_t page = 0; page < pages; ++page) {
            const Picture &picture = frames.pictures[page];
            const uint16_t channels = picture.alpha.empty() ? 3 : 4;
            TIFFSetField(tiff.get(), TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(picture.width));
            TIFFSetField(tiff.get(), TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(picture.height));
            TIFFSetField(tiff.get(), TIFFTAG_SAMPLESPERPIXEL, channels);
            TIFFSetField(tiff.get(), TIFFTAG_BITSPERSAMPLE, 8);
            TIFFSetField(tiff.get(), TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
            TIFFSetField(tiff.get(), TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
            TIFFSetField(tiff.get(), TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
            TIFFSetField(tiff.get(), TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
            TIFFSetField(tiff.get(), TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
            if (pages > 1) {
                TIFFSetField(tiff.get(), TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
                TIFFSetField(tiff.get(), TIFFTAG_PAGENUMBER, page, pages);
            }
            if (channels == 4) {
                const uint16_t kind = EXTRASAMPLE_UNASSALPHA;
                TIFFSetField(tiff.get(), TIFFTAG_EXTRASAMPLES, 1, &kind);
            }
            TIFFSetField(tiff.get(), TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tiff.get(), 0));
            // The profile holds for every page; what the file carries goes
            // with the first.
            const Picture &first = frames.pictures.front();
            if (!first.iccProfile.empty())
                TIFFSetField(tiff.get(), TIFFTAG_ICCPROFILE, static_cast<uint32_t>(first.iccProfile.size()),
                             first.iccProfile.data());
            if (page == 0 && !first.metadata.xmp.empty())
                TIFFSetField(tiff.get(), TIFFTAG_XMLPACKET, static_cast<uint32_t>(first.metadata.xmp.size()),
                             first.metadata.xmp.data());
            if (page == 0 && !first.metadata.photoshop.empty())
                TIFFSetField(tiff.get(), TIFFTAG_PHOTOSHOP, static_cast<uint32_t>(first.metadata.photoshop.size()),
                             first.metadata.photoshop.data());
            std::vector<uint8_t> row(static_cast<size_t>(picture.width) * channels);
            for (int y = 0; y < picture.height; ++y) {
                for (int x = 0; x < picture.width; ++x) {
                    const size_t i = static_cast<size_t>(y) * picture.width + x;
                    uint8_t *out = &row[static_cast<size_t>(x) * channels];
                    out[0] = static_cast<uint8_t>(picture.pixels[i] >> 16);
                    out[1] = static_cast<uint8_t>(picture.pixels[i] >> 8);
                    out[2] = static_cast<uint8_t>(picture.pixels[i]);
                    if (channels == 4) out[3] = picture.alpha[i];
                }
                if (TIFFWriteScanline(tiff.get(), row.data(), static_cast<uint32_t>(y), 0) < 0)
                    throw Failure(Cause("cannot encode the picture", error));
            }
            if (!TIFFWriteDirectory(tiff.get())) throw Failure(Cause("cannot encode the picture", error));
        }
    }
    if (!error.empty()) throw Failure(Cause("cannot encode the picture", error));
    return file.bytes;
}

}  // namespace kotool
