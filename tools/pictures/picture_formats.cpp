// What both builds of the tool share about formats: names, extensions, the
// size limit, and laying a transparent picture over a colour.
#include <algorithm>
#include <cctype>

#include "picture_io.h"

namespace kotool {

namespace {

std::string Lower(std::string text) {
    // The lambda takes an unsigned char because tolower is undefined for a negative char, which a
    // UTF-8 byte can be.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

#if defined(_WIN32)
constexpr const char *kWritable = "PNG, JPEG, BMP, TIFF or GIF";
#else
// Shown to the user in error messages, so it has to name what Writable lets through in the same
// build.
constexpr const char *kWritable = "PNG, JPEG, BMP, TIFF, WebP or GIF";
#endif

// Gives the format back, or throws where this build has no encoder for it. `asked` is only wording
// for the message: a format's name or the output's path.
Format Writable(Format format, const std::string &asked) {
#if defined(_WIN32)
    // WIC decodes WebP where Windows has the codec, but has no encoder for it.
    if (format == Format::Webp) throw Failure("cannot write " + asked + ": ko.exe writes " + kWritable);
#else
    (void)asked;
#endif
    return format;
}

}  // namespace

std::string SizeProblem(uint64_t width, uint64_t height) {
    const std::string size = std::to_string(width) + " x " + std::to_string(height);
    if (width == 0 || height == 0) return "the picture is empty (" + size + ")";
    // Each side is tested before the product, which could otherwise wrap: 2^33 x 2^31 multiplies
    // to 0 in 64 bits and would pass as small.
    if (width > static_cast<uint64_t>(kMostPixels) || height > static_cast<uint64_t>(kMostPixels) ||
        width * height > static_cast<uint64_t>(kMostPixels))
        return "the picture is too large (" + size + "; the tool takes up to " + std::to_string(kMostPixels) +
               " pixels)";
    return {};
}

std::string FramesProblem(const Frames &frames, uint64_t width, uint64_t height) {
    // The new frame is tested alone first, which also keeps the multiplication below from
    // wrapping.
    if (std::string problem = SizeProblem(width, height); !problem.empty()) return problem;
    uint64_t held = width * height;
    // Counts the pixels really held, on top of those the new frame would add, so frames of
    // different sizes add up correctly.
    for (const Picture &picture : frames.pictures) held += static_cast<uint64_t>(picture.pixels.size());
    if (held > static_cast<uint64_t>(kMostPixels))
        return "its frames hold more than " + std::to_string(kMostPixels) +
               " pixels together, which the tool does not take at once (--frame N takes one)";
    return {};
}

const char *FormatName(Format format) {
    switch (format) {
    case Format::Png: return "PNG";
    case Format::Jpeg: return "JPEG";
    case Format::Bmp: return "BMP";
    case Format::Tiff: return "TIFF";
    case Format::Webp: return "WebP";
    case Format::Gif: return "GIF";
    }
    // Reached only by a value that is none of the enumerators. The switch has no default, so a
    // compiler can warn when a new format is missing from it.
    return "";
}

const char *ExtensionOf(Format format) {
    switch (format) {
    case Format::Png: return ".png";
    case Format::Jpeg: return ".jpg";
    case Format::Bmp: return ".bmp";
    case Format::Tiff: return ".tif";
    case Format::Webp: return ".webp";
    case Format::Gif: return ".gif";
    }
    return "";
}

// GIF holds a pixel transparent or opaque, nothing between.
bool HoldsAlpha(Format format) { return format != Format::Jpeg && format != Format::Bmp; }

bool HoldsFrames(Format format) { return format == Format::Gif || format == Format::Tiff || format == Format::Webp; }

Format FormatNamed(const std::string &name) {
    const std::string wanted = Lower(name);
    if (wanted == "png") return Format::Png;
    if (wanted == "jpeg" || wanted == "jpg") return Format::Jpeg;
    if (wanted == "bmp") return Format::Bmp;
    if (wanted == "tiff" || wanted == "tif") return Format::Tiff;
    // WebP is the one format a build may refuse, so it alone goes through Writable.
    if (wanted == "webp") return Writable(Format::Webp, "WebP");
    if (wanted == "gif") return Format::Gif;
    throw Failure("--format " + name + ": the formats are " + kWritable);
}

Format FormatOfPath(const std::string &path) {
    if (path == "-") return Format::Png;
    // A dot before the last slash belongs to a folder: "out.d/picture" has no extension and
    // becomes PNG. Both kinds of slash count on every system.
    const size_t slash = path.find_last_of("/\\"), dot = path.find_last_of('.');
    // A name without an extension (a device, a FIFO) takes PNG, as standard output does.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return Format::Png;
    // Case does not matter: "A.JPG" gives jpg. A name that ends in a dot gives an empty extension,
    // which matches nothing below and throws.
    const std::string extension = Lower(path.substr(dot + 1));
    if (extension == "png") return Format::Png;
    if (extension == "jpg" || extension == "jpeg" || extension == "jpe") return Format::Jpeg;
    if (extension == "bmp" || extension == "dib") return Format::Bmp;
    if (extension == "tif" || extension == "tiff") return Format::Tiff;
    if (extension == "webp") return Writable(Format::Webp, path);
    if (extension == "gif") return Format::Gif;
    throw Failure("cannot write " + path + ": ." + extension + " is not a format the tool writes (" + kWritable + ")");
}

Picture Flattened(const Picture &picture, uint32_t background) {
    Picture out;
    out.width = picture.width;
    out.height = picture.height;
    out.pixels = picture.pixels;
    // `picture` is const, so its profile and metadata are copied here, not moved. The alpha plane
    // is not among what is carried, which leaves the result without one.
    CarryOver(picture, out);
    // Without an alpha plane the pixels stay as copied and the background plays no part.
    if (!picture.alpha.empty()) FlattenWords(out.pixels.data(), picture.alpha.data(), out.pixels.size(), background);
    return out;
}

void FlattenWords(uint32_t *words, const uint8_t *alpha, size_t count, uint32_t background) {
    for (size_t i = 0; i < count; ++i) {
        const uint32_t a = alpha[i], p = words[i];
        uint32_t mixed = 0;
        for (int shift = 0; shift <= 16; shift += 8) {
            const uint32_t front = (p >> shift) & 0xFF, back = (background >> shift) & 0xFF;
            // Adding 127 rounds to the nearest: 200 over 100 at alpha 128 is (25600 + 12700 + 127)
            // / 255 = 150. At most the quotient is 255, so a channel never spills into the next,
            // and the top byte stays 0.
            mixed |= ((front * a + back * (255 - a) + 127) / 255) << shift;
        }
        words[i] = mixed;
    }
}

void DropAlphaWhereOpaque(Frames &frames) {
    // A picture without a plane counts as opaque, since all_of is true over nothing. A single
    // alpha of 254 in one frame keeps the planes of all of them, so the frames are treated alike.
    const bool opaque = std::all_of(frames.pictures.begin(), frames.pictures.end(), [](const Picture &picture) {
        return std::all_of(picture.alpha.begin(), picture.alpha.end(), [](uint8_t a) { return a == 255; });
    });
    if (opaque)
        for (Picture &picture : frames.pictures) picture.alpha.clear();
}

void OnOneCanvas(Frames &frames) {
    int width = 0, height = 0;
    for (const Picture &picture : frames.pictures) {
        width = std::max(width, picture.width);
        height = std::max(height, picture.height);
    }
    for (Picture &picture : frames.pictures) {
        // A frame that already fills the canvas is left alone, and gets no alpha plane if it had
        // none.
        if (picture.width == width && picture.height == height) continue;
        Picture padded(width, height);
        // Moves only what goes beside the pixels. The size, pixels and alpha of `picture` are not
        // touched, and the loop below still reads them.
        CarryOver(std::move(picture), padded);
        // Everything starts transparent; the loop then raises only the part the frame covers,
        // leaving the border at 0.
        padded.alpha.assign(padded.pixels.size(), 0);
        for (int y = 0; y < picture.height; ++y)
            for (int x = 0; x < picture.width; ++x) {
                // The two rows differ in length: on a canvas 4 wide, pixel (1, 1) of a frame 2
                // wide moves from 3 to 5.
                const size_t from = static_cast<size_t>(y) * picture.width + x, to = static_cast<size_t>(y) * width + x;
                padded.pixels[to] = picture.pixels[from];
                // A frame without a plane is opaque, so its own area must become 255 or it would
                // vanish into the border.
                padded.alpha[to] = picture.alpha.empty() ? 255 : picture.alpha[from];
            }
        picture = std::move(padded);
    }
}

#if defined(_WIN32)
// ko.exe puts the profile in by hand: JPEG, and PNG (its stream stored,
// not compressed).
bool HoldsProfile(Format format) { return format == Format::Jpeg || format == Format::Png; }
#else
bool HoldsProfile(Format format) { return format != Format::Bmp && format != Format::Gif; }
#endif

std::string MetadataNotHeld(Format format, const Metadata &metadata) {
    // JPEG carries all three; PNG and WebP EXIF and XMP; TIFF XMP and the
    // Photoshop block (its EXIF would be a directory of tags of its own);
    // BMP and GIF none.
    const bool jpeg = format == Format::Jpeg, tiff = format == Format::Tiff;
#if defined(_WIN32)
    // In this build TIFF carries none of the three blocks, so each one present is named for it.
    const bool exifAndXmp = jpeg || format == Format::Png, xmp = exifAndXmp, photoshop = jpeg;
    (void)tiff;
#else
    const bool exifAndXmp = jpeg || format == Format::Png || format == Format::Webp, xmp = exifAndXmp || tiff,
               photoshop = jpeg || tiff;
#endif
    std::string lost;
    auto add = [&](bool held, bool present, const char *name) {
        // A block the picture does not have is not lost, so only those present are named.
        if (!present || held) return;
        // The comma goes in only from the second name on: a BMP given EXIF and XMP yields "EXIF,
        // XMP".
        lost += (lost.empty() ? "" : ", ") + std::string(name);
    };
    add(exifAndXmp, !metadata.exif.empty(), "EXIF");
    add(xmp, !metadata.xmp.empty(), "XMP");
    add(photoshop, !metadata.photoshop.empty(), "IPTC (Photoshop)");
    return lost;
}

void CheckOutputName(const std::string &path) {
    const FileFacts facts = FactsOf(path);
    // A name not yet taken passes, and so does an existing regular file.
    if (!facts.exists || facts.regular) return;
    // Asked before the general refusal below, so that a folder gets its own message.
    if (facts.folder) throw Failure("cannot write " + path + ": it is a folder");
    throw Failure("cannot write " + path + ": it is not a regular file (- writes standard output)");
}

}  // namespace kotool
