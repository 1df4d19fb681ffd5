// Feeds arbitrary bytes to the tool's picture decoders (told apart by their
// first bytes, as a file is), to the JPEG reader of a band at a time and to
// the reader of the orientation the file records.  A decoder may refuse the bytes with a Failure;
// anything else (a crash, an out-of-bounds read, a leak, a size it decodes
// past the limit) is a fault.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

#include "codecs.h"
#include "orientation.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::vector<uint8_t> bytes(data, data + size);
    // Any number may come back; reading it must stay within the bytes.
    volatile uint32_t orientation = kotool::RecordedOrientation(bytes);
    (void)orientation;
    try {
        // Every frame: the frames after the first are where a GIF's disposal
        // and a TIFF's directory chain are walked.
        const kotool::Frames frames = kotool::DecodeAny(bytes, {0, true});
        uint64_t held = 0;
        for (const kotool::Picture &picture : frames.pictures) {
            const uint64_t pixels = uint64_t(picture.width) * uint64_t(picture.height);
            held += pixels;
            if (picture.width <= 0 || picture.height <= 0 || picture.pixels.size() != pixels ||
                (!picture.alpha.empty() && picture.alpha.size() != pixels))
                std::abort();
        }
        if (frames.pictures.empty() || held > uint64_t(kotool::kMostPixels)) std::abort();
    } catch (const kotool::Failure &) {
    }
    // The same bytes read a band at a time, as the tool streams a JPEG (a
    // PNG's whole reading above goes through the same row reader).
    try {
        const auto shared = std::make_shared<const std::vector<uint8_t>>(bytes);
        if (std::optional<kotool::RowSource> rows = kotool::JpegRowSource(shared)) {
            const kotool::Picture &header = rows->header;
            if (header.width <= 0 || header.height <= 0 ||
                uint64_t(header.width) * uint64_t(header.height) > uint64_t(kotool::kMostPixels))
                std::abort();
            std::vector<uint32_t> band(size_t(header.width) * 7);
            for (int y = 0; y < header.height; y += 7) rows->read(band.data(), nullptr, std::min(7, header.height - y));
        }
    } catch (const kotool::Failure &) {
    }
    return 0;
}
