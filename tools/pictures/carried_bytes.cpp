#include "carried_bytes.h"

#include <algorithm>
#include <cstring>

#include "orientation.h"

namespace kotool {

namespace {

uint32_t Big16(const std::vector<uint8_t> &b, size_t at) { return at + 2 <= b.size() ? b[at] << 8 | b[at + 1] : 0; }
uint32_t Big32(const std::vector<uint8_t> &b, size_t at) { return Big16(b, at) << 16 | Big16(b, at + 2); }
uint32_t Little32(const std::vector<uint8_t> &b, size_t at) {
    return at + 4 <= b.size() ? b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24 : 0;
}
bool StartsAt(const std::vector<uint8_t> &b, size_t at, const char *text, size_t length) {
    return at <= b.size() && b.size() - at >= length && std::memcmp(b.data() + at, text, length) == 0;
}

constexpr char kExif[] = "Exif\0";  // six bytes with the array's own NUL
constexpr char kXmp[] = "http://ns.adobe.com/xap/1.0/";
constexpr char kPhotoshop[] = "Photoshop 3.0";
constexpr char kIcc[] = "ICC_PROFILE";
constexpr char kXmpKeyword[] = "XML:com.adobe.xmp";

uint32_t Crc32(const uint8_t *data, size_t length, uint32_t crc = 0) {
    crc = ~crc;
    for (size_t i = 0; i < length; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k) crc = crc >> 1 ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

void PutBig(std::vector<uint8_t> &out, uint32_t value, int bytes) {
    for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

void Segment(std::vector<uint8_t> &out, uint8_t marker, const char *name, size_t nameLength,
             const std::vector<uint8_t> &block) {
    if (block.empty() || nameLength + block.size() > 65533) return;
    out.push_back(0xFF);
    out.push_back(marker);
    PutBig(out, static_cast<uint32_t>(nameLength + block.size() + 2), 2);
    out.insert(out.end(), name, name + nameLength);
    out.insert(out.end(), block.begin(), block.end());
}

void Chunk(std::vector<uint8_t> &out, const char *kind, const std::vector<uint8_t> &data) {
    PutBig(out, static_cast<uint32_t>(data.size()), 4);
    const size_t start = out.size();
    out.insert(out.end(), kind, kind + 4);
    out.insert(out.end(), data.begin(), data.end());
    PutBig(out, Crc32(out.data() + start, out.size() - start), 4);
}

}  // namespace

std::string TakeCarried(const std::vector<uint8_t> &file, Picture &picture) {
    Metadata &m = picture.metadata;
    if (StartsAt(file, 0, "\xFF\xD8", 2)) {
        std::vector<std::pair<int, std::vector<uint8_t>>> icc;
        for (size_t at = 2; at + 4 <= file.size() && file[at] == 0xFF;) {
            const uint8_t marker = file[at + 1];
            if (marker == 0xDA || marker == 0xD9) break;
            const uint32_t length = Big16(file, at + 2);
            if (length < 2 || at + 2 + length > file.size()) break;
            const size_t body = at + 4, end = at + 2 + length;
            auto from = [&](size_t skip) { return std::vector<uint8_t>(file.begin() + body + skip, file.begin() + end); };
            if (marker == 0xE1 && StartsAt(file, body, kExif, sizeof kExif) && m.exif.empty()) m.exif = from(sizeof kExif);
            if (marker == 0xE1 && StartsAt(file, body, kXmp, sizeof kXmp) && m.xmp.empty()) m.xmp = from(sizeof kXmp);
            if (marker == 0xED && StartsAt(file, body, kPhotoshop, sizeof kPhotoshop) && m.photoshop.empty())
                m.photoshop = from(sizeof kPhotoshop);
            if (marker == 0xE2 && StartsAt(file, body, kIcc, sizeof kIcc) && end - body > sizeof kIcc + 2)
                icc.push_back({file[body + sizeof kIcc], from(sizeof kIcc + 2)});
            at = end;
        }
        std::sort(icc.begin(), icc.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
        for (const auto &[sequence, part] : icc) picture.iccProfile.insert(picture.iccProfile.end(), part.begin(), part.end());
        return {};
    }
    if (StartsAt(file, 0, "\x89PNG", 4)) {
        bool profile = false;
        for (size_t at = 8; at + 12 <= file.size();) {
            const uint32_t length = Big32(file, at);
            if (length > file.size() - at - 12 || StartsAt(file, at + 4, "IDAT", 4)) break;
            const size_t body = at + 8;
            if (StartsAt(file, at + 4, "eXIf", 4) && m.exif.empty())
                m.exif.assign(file.begin() + body, file.begin() + body + length);
            if (StartsAt(file, at + 4, "iTXt", 4) && StartsAt(file, body, kXmpKeyword, sizeof kXmpKeyword) &&
                length > sizeof kXmpKeyword + 2 && file[body + sizeof kXmpKeyword] == 0 && m.xmp.empty()) {
                // Past the keyword, the flags, the language and the translated keyword.
                size_t text = body + sizeof kXmpKeyword + 2;
                for (int field = 0; field < 2 && text < body + length; ++field)
                    while (text < body + length && file[text++] != 0) {}
                if (text <= body + length) m.xmp.assign(file.begin() + text, file.begin() + body + length);
            }
            profile = profile || StartsAt(file, at + 4, "iCCP", 4);
            at += 12 + size_t{length};
        }
        return profile ? "a colour profile" : "";
    }
    if (StartsAt(file, 0, "RIFF", 4) && StartsAt(file, 8, "WEBP", 4)) {
        for (size_t at = 12; at + 8 <= file.size();) {
            const uint32_t length = Little32(file, at + 4);
            if (length > file.size() - at - 8) break;
            const auto body = file.begin() + static_cast<ptrdiff_t>(at + 8);
            if (StartsAt(file, at, "EXIF", 4)) m.exif.assign(body, body + length);
            if (StartsAt(file, at, "XMP ", 4)) m.xmp.assign(body, body + length);
            if (StartsAt(file, at, "ICCP", 4)) picture.iccProfile.assign(body, body + length);
            at += 8 + size_t{length} + (length & 1);
        }
        return {};
    }
    return CarriedBlocks(file);
}

std::vector<uint8_t> WithCarried(const std::vector<uint8_t> &encoded, const Picture &picture, Format format) {
    const Metadata &m = picture.metadata;
    if (format == Format::Jpeg && StartsAt(encoded, 0, "\xFF\xD8", 2)) {
        // After the JFIF header where the encoder wrote one.
        size_t at = 2;
        if (encoded.size() > 6 && encoded[2] == 0xFF && encoded[3] == 0xE0) at = 4 + Big16(encoded, 4);
        std::vector<uint8_t> out(encoded.begin(), encoded.begin() + static_cast<ptrdiff_t>(std::min(at, encoded.size())));
        Segment(out, 0xE1, kExif, sizeof kExif, m.exif);
        Segment(out, 0xE1, kXmp, sizeof kXmp, m.xmp);
        // The profile in pieces of at most 65519 bytes, each with its number and the count.
        constexpr size_t kPiece = 65519;
        const size_t pieces = (picture.iccProfile.size() + kPiece - 1) / kPiece;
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
    if (format == Format::Png && StartsAt(encoded, 0, "\x89PNG", 4) && encoded.size() >= 33) {
        std::vector<uint8_t> out(encoded.begin(), encoded.begin() + 33);  // the signature and IHDR
        if (!m.exif.empty()) Chunk(out, "eXIf", m.exif);
        if (!m.xmp.empty()) {
            std::vector<uint8_t> text(kXmpKeyword, kXmpKeyword + sizeof kXmpKeyword);
            text.insert(text.end(), {0, 0, 0, 0});
            text.insert(text.end(), m.xmp.begin(), m.xmp.end());
            Chunk(out, "iTXt", text);
        }
        out.insert(out.end(), encoded.begin() + 33, encoded.end());
        return out;
    }
    return encoded;
}

}  // namespace kotool
