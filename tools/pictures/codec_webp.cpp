// WebP through libwebp: still pictures and animations in, keeping alpha,
// the colour profile, EXIF and XMP; lossy at a quality out, with alpha when
// the picture has it, many frames through libwebp's animation encoder.
#include <string>

#include <memory>

#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include "codecs.h"

namespace kotool {

namespace {

// Packs three bytes into one 0x00RRGGBB word, so 255, 128, 0 gives 0xFF8000. The fourth byte is
// not read: callers copy alpha into its own plane.
uint32_t WordOf(const uint8_t *rgba) {
    return static_cast<uint32_t>(rgba[0]) << 16 | static_cast<uint32_t>(rgba[1]) << 8 | rgba[2];
}

// The chunks the file carries beside its frames, onto its first picture.
void TakeChunks(const std::vector<uint8_t> &bytes, Picture &picture) {
    // A view, not a copy: the demuxer and the chunks it hands out point into `bytes`, hence the
    // assign below, which copies each one out.
    const WebPData data{bytes.data(), bytes.size()};
    std::unique_ptr<WebPDemuxer, void (*)(WebPDemuxer *)> demux(WebPDemux(&data), WebPDemuxDelete);
    if (!demux) return;
    for (const auto &[name, into] : {std::pair{"ICCP", &picture.iccProfile}, {"EXIF", &picture.metadata.exif},
                                     {"XMP ", &picture.metadata.xmp}}) {
        WebPChunkIterator chunk;
        // Chunk names are four characters, which is why XMP has a trailing space. The 1 asks for
        // the first chunk of that name, so a repeated one is ignored, and the iterator is released
        // only where the call filled it.
        if (WebPDemuxGetChunk(demux.get(), name, 1, &chunk)) {
            into->assign(chunk.chunk.bytes, chunk.chunk.bytes + chunk.chunk.size);
            WebPDemuxReleaseChunkIterator(&chunk);
        }
    }
}

// Walks the animation from its start, since libwebp builds each frame on the canvas the earlier
// ones left. Frames ahead of range.first are therefore decoded too, then passed over. Each kept
// frame is a full canvas, not the changed rectangle alone.
Frames DecodeAnimation(const std::vector<uint8_t> &bytes, FrameRange range) {
    const WebPData data{bytes.data(), bytes.size()};
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options)) throw Failure("cannot decode WebP animations with this libwebp");
    options.color_mode = MODE_RGBA;
    options.use_threads = 0;
    std::unique_ptr<WebPAnimDecoder, void (*)(WebPAnimDecoder *)> decoder(WebPAnimDecoderNew(&data, &options),
                                                                          WebPAnimDecoderDelete);
    if (!decoder) throw Failure("a damaged WebP");
    WebPAnimInfo info;
    if (!WebPAnimDecoderGetInfo(decoder.get(), &info)) throw Failure("a damaged WebP");
    if (const std::string problem = SizeProblem(info.canvas_width, info.canvas_height); !problem.empty())
        throw Failure(problem);
    Frames frames;
    frames.animation = true;
    frames.loops = static_cast<int>(info.loop_count);
    // Zero in loop_count means play for ever, so a flag has to say that the count came from the
    // file; EncodeAnimation reads both.
    frames.loopsGiven = true;
    const int width = static_cast<int>(info.canvas_width), height = static_cast<int>(info.canvas_height);
    size_t index = 0;
    int shown = 0;  // when the frame before ended, in ms
    while (WebPAnimDecoderHasMoreFrames(decoder.get())) {
        // Ends after one kept frame unless the range runs to the end. With first = 2, indexes 0
        // and 1 are skipped, 2 is kept and leaves index at 3, and 3 > 2 stops here.
        if (!range.toEnd && index > range.first) break;
        // The decoder owns this canvas and reuses it at its next call, so the pixels are copied
        // out in the same turn.
        uint8_t *rgba = nullptr;
        int ends = 0;
        if (!WebPAnimDecoderGetNext(decoder.get(), &rgba, &ends)) throw Failure("a damaged WebP");
        if (index++ < range.first) {
            // Tracked for skipped frames as well, or the first kept one would be given all the
            // time before it: with ends at 100 and 250 ms and first = 1, its delay is 250 - 100 =
            // 150.
            shown = ends;
            continue;
        }
        if (const std::string problem = FramesProblem(frames, width, height); !problem.empty()) throw Failure(problem);
        Picture picture(width, height);
        picture.alpha.resize(picture.pixels.size());
        for (size_t i = 0; i < picture.pixels.size(); ++i) {
            picture.pixels[i] = WordOf(rgba + i * 4);
            picture.alpha[i] = rgba[i * 4 + 3];
        }
        // A frame's timestamp is when it ends.
        picture.delay = ends - shown;
        shown = ends;
        frames.pictures.push_back(std::move(picture));
    }
    // An empty result means the file ran out before a frame at range.first, so index is its full
    // count here.
    if (frames.pictures.empty())
        throw Failure("it holds " + std::to_string(index) + (index == 1 ? " frame" : " frames") + ": there is no frame " +
                      std::to_string(range.first + 1));
    DropAlphaWhereOpaque(frames);
    if (range.first == 0) TakeChunks(bytes, frames.pictures.front());
    return frames;
}

// The picture as libwebp takes it, ARGB words.
struct EncoderPicture {
    WebPPicture picture;
    explicit EncoderPicture(const Picture &from) {
        if (!WebPPictureInit(&picture)) throw Failure("cannot encode the picture as WebP");
        // Set ahead of WebPPictureAlloc, which goes by this flag and the size in choosing the
        // planes to allocate.
        picture.use_argb = 1;
        picture.width = from.width;
        picture.height = from.height;
        if (!WebPPictureAlloc(&picture)) throw Failure("cannot encode the picture as WebP: out of memory");
        for (int y = 0; y < from.height; ++y)
            for (int x = 0; x < from.width; ++x) {
                const size_t i = static_cast<size_t>(y) * from.width + x;
                const uint32_t a = from.alpha.empty() ? 255 : from.alpha[i];
                // argb_stride counts pixels, not bytes, and may exceed the width. Masking keeps
                // the word's top byte out of alpha: 0x336699 in a picture without alpha becomes
                // 0xFF336699.
                picture.argb[static_cast<size_t>(y) * picture.argb_stride + x] = a << 24 | (from.pixels[i] & 0xFFFFFF);
            }
    }
    ~EncoderPicture() { WebPPictureFree(&picture); }
    EncoderPicture(const EncoderPicture &) = delete;
    EncoderPicture &operator=(const EncoderPicture &) = delete;
};

// Works on its own copy of the frames, so what OnOneCanvas does to them does not reach the
// caller's. The encoder takes each frame with the time it starts, not how long it lasts, so the
// delays are summed on the way.
std::vector<uint8_t> EncodeAnimation(Frames frames, int quality) {
    OnOneCanvas(frames);
    const Picture &first = frames.pictures.front();
    WebPAnimEncoderOptions options;
    WebPConfig config;
    if (!WebPAnimEncoderOptionsInit(&options) || !WebPConfigInit(&config))
        throw Failure("cannot encode WebP animations with this libwebp");
    // Pages shown as an animation play for ever.
    options.anim_params.loop_count = frames.loopsGiven ? std::max(frames.loops, 0) : 0;
    config.quality = static_cast<float>(quality);
    std::unique_ptr<WebPAnimEncoder, void (*)(WebPAnimEncoder *)> encoder(
        WebPAnimEncoderNew(first.width, first.height, &options), WebPAnimEncoderDelete);
    if (!encoder) throw Failure("cannot encode the picture as WebP: out of memory");
    // Start of the next frame in ms. Delays of 40, 0 and 60 give starts at 0, 40 and 140 and an
    // end at 200.
    int at = 0;
    for (const Picture &picture : frames.pictures) {
        EncoderPicture frame(picture);
        if (!WebPAnimEncoderAdd(encoder.get(), &frame.picture, at, &config))
            throw Failure(std::string("cannot encode the picture as WebP: ") + WebPAnimEncoderGetError(encoder.get()));
        // A frame without a time shows for 100 ms, as browsers show it.
        at += picture.delay > 0 ? picture.delay : 100;
    }
    WebPData assembled{nullptr, 0};
    // The null frame ends the input, and its time is the only thing that tells how long the last
    // frame shows. It has to come before assembling.
    if (!WebPAnimEncoderAdd(encoder.get(), nullptr, at, nullptr) ||
        !WebPAnimEncoderAssemble(encoder.get(), &assembled))
        throw Failure(std::string("cannot encode the picture as WebP: ") + WebPAnimEncoderGetError(encoder.get()));
    std::vector<uint8_t> webp(assembled.bytes, assembled.bytes + assembled.size);
    WebPDataClear(&assembled);
    return webp;
}

// Goes through libwebp's one-call encoders with tightly packed rows: the stride passed is width
// times 3 or 4, with no padding. An alpha channel goes in only when the picture holds one.
std::vector<uint8_t> EncodeStill(const Picture &picture, int quality) {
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
    // Reached on failure too, where the pointer may still be null, which WebPFree accepts. The
    // throw comes after it so that the buffer does not leak.
    WebPFree(out);
    if (webp.empty()) throw Failure("cannot encode the picture as WebP");
    return webp;
}

}  // namespace

Frames DecodeWebp(const std::vector<uint8_t> &bytes, FrameRange range) {
    // The length test comes first because the two strings are built from bytes 0 to 3 and 8 to 11;
    // bytes 4 to 7 hold the RIFF size and are not compared.
    if (bytes.size() < 12 || std::string(bytes.begin(), bytes.begin() + 4) != "RIFF" ||
        std::string(bytes.begin() + 8, bytes.begin() + 12) != "WEBP")
        throw Failure("not a WebP picture");
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(bytes.data(), bytes.size(), &features) != VP8_STATUS_OK) throw Failure("a damaged WebP");
    if (features.has_animation) return DecodeAnimation(bytes, range);
    if (range.first > 0) throw Failure("it holds 1 frame: there is no frame " + std::to_string(range.first + 1));
    if (const std::string problem = SizeProblem(features.width, features.height); !problem.empty())
        throw Failure(problem);
    Picture picture;
    picture.width = features.width;
    picture.height = features.height;
    std::vector<uint8_t> rgba(static_cast<size_t>(picture.width) * picture.height * 4);
    if (!WebPDecodeRGBAInto(bytes.data(), bytes.size(), rgba.data(), rgba.size(), picture.width * 4))
        throw Failure("a damaged WebP");
    picture.pixels = PixelBuffer(picture.width, picture.height);
    TakeChunks(bytes, picture);
    // An empty alpha plane stands for an opaque picture, so one is made only when the header
    // announces alpha.
    if (features.has_alpha) picture.alpha.resize(picture.pixels.size());
    for (size_t i = 0; i < picture.pixels.size(); ++i) {
        const uint8_t *p = &rgba[i * 4];
        picture.pixels[i] = WordOf(p);
        if (features.has_alpha) picture.alpha[i] = p[3];
    }
    Frames frames;
    frames.pictures.push_back(std::move(picture));
    return frames;
}

// Needs at least one frame, as front() is taken without a check. The pixels are encoded first, and
// the profile and metadata are then added to the finished file, since neither encoder above writes
// them.
std::vector<uint8_t> EncodeWebp(const Frames &frames, int quality) {
    for (const Picture &picture : frames.pictures)
        if (picture.width > WEBP_MAX_DIMENSION || picture.height > WEBP_MAX_DIMENSION)
            throw Failure("WebP holds at most " + std::to_string(WEBP_MAX_DIMENSION) + " pixels a side");
    const Picture &picture = frames.pictures.front();
    std::vector<uint8_t> webp;
    if (frames.pictures.size() > 1) {
        webp = EncodeAnimation(frames, quality);
    } else {
        webp = EncodeStill(picture, quality);
    }
    if (picture.iccProfile.empty() && picture.metadata.exif.empty() && picture.metadata.xmp.empty()) return webp;
    // The profile and the metadata go in chunks of the extended format,
    // which libwebpmux lays out (and marks in its header).
    const WebPData image{webp.data(), webp.size()};
    // The 0 means libwebpmux refers to the bytes of `webp` instead of copying them, so `webp` must
    // stay unchanged until the result is assembled.
    std::unique_ptr<WebPMux, void (*)(WebPMux *)> mux(WebPMuxCreate(&image, 0), WebPMuxDelete);
    if (!mux) throw Failure("cannot add the colour profile and metadata to the WebP");
    for (const auto &[name, block] : {std::pair{"ICCP", &picture.iccProfile}, {"EXIF", &picture.metadata.exif},
                                      {"XMP ", &picture.metadata.xmp}}) {
        const WebPData chunk{block->data(), block->size()};
        // Not copied either: the blocks belong to the caller's first frame, which outlives the
        // mux. Empty blocks are passed over, so no chunk of zero length is written.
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
