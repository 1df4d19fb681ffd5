// WebP through libwebp: still pictures (the first frame of none other) in,
// keeping alpha; lossy at a quality out, with alpha when the picture has it.
#include <string>

#include <memory>

#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include "codecs.h"

namespace kotool {

Picture DecodeWebp(const std::vector<uint8_t> &bytes) {
    if (bytes.size() < 12 || std::string(bytes.begin(), bytes.begin() + 4) != "RIFF" ||
        std::string(bytes.begin() + 8, bytes.begin() + 12) != "WEBP")
        throw Failure("not a WebP picture");
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(bytes.data(), bytes.size(), &features) != VP8_STATUS_OK) throw Failure("a damaged WebP");
    if (features.has_animation) throw Failure("an animated WebP, which the tool does not read");
    if (const std::string problem = SizeProblem(features.width, features.height); !problem.empty())
        throw Failure(problem);
    Picture picture;
    picture.width = features.width;
    picture.height = features.height;
    std::vector<uint8_t> rgba(static_cast<size_t>(picture.width) * picture.height * 4);
    if (!WebPDecodeRGBAInto(bytes.data(), bytes.size(), rgba.data(), rgba.size(), picture.width * 4))
        throw Failure("a damaged WebP");
    picture.pixels = PixelBuffer(picture.width, picture.height);
    // The ICC profile, a chunk of the extended format.
    const WebPData data{bytes.data(), bytes.size()};
    if (std::unique_ptr<WebPDemuxer, void (*)(WebPDemuxer *)> demux(WebPDemux(&data), WebPDemuxDelete); demux) {
        for (const auto &[name, into] : {std::pair{"ICCP", &picture.iccProfile}, {"EXIF", &picture.metadata.exif},
                                         {"XMP ", &picture.metadata.xmp}}) {
            WebPChunkIterator chunk;
            if (WebPDemuxGetChunk(demux.get(), name, 1, &chunk)) {
                into->assign(chunk.chunk.bytes, chunk.chunk.bytes + chunk.chunk.size);
                WebPDemuxReleaseChunkIterator(&chunk);
            }
        }
    }
    if (features.has_alpha) picture.alpha.resize(picture.pixels.size());
    for (size_t i = 0; i < picture.pixels.size(); ++i) {
        const uint8_t *p = &rgba[i * 4];
        picture.pixels[i] = static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2];
        if (features.has_alpha) picture.alpha[i] = p[3];
    }
    return picture;
}

std::vector<uint8_t> EncodeWebp(const Picture &picture, int quality) {
    if (picture.width > WEBP_MAX_DIMENSION || picture.height > WEBP_MAX_DIMENSION)
        throw Failure("WebP holds at most " + std::to_string(WEBP_MAX_DIMENSION) + " pixels a side");
    const bool alpha = !picture.alpha.empty();
    const int channels = alpha ? 4 : 3;
    std::vector<uint8_t> samples(picture.pixels.size() * channels);
    for (size_t i = 0; i < picture.pixels.size(); ++i) {
        uint8_t *out = &samples[i * channels];
        out[0] = static_cast<uint8_t>(picture.pixels[i] >> 16);
        out[1] = static_cast<uint8_t>(picture.pixels[i] >> 8);
        out[2] = static_cast<uint8_t>(picture.pixels[i]);
        if (alpha) out[3] = picture.alpha[i];
    }
    uint8_t *out = nullptr;
    const size_t size = alpha ? WebPEncodeRGBA(samples.data(), picture.width, picture.height, picture.width * 4,
                                               static_cast<float>(quality), &out)
                              : WebPEncodeRGB(samples.data(), picture.width, picture.height, picture.width * 3,
                                              static_cast<float>(quality), &out);
    std::vector<uint8_t> webp;
    if (size && out) webp.assign(out, out + size);
    WebPFree(out);
    if (webp.empty()) throw Failure("cannot encode the picture as WebP");
    if (picture.iccProfile.empty() && picture.metadata.exif.empty() && picture.metadata.xmp.empty()) return webp;
    // The profile and the metadata go in chunks of the extended format,
    // which libwebpmux lays out (and marks in its header).
    const WebPData image{webp.data(), webp.size()};
    std::unique_ptr<WebPMux, void (*)(WebPMux *)> mux(WebPMuxCreate(&image, 0), WebPMuxDelete);
    if (!mux) throw Failure("cannot add the colour profile and metadata to the WebP");
    for (const auto &[name, block] : {std::pair{"ICCP", &picture.iccProfile}, {"EXIF", &picture.metadata.exif},
                                      {"XMP ", &picture.metadata.xmp}}) {
        const WebPData chunk{block->data(), block->size()};
        if (!block->empty() && WebPMuxSetChunk(mux.get(), name, &chunk, 0) != WEBP_MUX_OK)
            throw Failure("cannot add the colour profile and metadata to the WebP");
    }
    WebPData assembled{nullptr, 0};
    if (WebPMuxAssemble(mux.get(), &assembled) != WEBP_MUX_OK)
        throw Failure("cannot add the colour profile and metadata to the WebP");
    std::vector<uint8_t> profiled(assembled.bytes, assembled.bytes + assembled.size);
    WebPDataClear(&assembled);
    return profiled;
}

}  // namespace kotool
