// GIF through giflib.  Reading: every frame laid over what the frames
// before it left, as viewers show them (the screen transparent where no
// frame has drawn yet), with each frame's delay and the loop count; the
// records are read one by one so that nothing past the last frame wanted is
// decoded.  Writing: every frame whole, in a palette of its own.
#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include <gif_lib.h>

#include "codecs.h"
#include "gif_screen.h"
#include "palette.h"

namespace kotool {

namespace {

// A read cursor over the caller's bytes, which it does not own. DecodeGif also looks at offset to
// tell a file that simply ran out from one damaged midway.
struct Source {
    const std::vector<uint8_t> *bytes;
    size_t offset = 0;
};

// Gives giflib fewer bytes than it asked for at the end of the data, and giflib takes a short
// count as a failed read. As got never exceeds left, offset stays within the size and the
// subtraction cannot wrap.
int ReadFromMemory(GifFileType *gif, GifByteType *out, int count) {
    auto *source = static_cast<Source *>(gif->UserData);
    const size_t left = source->bytes->size() - source->offset;
    const size_t got = count < 0 ? 0 : std::min(left, static_cast<size_t>(count));
    std::memcpy(out, source->bytes->data() + source->offset, got);
    source->offset += got;
    return static_cast<int>(got);
}

int WriteToMemory(GifFileType *gif, const GifByteType *in, int count) {
    auto *out = static_cast<std::vector<uint8_t> *>(gif->UserData);
    out->insert(out->end(), in, in + count);
    return count;
}

struct Closer {
    void operator()(GifFileType *gif) const {
        int ignored;
        DGifCloseFile(gif, &ignored);
    }
};

// GifErrorString returns null for a code it does not know, and a std::string must not be built
// from null.
std::string Cause(int code) {
    const char *text = GifErrorString(code);
    return text ? std::string("a damaged GIF: ") + text : "a damaged GIF";
}

// What a graphic control block says of the frame after it.
struct Control {
    // Pixels are unsigned bytes, so -1 equals none of them and every pixel is drawn.
    int transparent = -1;
    int disposal = 0;
    int delay = 0;  // ms
};

}  // namespace

// Frames are counted from 0. Those before range.first are still decoded and drawn, since later
// ones build on them, but only frames from range.first on are stored. Without range.toEnd that is
// the one frame at range.first.
Frames DecodeGif(const std::vector<uint8_t> &bytes, FrameRange range) {
    if (bytes.size() < 6 || (std::memcmp(bytes.data(), "GIF87a", 6) != 0 && std::memcmp(bytes.data(), "GIF89a", 6) != 0))
        throw Failure("not a GIF picture");
    // Declared before the handle, so that it is destroyed after it: giflib keeps a pointer to it
    // for every read.
    Source source{&bytes};
    int error = 0;
    std::unique_ptr<GifFileType, Closer> gif(DGifOpen(&source, ReadFromMemory, &error));
    if (!gif) throw Failure(Cause(error));
    const int width = gif->SWidth, height = gif->SHeight;
    if (const std::string problem = SizeProblem(width, height); !problem.empty()) throw Failure(problem);
    Frames frames;
    frames.animation = true;
    // The screen as the frames so far left it, made at the first frame.
    std::optional<GifScreen> screen;
    size_t index = 0;
    Control control;
    for (;;) {
        GifRecordType record;
        if (DGifGetRecordType(gif.get(), &record) == GIF_ERROR) {
            // A file cut after its last whole frame, its trailer missing, is
            // shown whole by every viewer.
            if (index > 0 && source.offset == bytes.size()) break;
            throw Failure(Cause(gif->Error));
        }
        if (record == TERMINATE_RECORD_TYPE) break;
        if (record == EXTENSION_RECORD_TYPE) {
            int code;
            GifByteType *block;
            if (DGifGetExtension(gif.get(), &code, &block) == GIF_ERROR) throw Failure(Cause(gif->Error));
            // block[0] is the length of the data after it, so testing for 11 first keeps the
            // comparison inside the block.
            const bool looping = code == APPLICATION_EXT_FUNC_CODE && block && block[0] == 11 &&
                                 std::memcmp(block + 1, "NETSCAPE2.0", 11) == 0;
            if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4) {
                // The low bit says whether block[4] counts, and the next field up is the disposal:
                // a packed byte of 9 (binary 1001) gives a transparent index and disposal 2.
                control.transparent = (block[1] & 1) ? block[4] : -1;
                control.disposal = (block[1] >> 2) & 7;
                // The file counts in hundredths of a second, low byte first: bytes 44 and 1 are
                // 300, kept as 3000 ms.
                control.delay = (block[2] | block[3] << 8) * 10;
            }
            // Every sub-block has to be read, wanted or not, before the next record can be; block
            // turns null at the terminator.
            while (block) {
                if (DGifGetExtensionNext(gif.get(), &block) == GIF_ERROR) throw Failure(Cause(gif->Error));
                // The loop count is in a sub-block after the name, marked by a leading 1: the
                // bytes 3, 1, 5, 0 give 5 loops.
                if (looping && block && block[0] >= 3 && block[1] == 1) {
                    frames.loops = block[2] | block[3] << 8;
                    frames.loopsGiven = true;
                }
            }
            continue;
        }
        if (record != IMAGE_DESC_RECORD_TYPE) continue;
        // Checked before the image is decoded: with range.first at 2, frames 0, 1 and 2 are drawn
        // and the fourth is left unread.
        if (!range.toEnd && index > range.first) break;
        if (DGifGetImageDesc(gif.get()) == GIF_ERROR) throw Failure(Cause(gif->Error));
        const GifImageDesc &frame = gif->Image;
        // A frame states its own size apart from the screen's, and the row buffer and row order
        // below are sized by it.
        if (const std::string problem = SizeProblem(frame.Width, frame.Height); !problem.empty()) throw Failure(problem);
        // A frame's own palette wins over the one shared by the file.
        const ColorMapObject *map = frame.ColorMap ? frame.ColorMap : gif->SColorMap;
        if (!map) throw Failure("a GIF without colours");
        // A damaged file can hold indices past the end of its palette; they come out black instead
        // of reading beyond the table.
        auto colourOf = [&](int i) -> uint32_t {
            if (i < 0 || i >= map->ColorCount) return 0;
            const GifColorType &c = map->Colors[i];
            return static_cast<uint32_t>(c.Red) << 16 | static_cast<uint32_t>(c.Green) << 8 | c.Blue;
        };
        if (!screen) {
            const ColorMapObject *screenMap = gif->SColorMap ? gif->SColorMap : map;
            // A background index outside the palette falls back to entry 0.
            const int background = gif->SBackGroundColor < screenMap->ColorCount ? gif->SBackGroundColor : 0;
            const GifColorType &c = screenMap->Colors[background];
            screen.emplace(width, height,
                           static_cast<uint32_t>(c.Red) << 16 | static_cast<uint32_t>(c.Green) << 8 | c.Blue);
        }
        // For each frame the order is Begin, the Puts, Shown, then End: the picture is taken while
        // the frame is still in place, before End is given its disposal.
        screen->Begin(control.disposal);
        std::vector<GifPixelType> line(frame.Width);
        // Interlaced frames come in four passes of rows.
        std::vector<int> order;
        if (frame.Interlace) {
            // For 10 rows the passes are 0 8, then 4, then 2 6, then 1 3 5 7 9.
            for (const auto &[start, step] : {std::pair{0, 8}, {4, 8}, {2, 4}, {1, 2}})
                for (int y = start; y < frame.Height; y += step) order.push_back(y);
        } else {
            for (int y = 0; y < frame.Height; ++y) order.push_back(y);
        }
        // The data comes in the order of the list, so y is where the row belongs, not how many
        // have been read.
        for (int y : order) {
            if (DGifGetLine(gif.get(), line.data(), frame.Width) == GIF_ERROR) throw Failure(Cause(gif->Error));
            for (int x = 0; x < frame.Width; ++x)
                if (line[x] != control.transparent) screen->Put(frame.Left + x, frame.Top + y, colourOf(line[x]));
        }
        if (index >= range.first) {
            if (const std::string problem = FramesProblem(frames, width, height); !problem.empty())
                throw Failure(problem);
            frames.pictures.push_back(screen->Shown(control.delay));
        }
        screen->End(frame.Left, frame.Top, frame.Width, frame.Height, control.disposal);
        // A control block holds for one frame only; a frame without one must not inherit this
        // one's transparency, disposal or delay.
        control = Control{};
        ++index;
    }
    if (index == 0) throw Failure("a GIF without a picture");
    // Counted from 1 for the reader: range.first of 5 in a file of three says it holds 3 frames
    // and there is no frame 6.
    if (frames.pictures.empty())
        throw Failure("it holds " + std::to_string(index) + (index == 1 ? " frame" : " frames") + ": there is no frame " +
                      std::to_string(range.first + 1));
    DropAlphaWhereOpaque(frames);
    return frames;
}

// Needs at least one picture, as the first sets the screen size that all the others must match.
std::vector<uint8_t> EncodeGif(const Frames &frames) {
    const Picture &first = frames.pictures.front();
    if (first.width > 65535 || first.height > 65535) throw Failure("GIF holds at most 65535 pixels a side");
    // Declared before the handle, because closing it, even while an exception unwinds, can still
    // write here through WriteToMemory.
    std::vector<uint8_t> out;
    int error = 0;
    struct Ender {
        void operator()(GifFileType *gif) const {
            int ignored;
            EGifCloseFile(gif, &ignored);
        }
    };
    std::unique_ptr<GifFileType, Ender> gif(EGifOpen(&out, WriteToMemory, &error));
    if (!gif) throw Failure(Cause(error));
    auto check = [&](int status) {
        if (status == GIF_ERROR) throw Failure("cannot encode the picture as GIF: " + Cause(gif->Error));
    };
    // Selects GIF89a, the version that has the loop and graphic control extensions written below.
    EGifSetGifVersion(gif.get(), true);
    check(EGifPutScreenDesc(gif.get(), first.width, first.height, 8, 0, nullptr));
    const bool many = frames.pictures.size() > 1;
    // Pages shown as an animation play for ever.
    if (frames.loopsGiven || (many && !frames.animation)) {
        // A count of 0 means for ever. An animation that gave no count gets no block at all, so it
        // stays without one when read back.
        const int loops = frames.loopsGiven ? std::clamp(frames.loops, 0, 65535) : 0;
        // Low byte first: 300 loops become 44 and 1.
        const GifByteType count[3] = {1, static_cast<GifByteType>(loops & 0xFF), static_cast<GifByteType>(loops >> 8)};
        check(EGifPutExtensionLeader(gif.get(), APPLICATION_EXT_FUNC_CODE));
        check(EGifPutExtensionBlock(gif.get(), 11, "NETSCAPE2.0"));
        check(EGifPutExtensionBlock(gif.get(), 3, count));
        check(EGifPutExtensionTrailer(gif.get()));
    }
    for (const Picture &picture : frames.pictures) {
        if (picture.width != first.width || picture.height != first.height)
            throw Failure("cannot encode frames of different sizes as one GIF");
        const Indexed indexed = InPalette(picture);
        if (many || indexed.transparent >= 0) {
            // Each frame is whole: one with transparent pixels is cleared
            // away before the next, so that it does not show through.
            GraphicsControlBlock control{};
            control.DisposalMode = indexed.transparent >= 0 ? DISPOSE_BACKGROUND : DISPOSE_DO_NOT;
            // Milliseconds to hundredths of a second, rounded to the nearest: 44 gives 4 and 45
            // gives 5.
            control.DelayTime = std::clamp((picture.delay + 5) / 10, 0, 65535);
            control.TransparentColor = indexed.transparent >= 0 ? indexed.transparent : NO_TRANSPARENT_COLOR;
            GifByteType block[4];
            const size_t length = EGifGCBToExtension(&control, block);
            check(EGifPutExtension(gif.get(), GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), block));
        }
        // giflib accepts only palettes whose size is a power of two: 5 colours grow the size from
        // 2 through 4 to 8, and the three spare entries stay black.
        int size = 2, depth = 1;
        while (size < static_cast<int>(indexed.colours.size())) size *= 2, ++depth;
        std::vector<GifColorType> colours(size, GifColorType{0, 0, 0});
        for (size_t i = 0; i < indexed.colours.size(); ++i)
            colours[i] = GifColorType{static_cast<GifByteType>(indexed.colours[i] >> 16),
                                      static_cast<GifByteType>(indexed.colours[i] >> 8),
                                      static_cast<GifByteType>(indexed.colours[i])};
        // giflib copies the colours into the map, and copies the map again for the image, so this
        // one is freed at the end of each frame.
        std::unique_ptr<ColorMapObject, void (*)(ColorMapObject *)> map(GifMakeMapObject(size, colours.data()),
                                                                        GifFreeMapObject);
        if (!map) throw Failure("cannot encode the picture as GIF: out of memory");
        check(EGifPutImageDesc(gif.get(), 0, 0, picture.width, picture.height, false, map.get()));
        std::vector<GifPixelType> row(picture.width);
        for (int y = 0; y < picture.height; ++y) {
            // EGifPutLine wants a row it may write to, so each is copied out of the const indices.
            // The cast comes before the multiplication so that the offset cannot overflow an int.
            std::copy_n(indexed.indices.begin() + static_cast<ptrdiff_t>(y) * picture.width, picture.width, row.begin());
            check(EGifPutLine(gif.get(), row.data(), picture.width));
        }
    }
    // Closing writes the trailer.
    GifFileType *ending = gif.release();
    // Closing frees the handle, which is why the unique_ptr has let go of it first: Ender would
    // otherwise close it a second time. The cause comes back through error, as gif->Error is gone
    // by then.
    if (EGifCloseFile(ending, &error) == GIF_ERROR) throw Failure("cannot encode the picture as GIF: " + Cause(error));
    return out;
}

}  // namespace kotool
