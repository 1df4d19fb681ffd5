/*
 * Moves EXIF, XMP, Photoshop and ICC blocks between a file's bytes and a Picture, without touching
 * any pixels. TakeCarried tells the container by its first bytes, walks its segments or chunks and
 * fills the picture's metadata and profile. WithCarried works on a file already encoded: it copies
 * the opening bytes, adds the blocks through Segment or Chunk, then appends the rest unchanged.
 * Both use the block names below, so a changed name affects reading and writing alike.
 */
#include "carried_bytes.h"

#include <algorithm>
#include <cstring>

#include "file_blocks.h"

namespace kotool {

namespace {

constexpr char kExif[] = "Exif\0";  // six bytes with the array's own NUL
// The names are compared and written with sizeof, so the NUL that ends each one counts: 29 bytes
// here, 12 for kIcc.
constexpr char kXmp[] = "http://ns.adobe.com/xap/1.0/";
constexpr char kPhotoshop[] = "Photoshop 3.0";
constexpr char kIcc[] = "ICC_PROFILE";
constexpr char kXmpKeyword[] = "XML:com.adobe.xmp";

// The CRC-32 of PNG, a bit at a time: the subtraction gives a mask of all ones when the low bit is
// set, else zero. An earlier result passed as `crc` is continued over more data, as the inversion
// here undoes the one at the end.
uint32_t Crc32(const uint8_t *data, size_t length, uint32_t crc = 0) {
    crc = ~crc;
    for (size_t i = 0; i < length; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k) crc = crc >> 1 ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

// Highest byte first: 0x1234 in 2 bytes goes out as 0x12, 0x34.
void PutBig(std::vector<uint8_t> &out, uint32_t value, int bytes) {
    for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

void Segment(std::vector<uint8_t> &out, uint8_t marker, const char *name, size_t nameLength,
             const std::vector<uint8_t> &block) {
    // The 16-bit length counts its own two bytes but not the marker, so name and block may take
    // 65535 - 2 = 65533. A larger block is left out whole, and an empty one writes nothing.
    if (block.empty() || nameLength + block.size() > 65533) return;
    out.push_back(0xFF);
    out.push_back(marker);
    PutBig(out, static_cast<uint32_t>(nameLength + block.size() + 2), 2);
    out.insert(out.end(), name, name + nameLength);
    out.insert(out.end(), block.begin(), block.end());
}

void Chunk(std::vector<uint8_t> &out, const char *kind, const std::vector<uint8_t> &data) {
    PutBig(out, static_cast<uint32_t>(data.size()), 4);
    // Taken after the length is written, because a PNG chunk's CRC covers the kind and the data
    // but not the length.
    const size_t start = out.size();
    out.insert(out.end(), kind, kind + 4);
    out.insert(out.end(), data.begin(), data.end());
    PutBig(out, Crc32(out.data() + start, out.size() - start), 4);
}

// `data` as a zlib stream of stored (uncompressed) deflate blocks, which
// every inflater reads: a profile is small, and ko.exe has no compressor.
std::vector<uint8_t> StoredZlib(const std::vector<uint8_t> &data) {
    std::vector<uint8_t> out{0x78, 0x01};
    size_t at = 0;
    // Runs at least once, so empty data still gets the final block a deflate stream must have.
    // 70000 bytes make two blocks, of 65535 and 4465.
    do {
        const size_t length = std::min<size_t>(data.size() - at, 65535);
        const bool last = at + length == data.size();
        out.push_back(last ? 1 : 0);
        out.push_back(static_cast<uint8_t>(length));
        out.push_back(static_cast<uint8_t>(length >> 8));
        // A stored block repeats its length inverted, both low byte first, and inflaters check one
        // against the other.
        out.push_back(static_cast<uint8_t>(~length));
        out.push_back(static_cast<uint8_t>(~length >> 8));
        out.insert(out.end(), data.begin() + static_cast<ptrdiff_t>(at),
                   data.begin() + static_cast<ptrdiff_t>(at + length));
        at += length;
    } while (at < data.size());
    // Adler-32 of the data before it was wrapped in blocks; it ends the zlib stream, highest byte
    // first.
    uint32_t a = 1, b = 0;
    for (const uint8_t byte : data) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    PutBig(out, b << 16 | a, 4);
    return out;
}

}  // namespace

std::string TakeCarried(const std::vector<uint8_t> &bytes, Picture &picture) {
    Metadata &m = picture.metadata;
    const Bytes file{bytes.data(), bytes.size()};
    auto block = [&](size_t from, size_t length) {
        return std::vector<uint8_t>(bytes.begin() + static_cast<ptrdiff_t>(from),
                                    bytes.begin() + static_cast<ptrdiff_t>(from + length));
    };
    if (file.Starts(0, "\xFF\xD8")) {
        std::vector<std::pair<int, std::vector<uint8_t>>> icc;
        EachJpegSegment(file, [&](uint8_t marker, size_t body, size_t length) {
            auto named = [&](const char *name, size_t nameLength) {
                // The length test keeps the name inside the segment, so the subtractions of its
                // size below cannot wrap round.
                return file.Starts(body, name, nameLength) && length >= nameLength;
            };
            // The first EXIF block that is not empty is kept; later ones are passed over. XMP and
            // Photoshop follow the same rule.
            if (marker == 0xE1 && named(kExif, sizeof kExif) && m.exif.empty())
                m.exif = block(body + sizeof kExif, length - sizeof kExif);
            if (marker == 0xE1 && named(kXmp, sizeof kXmp) && m.xmp.empty())
                m.xmp = block(body + sizeof kXmp, length - sizeof kXmp);
            if (marker == 0xED && named(kPhotoshop, sizeof kPhotoshop) && m.photoshop.empty())
                m.photoshop = block(body + sizeof kPhotoshop, length - sizeof kPhotoshop);
            // After the name come a sequence number and a count, one byte each, so a piece needs
            // more than 14 bytes to hold any of the profile.
            if (marker == 0xE2 && named(kIcc, sizeof kIcc) && length > sizeof kIcc + 2)
                icc.push_back({bytes[body + sizeof kIcc], block(body + sizeof kIcc + 2, length - sizeof kIcc - 2)});
            return false;
        });
        // Pieces are joined by their number, not by their place in the file: 2 then 1 still gives
        // 1, 2.
        std::sort(icc.begin(), icc.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
        for (const auto &[sequence, part] : icc) picture.iccProfile.insert(picture.iccProfile.end(), part.begin(), part.end());
        return {};
    }
    if (file.Starts(0, "\x89PNG")) {
        bool profile = false;
        EachPngChunk(file, [&](size_t kind, size_t body, size_t length) {
            if (file.Starts(kind, "eXIf") && m.exif.empty()) m.exif = block(body, length);
            // The byte after the keyword is the compression flag; text with a flag other than 0 is
            // not taken.
            if (file.Starts(kind, "iTXt") && file.Starts(body, kXmpKeyword, sizeof kXmpKeyword) &&
                length > sizeof kXmpKeyword + 2 && bytes[body + sizeof kXmpKeyword] == 0 && m.xmp.empty()) {
                // Past the keyword, the flags, the language and the translated keyword.
                const size_t end = body + length;
                size_t text = body + sizeof kXmpKeyword + 2;
                // Each pass steps over one NUL-ended string. With both empty the text starts at
                // body + 22; if a NUL is missing, `text` stops at `end` and the block comes out
                // empty.
                for (int field = 0; field < 2 && text < end; ++field)
                    while (text < end && bytes[text++] != 0) {}
                m.xmp = block(text, end - text);
            }
            profile = profile || file.Starts(kind, "iCCP");
            return false;
        });
        return profile ? "a colour profile" : "";
    }
    if (file.Starts(0, "RIFF") && file.Starts(8, "WEBP")) {
        EachRiffChunk(file, [&](size_t kind, size_t body, size_t length) {
            // Here a later chunk of the same kind replaces an earlier one, unlike in JPEG and PNG
            // above.
            if (file.Starts(kind, "EXIF")) m.exif = block(body, length);
            if (file.Starts(kind, "XMP ")) m.xmp = block(body, length);
            if (file.Starts(kind, "ICCP")) picture.iccProfile = block(body, length);
            return false;
        });
    }
    return {};
}

std::vector<uint8_t> WithCarried(const std::vector<uint8_t> &encoded, const Picture &picture, Format format) {
    const Metadata &m = picture.metadata;
    const Bytes file{encoded.data(), encoded.size()};
    if (format == Format::Jpeg && file.Starts(0, "\xFF\xD8")) {
        // After the JFIF header where the encoder wrote one.
        size_t at = 2;
        // The length at offset 4 counts itself, so the segment ends at 4 + length: 20 for a header
        // of length 16. The copies below clamp `at` to the file's size.
        if (file.Starts(2, "\xFF\xE0")) at = 4 + file.U16(4);
        std::vector<uint8_t> out(encoded.begin(), encoded.begin() + static_cast<ptrdiff_t>(std::min(at, encoded.size())));
        Segment(out, 0xE1, kExif, sizeof kExif, m.exif);
        Segment(out, 0xE1, kXmp, sizeof kXmp, m.xmp);
        // The profile in pieces of at most 65519 bytes, each with its number and the count.
        constexpr size_t kPiece = 65519;
        // Rounded up: a profile of 100000 bytes makes 2 pieces, of 65519 and 34481, and an empty
        // one makes none. A full piece with its 2 bytes and the 12 of kIcc comes to 65533, just
        // what Segment accepts.
        const size_t pieces = (picture.iccProfile.size() + kPiece - 1) / kPiece;
        // Number and count have one byte each, so a profile needing more than 255 pieces is left
        // out whole rather than cut.
        for (size_t i = 0; i < pieces && pieces < 256; ++i) {
            std::vector<uint8_t> part{static_cast<uint8_t>(i + 1), static_cast<uint8_t>(pieces)};
            const size_t from = i * kPiece, to = std::min(picture.iccProfile.size(), from + kPiece);
            part.insert(part.end(), picture.iccProfile.begin() + static_cast<ptrdiff_t>(from),
                        picture.iccProfile.begin() + static_cast<ptrdiff_t>(to));
            Segment(out, 0xE2, kIcc, sizeof kIcc, part);
        }
        Segment(out, 0xED, kPhotoshop, sizeof kPhotoshop, m.photoshop);
        out.insert(out.end(), encoded.begin() + static_cast<ptrdiff_t>(std::min(at, encoded.size())), encoded.end());
        return out;
    }
    // 33 is the 8-byte signature plus IHDR's 25 (length, kind, 13 bytes of data, CRC); a shorter
    // file could not be split there.
    if (format == Format::Png && file.Starts(0, "\x89PNG") && encoded.size() >= 33) {
        std::vector<uint8_t> out(encoded.begin(), encoded.begin() + 33);  // the signature and IHDR
        // PNG wants the profile before the palette and the image data, so it goes in straight
        // after IHDR.
        if (!picture.iccProfile.empty()) {
            static constexpr char kName[] = "ICC profile";  // its NUL ends the name; then deflate's method 0
            std::vector<uint8_t> body(kName, kName + sizeof kName);
            body.push_back(0);
            const std::vector<uint8_t> stream = StoredZlib(picture.iccProfile);
            body.insert(body.end(), stream.begin(), stream.end());
            Chunk(out, "iCCP", body);
        }
        if (!m.exif.empty()) Chunk(out, "eXIf", m.exif);
        if (!m.xmp.empty()) {
            std::vector<uint8_t> text(kXmpKeyword, kXmpKeyword + sizeof kXmpKeyword);
            // Compression flag 0, method 0, then an empty language and an empty translated
            // keyword, each just its NUL: the fields TakeCarried steps over.
            text.insert(text.end(), {0, 0, 0, 0});
            text.insert(text.end(), m.xmp.begin(), m.xmp.end());
            Chunk(out, "iTXt", text);
        }
        out.insert(out.end(), encoded.begin() + 33, encoded.end());
        return out;
    }
    // Other formats, and bytes that do not begin as their format should, come back as an unchanged
    // copy.
    return encoded;
}

}  // namespace kotool
