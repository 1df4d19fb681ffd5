// GIF through giflib: the first frame, over the logical screen's
// background, with the frame's transparent colour as alpha.  The records are
// read one by one so that nothing past the first frame is decoded.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include <gif_lib.h>

#include "codecs.h"

namespace kotool {

namespace {

struct Source {
    const std::vector<uint8_t> *bytes;
    size_t offset = 0;
};

int ReadFromMemory(GifFileType *gif, GifByteType *out, int count) {
    auto *source = static_cast<Source *>(gif->UserData);
    const size_t left = source->bytes->size() - source->offset;
    const size_t got = count < 0 ? 0 : std::min(left, static_cast<size_t>(count));
    std::memcpy(out, source->bytes->data() + source->offset, got);
    source->offset += got;
    return static_cast<int>(got);
}

struct Closer {
    void operator()(GifFileType *gif) const {
        int ignored;
        DGifCloseFile(gif, &ignored);
    }
};

std::string Cause(int code) {
    const char *text = GifErrorString(code);
    return text ? std::string("a damaged GIF: ") + text : "a damaged GIF";
}

}  // namespace

Picture DecodeGif(const std::vector<uint8_t> &bytes) {
    if (bytes.size() < 6 || (std::memcmp(bytes.data(), "GIF87a", 6) != 0 && std::memcmp(bytes.data(), "GIF89a", 6) != 0))
        throw Failure("not a GIF picture");
    Source source{&bytes};
    int error = 0;
    std::unique_ptr<GifFileType, Closer> gif(DGifOpen(&source, ReadFromMemory, &error));
    if (!gif) throw Failure(Cause(error));
    int transparent = -1;
    for (;;) {
        GifRecordType record;
        if (DGifGetRecordType(gif.get(), &record) == GIF_ERROR) throw Failure(Cause(gif->Error));
        if (record == TERMINATE_RECORD_TYPE) throw Failure("a GIF without a picture");
        if (record == EXTENSION_RECORD_TYPE) {
            int code;
            GifByteType *block;
            if (DGifGetExtension(gif.get(), &code, &block) == GIF_ERROR) throw Failure(Cause(gif->Error));
            if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4 && (block[1] & 1)) transparent = block[4];
            while (block) {
                if (DGifGetExtensionNext(gif.get(), &block) == GIF_ERROR) throw Failure(Cause(gif->Error));
            }
            continue;
        }
        if (record != IMAGE_DESC_RECORD_TYPE) continue;
        if (DGifGetImageDesc(gif.get()) == GIF_ERROR) throw Failure(Cause(gif->Error));
        break;
    }
    const int width = gif->SWidth, height = gif->SHeight;
    const GifImageDesc &frame = gif->Image;
    if (const std::string problem = SizeProblem(width, height); !problem.empty()) throw Failure(problem);
    if (const std::string problem = SizeProblem(frame.Width, frame.Height); !problem.empty()) throw Failure(problem);
    const ColorMapObject *map = frame.ColorMap ? frame.ColorMap : gif->SColorMap;
    if (!map) throw Failure("a GIF without colours");
    auto colourOf = [&](int index) -> uint32_t {
        if (index < 0 || index >= map->ColorCount) return 0;
        const GifColorType &c = map->Colors[index];
        return static_cast<uint32_t>(c.Red) << 16 | static_cast<uint32_t>(c.Green) << 8 | c.Blue;
    };
    Picture picture;
    picture.width = width;
    picture.height = height;
    // Outside the frame the screen shows its background; transparent where
    // the frame has a transparent colour, as viewers show it.
    picture.pixels = PixelBuffer(width, height);
    picture.pixels.fill(colourOf(gif->SBackGroundColor));
    if (transparent >= 0) picture.alpha.assign(picture.pixels.size(), 0);
    std::vector<GifPixelType> line(frame.Width);
    // Interlaced frames come in four passes of rows.
    std::vector<int> order;
    if (frame.Interlace) {
        for (int start : {0, 4, 2, 1})
            for (int y = start; y < frame.Height; y += start == 0 ? 8 : start == 4 ? 8 : start == 2 ? 4 : 2)
                order.push_back(y);
    } else {
        for (int y = 0; y < frame.Height; ++y) order.push_back(y);
    }
    for (int y : order) {
        if (DGifGetLine(gif.get(), line.data(), frame.Width) == GIF_ERROR) throw Failure(Cause(gif->Error));
        const int row = frame.Top + y;
        if (row < 0 || row >= height) continue;
        for (int x = 0; x < frame.Width; ++x) {
            const int column = frame.Left + x;
            if (column < 0 || column >= width || line[x] == transparent) continue;
            const size_t at = static_cast<size_t>(row) * width + column;
            picture.pixels[at] = colourOf(line[x]);
            if (transparent >= 0) picture.alpha[at] = 255;
        }
    }
    return picture;
}

}  // namespace kotool
