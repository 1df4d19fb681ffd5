// What a photograph carries beside its pixels, kept from its file to the
// output: the EXIF block, the XMP packet and the Photoshop (IPTC) block, as
// the file holds them, and the mending they need once the picture changed.
#pragma once

#include <cstdint>
#include <vector>

namespace kotool {

struct Metadata {
    std::vector<uint8_t> exif;       // a TIFF structure (II or MM), without JPEG's "Exif\0\0"
    std::vector<uint8_t> xmp;        // the XML packet
    std::vector<uint8_t> photoshop;  // JPEG APP13's payload after "Photoshop 3.0\0": IPTC and Adobe's resources
    bool empty() const { return exif.empty() && xmp.empty() && photoshop.empty(); }
};

// What the EXIF block says once the picture is width x height pixels and,
// when `upright`, turned the way it is shown: the orientation 1, the pixel
// sizes those given, and no thumbnail (it would show the picture as it was).
// Changed in place, where the block holds them; a block it cannot read is
// left as it is.
void MendExif(std::vector<uint8_t> &exif, uint32_t width, uint32_t height, bool upright);

}  // namespace kotool
