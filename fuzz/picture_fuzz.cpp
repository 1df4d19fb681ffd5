// Feeds arbitrary bytes to the tool's picture decoders (told apart by their
// first bytes, as a file is) and to the reader of the orientation the file
// records.  A decoder may refuse the bytes with a Failure;
// anything else (a crash, an out-of-bounds read, a leak, a size it decodes
// past the limit) is a fault.
#include <cstdint>
#include <cstdlib>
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
    return 0;
}
