// The native tool's pictures: a file is read whole, its format told by its
// first bytes, and written whole in the format asked for.
#include <cstring>

#include "codecs.h"
#include "orientation.h"
#include "picture_io.h"

namespace kotool {

// Turns picture files into decoded frames or a source of rows, and frames or rows back into files,
// leaving the compression itself to the codecs. Whole reads go through DecodeFile, which has
// DecodeAny pick a decoder and then stamps each picture with facts about the file. RowsOf and
// RowsInto do the same work band by band, wrapping the codec's callbacks. Codec failures are
// caught at this layer and thrown again with the file's name in front, so the decoders and
// encoders need not know it.
Frames DecodeAny(const std::vector<uint8_t> &bytes, FrameRange range) {
    // The size is tested first, so a short file is never compared past its end. The length comes
    // from strlen, so a signature can hold no zero byte.
    auto starts = [&](const char *magic, size_t at = 0) {
        const size_t length = std::strlen(magic);
        return bytes.size() >= at + length && std::memcmp(bytes.data() + at, magic, length) == 0;
    };
    // These three formats can hold many frames, so their decoders are given the range; those below
    // yield one picture.
    if (starts("GIF8")) return DecodeGif(bytes, range);
    if (starts("II*") || starts("MM")) return DecodeTiff(bytes, range);
    if (starts("RIFF") && starts("WEBP", 8)) return DecodeWebp(bytes, range);
    Frames frames;
    if (starts("\x89PNG")) {
        frames.pictures.push_back(DecodePng(bytes));
    } else if (starts("\xFF\xD8\xFF")) {
        frames.pictures.push_back(DecodeJpeg(bytes));
    } else if (starts("BM")) {
        frames.pictures.push_back(DecodeBmp(bytes));
    } else {
        throw Failure("not a picture the tool reads (PNG, JPEG, BMP, GIF, TIFF or WebP)");
    }
    // Frames count from 0 in the range and from 1 in the message: first = 2 reports "no frame 3".
    if (range.first > 0) throw Failure("it holds 1 picture: there is no frame " + std::to_string(range.first + 1));
    return frames;
}

Frames ReadFrames(const std::string &path, FrameRange range) { return DecodeFile(ReadWholeFile(path), path, range); }

Frames DecodeFile(const std::vector<uint8_t> &bytes, const std::string &path, FrameRange range) {
    try {
        Frames frames = DecodeAny(bytes, range);
        const uint32_t orientation = RecordedOrientation(bytes);
        // Counted from the file's bytes, not from frames.pictures, which may be only the part the
        // range asked for.
        const size_t count = FramesRecorded(bytes);
        for (Picture &picture : frames.pictures) {
            picture.orientation = orientation;
            picture.frames = count;
        }
        return frames;
    } catch (const Failure &failure) {
        throw Failure((path == "-" ? std::string("standard input") : path) + ": " + failure.what());
    }
}

// front() is an lvalue, so without the move the whole picture would be copied out of the
// temporary.
Picture ReadPicture(const std::string &path) { return std::move(ReadFrames(path, {}).pictures.front()); }

void ReadFileInto(const std::string &path, std::vector<uint8_t> &bytes) { ReadWholeFileInto(path, bytes); }

void ReadForRowsInto(const std::string &path, std::vector<uint8_t> &bytes, LeftInFile &left) {
    left = {};  // set only by a file read around its image data
    if (path != "-" && ReadPngAroundImageData(path, bytes, left)) return;
    ReadWholeFileInto(path, bytes);
}

std::optional<RowSource> RowsOf(std::shared_ptr<const std::vector<uint8_t>> bytes, const std::string &path,
                                const LeftInFile &left) {
    const std::vector<uint8_t> &file = *bytes;
    const std::string name = path == "-" ? std::string("standard input") : path;
    std::optional<RowSource> source;
    try {
        // `file` still refers to the vector after `bytes` is moved away; the second test runs only
        // when the first has failed, so `bytes` is moved at most once.
        if (file.size() >= 8 && std::memcmp(file.data(), "\x89PNG", 4) == 0) source = PngRowSource(std::move(bytes), left);
        else if (file.size() >= 3 && std::memcmp(file.data(), "\xFF\xD8\xFF", 3) == 0) source = JpegRowSource(std::move(bytes));
    } catch (const Failure &failure) {
        throw Failure(name + ": " + failure.what());
    }
    if (!source) return source;
    // Rows are decoded after RowsOf has returned, outside its try, so each read needs its own; the
    // name is captured by value to outlive the call.
    source->read = [read = std::move(source->read), name](uint32_t *words, uint8_t *alpha, int count) {
        try {
            read(words, alpha, count);
        } catch (const Failure &failure) {
            throw Failure(name + ": " + failure.what());
        }
    };
    return source;
}

bool WrittenInRows(Format format) { return format == Format::Png || format == Format::Jpeg; }

RowSink RowsInto(const std::string &path, const Picture &header, bool alpha, const WriteOptions &options) {
    auto file = std::make_shared<OutputFile>(path);
    auto named = [path](const Failure &failure) {
        const std::string cause = failure.what();
        // A cause that already names the output passes unchanged, else it would read "cannot write
        // a.png: cannot write a.png: ...".
        if (cause.rfind("cannot write ", 0) == 0 || cause.rfind("standard output", 0) == 0) return failure;
        return Failure((path == "-" ? std::string("standard output") : "cannot write " + path) + ": " + cause);
    };
    RowSink inner;
    try {
        // Any format but PNG becomes JPEG here, so callers ask WrittenInRows first.
        inner = options.format == Format::Png ? PngRowSink(header, alpha, options.threads, *file)
                                              : JpegRowSink(header, options.quality, *file);
    } catch (const Failure &failure) {
        throw named(failure);
    }
    // The file is held by the sink: given up unfinished, it leaves nothing.
    RowSink sink;
    sink.write = [inner, file, named](const uint32_t *words, const uint8_t *alpha, int count) {
        try {
            inner.write(words, alpha, count);
        } catch (const Failure &failure) {
            throw named(failure);
        }
    };
    sink.finish = [inner, file, named] {
        try {
            inner.finish();
        } catch (const Failure &failure) {
            throw named(failure);
        }
        // Reached only when the encoder has finished without a failure, so a broken picture never
        // replaces the old file.
        file->Finish();
    };
    return sink;
}

void WriteFrames(const std::string &path, const Frames &frames, const WriteOptions &options) {
    // There must be at least one picture; PNG, JPEG and BMP write this one and ignore the rest.
    const Picture &picture = frames.pictures.front();
    auto failed = [&](const Failure &failure) {
        return Failure((path == "-" ? std::string("standard output") : "cannot write " + path) + ": " + failure.what());
    };
    if (options.format == Format::Png || options.format == Format::Jpeg) {
        // Written as it is compressed, not gathered first.
        OutputFile file(path);
        try {
            if (options.format == Format::Png) {
                WritePng(picture, options.threads, file);
            } else {
                const RowSink sink = JpegRowSink(picture, options.quality, file);
                // The whole picture goes as a single band, with no alpha passed on.
                sink.write(picture.pixels.data(), nullptr, picture.height);
                sink.finish();
            }
        } catch (const Failure &failure) {
            const std::string cause = failure.what();
            if (cause.rfind("cannot write ", 0) == 0) throw;
            throw failed(failure);
        }
        return file.Finish();
    }
    std::vector<uint8_t> bytes;
    try {
        switch (options.format) {
        case Format::Png:
        case Format::Jpeg: break;
        case Format::Bmp: bytes = EncodeBmp(picture); break;
        case Format::Tiff: bytes = EncodeTiff(frames); break;
        case Format::Webp: bytes = EncodeWebp(frames, options.quality); break;
        case Format::Gif: bytes = EncodeGif(frames); break;
        }
    } catch (const Failure &failure) {
        throw Failure((path == "-" ? std::string("standard output") : "cannot write " + path) + ": " + failure.what());
    }
    WriteWholeFile(path, bytes);
}

void WritePicture(const std::string &path, const Picture &picture, const WriteOptions &options) {
    Frames frames;
    // Copies the picture, pixels included, so memory briefly holds it twice.
    frames.pictures.push_back(picture);
    WriteFrames(path, frames, options);
}

}  // namespace kotool
