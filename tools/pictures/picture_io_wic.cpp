// Pictures in and out of ko.exe through the Windows Imaging Component,
// which every Windows (and Wine) has: no codec is bundled.  It reads what
// WIC decodes (PNG, JPEG, BMP, GIF, TIFF, and more where codecs are
// installed), every frame and page, and writes PNG, JPEG, BMP, TIFF and GIF
// (TIFF and GIF of many).
#include "carried_bytes.h"
#include "gif_layout.h"
#include "gif_screen.h"
#include "orientation.h"
#include "palette.h"
#include "picture_io.h"
#include "pending_files.h"
#include "text.h"

#include <fcntl.h>
#include <io.h>
#include <initguid.h>  // the WIC GUIDs defined here
#include <windows.h>
#include <wincodec.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>

namespace kotool {

namespace {

// Releases a COM interface when it goes out of scope.
template <class T>
class Com {
public:
    Com() = default;
    ~Com() {
        if (p_) p_->Release();
    }
    Com(const Com &) = delete;
    Com &operator=(const Com &) = delete;
    T *operator->() const { return p_; }
    T *get() const { return p_; }
    T **out() { return &p_; }

private:
    T *p_ = nullptr;
};

// COM for this thread, once; WIC's factory.
IWICImagingFactory *Factory() {
    static IWICImagingFactory *factory = [] {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        IWICImagingFactory *made = nullptr;
        if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                    reinterpret_cast<void **>(&made))))
            throw Failure("the Windows Imaging Component is not available");
        return made;
    }();
    return factory;
}

void Check(HRESULT result, const std::string &what) {
    if (FAILED(result)) {
        char code[16];
        std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(result));
        throw Failure(what + " (" + code + ")");
    }
}

// What a Windows error code says, in UTF-8.
std::string ErrorText(DWORD code) {
    if (code == ERROR_SUCCESS) return "the write was cut short";
    wchar_t text[256] = L"";
    FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                   sizeof text / sizeof text[0], nullptr);
    std::string message = Utf8OfWide(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.'))
        message.pop_back();
    return message.empty() ? "error " + std::to_string(code) : message;
}

// Closes a file handle when it goes out of scope.
struct FileHandle {
    HANDLE handle;
    ~FileHandle() {
        if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    }
};

std::string TooLong(const std::string &name) {
    return name + ": the file is longer than any picture the tool reads (" +
           std::to_string(kMostFileBytes >> 20) + " MiB)";
}

std::vector<uint8_t> ReadAll(const std::string &path) {
    if (path == "-") {
        _setmode(_fileno(stdin), _O_BINARY);
        std::vector<uint8_t> bytes;
        uint8_t chunk[65536];
        size_t got;
        while ((got = std::fread(chunk, 1, sizeof chunk, stdin)) > 0) {
            if (bytes.size() + got > kMostFileBytes) throw Failure(TooLong("standard input"));
            bytes.insert(bytes.end(), chunk, chunk + got);
        }
        return bytes;
    }
    const std::wstring name = WideOfUtf8(path);
    const DWORD attributes = GetFileAttributesW(name.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        throw Failure("cannot open " + path + ": it is a folder, not a picture");
    const FileHandle file{CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr)};
    if (file.handle == INVALID_HANDLE_VALUE) throw Failure("cannot open " + path + ": " + ErrorText(GetLastError()));
    // Only a file on a disk is read: a device or a pipe might never end.
    if (GetFileType(file.handle) != FILE_TYPE_DISK) throw Failure("cannot open " + path + ": not a regular file");
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file.handle, &size)) throw Failure("cannot read " + path + ": " + ErrorText(GetLastError()));
    if (static_cast<uint64_t>(size.QuadPart) > kMostFileBytes) throw Failure(TooLong(path));
    if (size.QuadPart == 0) throw Failure(path + ": the file is empty");
    std::vector<uint8_t> bytes(static_cast<size_t>(size.QuadPart));
    size_t got = 0;
    while (got < bytes.size()) {
        DWORD count = 0;
        const DWORD asked = static_cast<DWORD>(std::min<size_t>(bytes.size() - got, 1u << 30));
        if (!ReadFile(file.handle, bytes.data() + got, asked, &count, nullptr))
            throw Failure("cannot read " + path + ": " + ErrorText(GetLastError()));
        if (count == 0) break;
        got += count;
    }
    bytes.resize(got);
    return bytes;
}

uint32_t BigEndian(const uint8_t *p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
}

// A PNG's size from its header, checked before WIC decodes anything (WIC
// decodes a whole frame when it is first asked for it); other formats' sizes
// come from the decoder's frame before any pixel is copied.
void CheckPngHeader(const std::vector<uint8_t> &bytes, const std::string &name) {
    if (bytes.size() < 33 || std::memcmp(&bytes[12], "IHDR", 4) != 0)
        throw Failure(name + ": a damaged PNG");
    const uint64_t width = BigEndian(&bytes[16]), height = BigEndian(&bytes[20]);
    const unsigned depth = bytes[24], colourType = bytes[25];
    const unsigned channels = colourType == 2 ? 3 : colourType == 4 ? 2 : colourType == 6 ? 4 : 1;
    const std::string problem = PngSizeProblem(width, height, (width * channels * depth + 7) / 8, bytes.size());
    if (!problem.empty()) throw Failure(name + ": " + problem);
}

// Every GIF frame must have colours: its own table or the file's.  Wine's
// decoder crashes (not fails) on a frame with neither, so the file's blocks
// are walked before WIC sees it.
GifLayout CheckedGifLayout(const std::vector<uint8_t> &bytes, const std::string &name) {
    GifLayout layout = GifLayoutOf(bytes.data(), bytes.size());
    if (layout.frames.empty()) throw Failure(name + ": a damaged GIF: it holds no picture");
    for (const GifFrameLayout &frame : layout.frames)
        if (!frame.coloured) throw Failure(name + ": a damaged GIF: the picture has no colour table");
    return layout;
}

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// One frame into WIC's frame encoder: 24-bit BGR, or 32-bit BGRA where the
// picture has transparency; for GIF 8-bit indices into its own palette.
// A new frame of the encoder, of the size, JPEG's at the quality.
void StartFrame(IWICBitmapEncoder *encoder, const WriteOptions &options, int width, int height,
                Com<IWICBitmapFrameEncode> &frame) {
    const std::string kind = FormatName(options.format);
    Com<IPropertyBag2> properties;
    Check(encoder->CreateNewFrame(frame.out(), properties.out()), "cannot start the " + kind + " encoder");
    if (options.format == Format::Jpeg && properties.get()) {
        PROPBAG2 option{};
        option.pstrName = const_cast<LPOLESTR>(L"ImageQuality");
        VARIANT value;
        VariantInit(&value);
        value.vt = VT_R4;
        value.fltVal = static_cast<float>(options.quality) / 100.0f;
        properties->Write(1, &option, &value);
    }
    Check(frame->Initialize(properties.get()), "cannot start the " + kind + " encoder");
    Check(frame->SetSize(static_cast<UINT>(width), static_cast<UINT>(height)), "cannot size the picture");
}

// 24-bit BGR, or 32-bit BGRA with alpha, is what the frame takes.
void SetBgr(IWICBitmapFrameEncode *frame, bool alpha, const std::string &kind) {
    const WICPixelFormatGUID wanted = alpha ? GUID_WICPixelFormat32bppBGRA : GUID_WICPixelFormat24bppBGR;
    WICPixelFormatGUID format = wanted;
    Check(frame->SetPixelFormat(&format), "cannot write the picture's pixel format");
    if (format != wanted)
        throw Failure("the " + kind + " encoder does not take " + (alpha ? "32" : "24") + "-bit pictures");
}

// Rows of words (and alpha) as B, G, R (and A) bytes.
void BgrRows(const uint32_t *words, const uint8_t *alpha, size_t count, uint8_t *out) {
    const int channels = alpha ? 4 : 3;
    for (size_t i = 0; i < count; ++i, out += channels) {
        out[0] = static_cast<uint8_t>(words[i]);
        out[1] = static_cast<uint8_t>(words[i] >> 8);
        out[2] = static_cast<uint8_t>(words[i] >> 16);
        if (alpha) out[3] = alpha[i];
    }
}

void EncodeFrame(IWICBitmapEncoder *encoder, const Picture &picture, const WriteOptions &options,
                 GifFrameLayout &timing) {
    const std::string kind = FormatName(options.format);
    Com<IWICBitmapFrameEncode> frame;
    StartFrame(encoder, options, picture.width, picture.height, frame);
    if (options.format == Format::Gif) {
        const Indexed indexed = InPalette(picture);
        std::vector<WICColor> colours;
        for (size_t i = 0; i < indexed.colours.size(); ++i)
            colours.push_back((static_cast<int>(i) == indexed.transparent ? 0u : 0xFF000000u) | indexed.colours[i]);
        Com<IWICPalette> palette;
        Check(Factory()->CreatePalette(palette.out()), "out of memory");
        Check(palette->InitializeCustom(colours.data(), static_cast<UINT>(colours.size())), "cannot make the palette");
        Check(frame->SetPalette(palette.get()), "cannot give the GIF encoder its palette");
        WICPixelFormatGUID format = GUID_WICPixelFormat8bppIndexed;
        Check(frame->SetPixelFormat(&format), "cannot write the picture's pixel format");
        if (format != GUID_WICPixelFormat8bppIndexed) throw Failure("the GIF encoder does not take 8-bit pictures");
        Check(frame->WritePixels(static_cast<UINT>(picture.height), static_cast<UINT>(picture.width),
                                 static_cast<UINT>(indexed.indices.size()), const_cast<BYTE *>(indexed.indices.data())),
              "cannot encode the picture");
        // Each frame is whole: one with transparent pixels is cleared away
        // before the next, so that it does not show through.
        timing.transparent = indexed.transparent;
        timing.disposal = indexed.transparent >= 0 ? 2 : 1;
        timing.delay = picture.delay;
    } else {
        const bool alpha = !picture.alpha.empty() && HoldsAlpha(options.format);
        const int channels = alpha ? 4 : 3;
        SetBgr(frame.get(), alpha, kind);
        const UINT stride = static_cast<UINT>(picture.width) * channels;
        std::vector<uint8_t> bgr(static_cast<size_t>(stride) * picture.height);
        BgrRows(picture.pixels.data(), alpha ? picture.alpha.data() : nullptr, picture.pixels.size(), bgr.data());
        Check(frame->WritePixels(static_cast<UINT>(picture.height), stride, static_cast<UINT>(bgr.size()), bgr.data()),
              "cannot encode the picture");
    }
    Check(frame->Commit(), "cannot encode the picture");
}

// The frames in a format, from WIC's encoder writing into memory: every one
// where the format holds many, else the first.
std::vector<uint8_t> Encode(Frames frames, const WriteOptions &options) {
    IWICImagingFactory *factory = Factory();
    Com<IStream> memory;
    Check(CreateStreamOnHGlobal(nullptr, TRUE, memory.out()), "out of memory");
    const GUID container = options.format == Format::Jpeg   ? GUID_ContainerFormatJpeg
                           : options.format == Format::Bmp  ? GUID_ContainerFormatBmp
                           : options.format == Format::Tiff ? GUID_ContainerFormatTiff
                           : options.format == Format::Gif  ? GUID_ContainerFormatGif
                                                            : GUID_ContainerFormatPng;
    const std::string kind = FormatName(options.format);
    if (!HoldsFrames(options.format)) frames.pictures.resize(1);
    // A GIF's frames share its screen.
    if (options.format == Format::Gif) OnOneCanvas(frames);
    if (options.format == Format::Gif && (frames.pictures.front().width > 65535 || frames.pictures.front().height > 65535))
        throw Failure("GIF holds at most 65535 pixels a side");
    Com<IWICBitmapEncoder> encoder;
    Check(factory->CreateEncoder(container, nullptr, encoder.out()), "no " + kind + " encoder");
    Check(encoder->Initialize(memory.get(), WICBitmapEncoderNoCache), "cannot start the " + kind + " encoder");
    std::vector<GifFrameLayout> timings(frames.pictures.size());
    for (size_t i = 0; i < frames.pictures.size(); ++i) EncodeFrame(encoder.get(), frames.pictures[i], options, timings[i]);
    Check(encoder->Commit(), "cannot encode the picture");
    HGLOBAL global = nullptr;
    Check(GetHGlobalFromStream(memory.get(), &global), "cannot encode the picture");
    STATSTG status{};
    Check(memory->Stat(&status, STATFLAG_NONAME), "cannot encode the picture");
    const auto *bytes = static_cast<const uint8_t *>(GlobalLock(global));
    std::vector<uint8_t> encoded(bytes, bytes + status.cbSize.QuadPart);
    GlobalUnlock(global);
    if (options.format != Format::Gif) return encoded;
    // WIC's GIF encoder is given no timing: the delays, transparency and
    // loop count go into its blocks here.  Pages shown as an animation
    // play for ever.
    const bool many = frames.pictures.size() > 1;
    const bool looping = frames.loopsGiven || (many && !frames.animation);
    std::vector<uint8_t> timed = WithGifTiming(encoded, timings, looping, frames.loopsGiven ? frames.loops : 0);
    if (timed.size() == encoded.size() && timed == encoded)
        throw Failure("the GIF encoder wrote a file of another layout than its frames");
    return timed;
}

}  // namespace

namespace {

// Whether a frame has transparency, and more than 8 bits a channel: its
// pixel format says.
void FormatFacts(IWICBitmapFrameDecode *frame, bool &alpha, bool &reduced) {
    IWICImagingFactory *factory = Factory();
    WICPixelFormatGUID native{};
    if (SUCCEEDED(frame->GetPixelFormat(&native))) {
        Com<IWICComponentInfo> info;
        Com<IWICPixelFormatInfo2> formatInfo;
        BOOL transparency = FALSE;
        if (SUCCEEDED(factory->CreateComponentInfo(native, info.out())) &&
            SUCCEEDED(info->QueryInterface(IID_IWICPixelFormatInfo2, reinterpret_cast<void **>(formatInfo.out())))) {
            if (SUCCEEDED(formatInfo->SupportsTransparency(&transparency))) alpha = transparency != FALSE;
            // More than 8 bits a channel: 16-bit PNG and TIFF, which the
            // conversion to 32 bits a pixel cuts to 8.
            UINT bits = 0, channels = 0;
            if (SUCCEEDED(formatInfo->GetBitsPerPixel(&bits)) && SUCCEEDED(formatInfo->GetChannelCount(&channels)) &&
                channels > 0)
                reduced = bits / channels > 8;
        }
    }
}

// A frame as WIC decodes it, 32 bits a pixel, as the file stores it.
Picture FramePicture(IWICBitmapFrameDecode *frame, const std::string &name, const Frames &held) {
    IWICImagingFactory *factory = Factory();
    UINT width = 0, height = 0;
    Check(frame->GetSize(&width, &height), name + ": the picture is damaged");
    if (const std::string problem = FramesProblem(held, width, height); !problem.empty())
        throw Failure(name + ": " + problem);
    bool alpha = false, reduced = false;
    FormatFacts(frame, alpha, reduced);
    Com<IWICFormatConverter> converter;
    Check(factory->CreateFormatConverter(converter.out()), name + ": out of memory");
    Check(converter->Initialize(frame, alpha ? GUID_WICPixelFormat32bppBGRA : GUID_WICPixelFormat32bppBGR,
                                WICBitmapDitherTypeNone, nullptr, 0.0, WICBitmapPaletteTypeCustom),
          name + ": the picture's pixel format cannot be read");
    Picture picture;
    picture.width = static_cast<int>(width);
    picture.height = static_cast<int>(height);
    picture.pixels = PixelBuffer(picture.width, picture.height);
    Check(converter->CopyPixels(nullptr, width * 4, static_cast<UINT>(picture.pixels.size() * 4),
                                reinterpret_cast<BYTE *>(picture.pixels.data())),
          name + ": the picture is damaged");
    if (alpha) picture.alpha.resize(picture.pixels.size());
    for (size_t i = 0; i < picture.pixels.size(); ++i) {
        if (alpha) picture.alpha[i] = static_cast<uint8_t>(picture.pixels[i] >> 24);
        picture.pixels[i] &= 0x00FFFFFF;
    }
    picture.reduced = reduced;
    return picture;
}

// A GIF's frames laid over one another as viewers show them (the screen
// transparent where no frame has drawn yet), WIC giving each frame's own
// indices and palette and the file's blocks where it sits and how it goes.
Frames GifFrames(IWICBitmapDecoder *decoder, const GifLayout &layout, FrameRange range, const std::string &name) {
    const int width = layout.width, height = layout.height;
    if (const std::string problem = SizeProblem(width, height); !problem.empty()) throw Failure(name + ": " + problem);
    Frames frames;
    frames.animation = true;
    frames.loops = layout.loops;
    frames.loopsGiven = layout.loopsGiven;
    GifScreen screen(width, height, 0);
    const size_t last = range.toEnd ? layout.frames.size() : std::min(layout.frames.size(), range.first + 1);
    for (size_t index = 0; index < last; ++index) {
        const GifFrameLayout &place = layout.frames[index];
        Com<IWICBitmapFrameDecode> frame;
        Check(decoder->GetFrame(static_cast<UINT>(index), frame.out()), name + ": the picture is damaged");
        UINT w = 0, h = 0;
        Check(frame->GetSize(&w, &h), name + ": the picture is damaged");
        if (const std::string problem = SizeProblem(w, h); !problem.empty()) throw Failure(name + ": " + problem);
        Com<IWICPalette> palette;
        Check(Factory()->CreatePalette(palette.out()), name + ": out of memory");
        Check(frame->CopyPalette(palette.get()), name + ": the picture has no colours");
        WICColor colours[256] = {};
        UINT count = 0;
        Check(palette->GetColors(256, colours, &count), name + ": the picture has no colours");
        std::vector<uint8_t> indices(static_cast<size_t>(w) * h);
        Com<IWICFormatConverter> converter;
        Check(Factory()->CreateFormatConverter(converter.out()), name + ": out of memory");
        Check(converter->Initialize(frame.get(), GUID_WICPixelFormat8bppIndexed, WICBitmapDitherTypeNone,
                                    palette.get(), 0.0, WICBitmapPaletteTypeCustom),
              name + ": the picture's pixel format cannot be read");
        Check(converter->CopyPixels(nullptr, w, static_cast<UINT>(indices.size()), indices.data()),
              name + ": the picture is damaged");
        screen.Begin(place.disposal);
        for (int y = 0; y < static_cast<int>(h); ++y)
            for (int x = 0; x < static_cast<int>(w); ++x) {
                const uint8_t i = indices[static_cast<size_t>(y) * w + x];
                if (i != place.transparent) screen.Put(place.left + x, place.top + y, i < count ? colours[i] & 0xFFFFFF : 0);
            }
        if (index >= range.first) {
            if (const std::string problem = FramesProblem(frames, width, height); !problem.empty())
                throw Failure(name + ": " + problem);
            frames.pictures.push_back(screen.Shown(place.delay));
        }
        screen.End(place.left, place.top, static_cast<int>(w), static_cast<int>(h), place.disposal);
    }
    DropAlphaWhereOpaque(frames);
    return frames;
}

// The colour profile WIC reads from a frame (a PNG's inflated); empty
// where it reads none.
std::vector<uint8_t> ProfileOf(IWICBitmapFrameDecode *frame) {
    UINT count = 0;
    if (FAILED(frame->GetColorContexts(0, nullptr, &count)) || count == 0) return {};
    std::vector<IWICColorContext *> contexts(count, nullptr);
    std::vector<uint8_t> profile;
    for (IWICColorContext *&context : contexts)
        if (FAILED(Factory()->CreateColorContext(&context))) context = nullptr;
    if (std::find(contexts.begin(), contexts.end(), nullptr) == contexts.end() &&
        SUCCEEDED(frame->GetColorContexts(count, contexts.data(), &count))) {
        WICColorContextType type;
        UINT length = 0;
        if (count > 0 && SUCCEEDED(contexts[0]->GetType(&type)) && type == WICColorContextProfile &&
            SUCCEEDED(contexts[0]->GetProfileBytes(0, nullptr, &length)) && length > 0) {
            profile.resize(length);
            if (FAILED(contexts[0]->GetProfileBytes(length, profile.data(), &length))) profile.clear();
        }
    }
    for (IWICColorContext *context : contexts)
        if (context) context->Release();
    return profile;
}

}  // namespace

Frames ReadFrames(const std::string &path, FrameRange range) { return DecodeFile(ReadAll(path), path, range); }

void ReadFileInto(const std::string &path, std::vector<uint8_t> &bytes) { bytes = ReadAll(path); }

// WIC reads from the file held whole.
void ReadForRowsInto(const std::string &path, std::vector<uint8_t> &bytes, LeftInFile &left) {
    left = {};
    ReadFileInto(path, bytes);
}

Frames DecodeFile(const std::vector<uint8_t> &bytes, const std::string &path, FrameRange range) {
    const std::string name = path == "-" ? "standard input" : path;
    if (bytes.size() >= 8 && std::memcmp(bytes.data(), kSignature, 8) == 0) CheckPngHeader(bytes, name);
    const bool gif = bytes.size() >= 4 && std::memcmp(bytes.data(), "GIF8", 4) == 0;
    GifLayout layout;
    if (gif) layout = CheckedGifLayout(bytes, name);
    IWICImagingFactory *factory = Factory();
    Com<IWICStream> stream;
    Check(factory->CreateStream(stream.out()), name + ": out of memory");
    Check(stream->InitializeFromMemory(const_cast<BYTE *>(bytes.data()), static_cast<DWORD>(bytes.size())),
          name + ": out of memory");
    Com<IWICBitmapDecoder> decoder;
    Check(factory->CreateDecoderFromStream(stream.get(), nullptr, WICDecodeMetadataCacheOnDemand, decoder.out()),
          name + ": not a picture the Windows Imaging Component reads");
    UINT count = 1;
    if (FAILED(decoder->GetFrameCount(&count)) || count == 0) count = 1;
    // WIC's GIF decoder may count frames past damage the walk stopped at.
    if (gif) count = std::min<UINT>(count, static_cast<UINT>(layout.frames.size()));
    if (range.first >= count)
        throw Failure(name + ": it holds " + std::to_string(count) + (count == 1 ? " frame" : " frames") +
                      ": there is no frame " + std::to_string(range.first + 1));
    Frames frames;
    std::vector<uint8_t> profile;  // as WIC reads it
    if (gif) {
        layout.frames.resize(count);
        frames = GifFrames(decoder.get(), layout, range, name);
    } else {
        const UINT last = range.toEnd ? count : static_cast<UINT>(range.first + 1);
        for (UINT index = static_cast<UINT>(range.first); index < last; ++index) {
            Com<IWICBitmapFrameDecode> frame;
            Check(decoder->GetFrame(index, frame.out()), name + ": the picture is damaged");
            frames.pictures.push_back(FramePicture(frame.get(), name, frames));
            if (index == 0) profile = ProfileOf(frame.get());
        }
    }
    // WIC gives the pixels as stored; the file says which way up they are shown.
    const uint32_t orientation = RecordedOrientation(bytes);
    const size_t held = gif ? layout.frames.size() : count;
    for (Picture &picture : frames.pictures) {
        picture.orientation = orientation;
        picture.frames = held;
    }
    if (range.first == 0) {
        Picture &first = frames.pictures.front();
        first.notKept = TakeCarried(bytes, first);
        // A PNG's profile is compressed: WIC inflates it.
        if (first.iccProfile.empty() && !profile.empty()) {
            first.iccProfile = std::move(profile);
            first.notKept.clear();
        }
    }
    return frames;
}

Picture ReadPicture(const std::string &path) { return std::move(ReadFrames(path, {}).pictures.front()); }

std::optional<RowSource> RowsOf(std::shared_ptr<const std::vector<uint8_t>> bytes, const std::string &path,
                                const LeftInFile &) {
    const std::vector<uint8_t> &file = *bytes;
    const std::string name = path == "-" ? "standard input" : path;
    if (file.size() >= 4 && std::memcmp(file.data(), "GIF8", 4) == 0) return std::nullopt;  // laid frame over frame
    if (file.size() >= 8 && std::memcmp(file.data(), kSignature, 8) == 0) CheckPngHeader(file, name);
    // WIC's objects for the rows, kept with the file they read from.
    struct State {
        std::shared_ptr<const std::vector<uint8_t>> bytes;
        Com<IWICStream> stream;
        Com<IWICBitmapDecoder> decoder;
        Com<IWICBitmapFrameDecode> frame;
        Com<IWICFormatConverter> converter;
        UINT width = 0, height = 0, next = 0;
    };
    auto state = std::make_shared<State>();
    state->bytes = std::move(bytes);
    IWICImagingFactory *factory = Factory();
    Check(factory->CreateStream(state->stream.out()), name + ": out of memory");
    Check(state->stream->InitializeFromMemory(const_cast<BYTE *>(file.data()), static_cast<DWORD>(file.size())),
          name + ": out of memory");
    Check(factory->CreateDecoderFromStream(state->stream.get(), nullptr, WICDecodeMetadataCacheOnDemand,
                                           state->decoder.out()),
          name + ": not a picture the Windows Imaging Component reads");
    UINT count = 1;
    if (SUCCEEDED(state->decoder->GetFrameCount(&count)) && count > 1) return std::nullopt;
    Check(state->decoder->GetFrame(0, state->frame.out()), name + ": the picture is damaged");
    Check(state->frame->GetSize(&state->width, &state->height), name + ": the picture is damaged");
    if (const std::string problem = SizeProblem(state->width, state->height); !problem.empty())
        throw Failure(name + ": " + problem);
    RowSource source;
    FormatFacts(state->frame.get(), source.alpha, source.header.reduced);
    Check(factory->CreateFormatConverter(state->converter.out()), name + ": out of memory");
    Check(state->converter->Initialize(state->frame.get(),
                                       source.alpha ? GUID_WICPixelFormat32bppBGRA : GUID_WICPixelFormat32bppBGR,
                                       WICBitmapDitherTypeNone, nullptr, 0.0, WICBitmapPaletteTypeCustom),
          name + ": the picture's pixel format cannot be read");
    Picture &header = source.header;
    header.width = static_cast<int>(state->width);
    header.height = static_cast<int>(state->height);
    header.notKept = TakeCarried(file, header);
    if (header.iccProfile.empty()) {
        std::vector<uint8_t> profile = ProfileOf(state->frame.get());
        if (!profile.empty()) {
            header.iccProfile = std::move(profile);
            header.notKept.clear();
        }
    }
    source.read = [state, name](uint32_t *words, uint8_t *alpha, int rows) {
        // A rectangle of the next rows, as WIC decodes them.
        const WICRect rect{0, static_cast<INT>(state->next), static_cast<INT>(state->width), rows};
        const size_t count = static_cast<size_t>(rows) * state->width;
        Check(state->converter->CopyPixels(&rect, state->width * 4, static_cast<UINT>(count * 4),
                                           reinterpret_cast<BYTE *>(words)),
              name + ": the picture is damaged");
        state->next += static_cast<UINT>(rows);
        for (size_t i = 0; i < count; ++i) {
            if (alpha) alpha[i] = static_cast<uint8_t>(words[i] >> 24);
            words[i] &= 0x00FFFFFF;
        }
    };
    return source;
}

bool WrittenInRows(Format format) { return format == Format::Png || format == Format::Jpeg; }

RowSink RowsInto(const std::string &path, const Picture &header, bool alpha, const WriteOptions &options) {
    CheckOutputName(path);
    const std::string about = path == "-" ? std::string("standard output") : "cannot write " + path;
    // WIC's encoder writing into memory, given the rows a band at a time;
    // the file is written whole at the end, with what WIC keeps none of.
    struct State {
        Com<IStream> memory;
        Com<IWICBitmapEncoder> encoder;
        Com<IWICBitmapFrameEncode> frame;
        std::vector<uint8_t> bgr;
        Picture header;
    };
    auto state = std::make_shared<State>();
    state->header.width = header.width;
    state->header.height = header.height;
    state->header.iccProfile = header.iccProfile;
    state->header.metadata = header.metadata;
    const std::string kind = FormatName(options.format);
    try {
        Check(CreateStreamOnHGlobal(nullptr, TRUE, state->memory.out()), "out of memory");
        Check(Factory()->CreateEncoder(options.format == Format::Jpeg ? GUID_ContainerFormatJpeg : GUID_ContainerFormatPng,
                                       nullptr, state->encoder.out()),
              "no " + kind + " encoder");
        Check(state->encoder->Initialize(state->memory.get(), WICBitmapEncoderNoCache),
              "cannot start the " + kind + " encoder");
        StartFrame(state->encoder.get(), options, header.width, header.height, state->frame);
        SetBgr(state->frame.get(), alpha, kind);
    } catch (const Failure &failure) {
        throw Failure(about + ": " + failure.what());
    }
    RowSink sink;
    sink.write = [state, alpha, about](const uint32_t *words, const uint8_t *alphaRows, int rows) {
        const size_t count = static_cast<size_t>(rows) * static_cast<size_t>(state->header.width);
        const UINT stride = static_cast<UINT>(state->header.width) * (alpha ? 4 : 3);
        state->bgr.resize(static_cast<size_t>(stride) * rows);
        BgrRows(words, alpha ? alphaRows : nullptr, count, state->bgr.data());
        try {
            Check(state->frame->WritePixels(static_cast<UINT>(rows), stride, static_cast<UINT>(state->bgr.size()),
                                            state->bgr.data()),
                  "cannot encode the picture");
        } catch (const Failure &failure) {
            throw Failure(about + ": " + failure.what());
        }
    };
    sink.finish = [state, path, about, format = options.format] {
        std::vector<uint8_t> bytes;
        try {
            Check(state->frame->Commit(), "cannot encode the picture");
            Check(state->encoder->Commit(), "cannot encode the picture");
            HGLOBAL global = nullptr;
            Check(GetHGlobalFromStream(state->memory.get(), &global), "cannot encode the picture");
            STATSTG status{};
            Check(state->memory->Stat(&status, STATFLAG_NONAME), "cannot encode the picture");
            const auto *encoded = static_cast<const uint8_t *>(GlobalLock(global));
            const std::vector<uint8_t> plain(encoded, encoded + status.cbSize.QuadPart);
            GlobalUnlock(global);
            bytes = WithCarried(plain, state->header, format);
        } catch (const Failure &failure) {
            throw Failure(about + ": " + failure.what());
        }
        WriteWholeFile(path, bytes);
    };
    return sink;
}

void WriteFrames(const std::string &path, const Frames &frames, const WriteOptions &options) {
    std::vector<uint8_t> bytes;
    try {
        bytes = WithCarried(Encode(frames, options), frames.pictures.front(), options.format);
    } catch (const Failure &failure) {
        throw Failure((path == "-" ? std::string("standard output") : "cannot write " + path) + ": " + failure.what());
    }
    WriteWholeFile(path, bytes);
}

void WritePicture(const std::string &path, const Picture &picture, const WriteOptions &options) {
    Frames frames;
    frames.pictures.push_back(picture);
    WriteFrames(path, frames, options);
}

namespace {

// Writes all of `bytes` to an open file from its start: ERROR_SUCCESS or the error.
DWORD WriteAllTo(HANDLE file, const std::vector<uint8_t> &bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        DWORD written = 0;
        const DWORD asked = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 30));
        if (!WriteFile(file, bytes.data() + done, asked, &written, nullptr)) return GetLastError();
        if (written == 0) return ERROR_HANDLE_DISK_FULL;
        done += written;
    }
    if (!FlushFileBuffers(file)) return GetLastError();
    return ERROR_SUCCESS;
}

// Writes over an existing file in place, for a folder where no file can be
// made beside it.  The file is first grown to the new size (which takes the
// disk space, or fails with the old bytes as they were); the interruptions
// wait for the end.
DWORD WriteInPlace(const std::wstring &target, const std::vector<uint8_t> &bytes) {
    const Uninterrupted whole;
    const FileHandle file{CreateFileW(target.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr)};
    if (file.handle == INVALID_HANDLE_VALUE) return GetLastError();
    LARGE_INTEGER old{}, wanted{}, start{};
    if (!GetFileSizeEx(file.handle, &old)) return GetLastError();
    wanted.QuadPart = static_cast<LONGLONG>(bytes.size());
    if (wanted.QuadPart > old.QuadPart) {
        if (!SetFilePointerEx(file.handle, wanted, nullptr, FILE_BEGIN) || !SetEndOfFile(file.handle)) {
            const DWORD refusal = GetLastError();
            if (SetFilePointerEx(file.handle, old, nullptr, FILE_BEGIN)) SetEndOfFile(file.handle);
            return refusal;
        }
    }
    if (!SetFilePointerEx(file.handle, start, nullptr, FILE_BEGIN)) return GetLastError();
    if (const DWORD failure = WriteAllTo(file.handle, bytes); failure != ERROR_SUCCESS) return failure;
    if (!SetFilePointerEx(file.handle, wanted, nullptr, FILE_BEGIN) || !SetEndOfFile(file.handle)) return GetLastError();
    return ERROR_SUCCESS;
}

}  // namespace

FileFacts FactsOf(const std::string &path) {
    FileFacts facts;
    if (path == "-") return facts;
    // Opened for its attributes only; a folder needs backup semantics.
    const FileHandle file{CreateFileW(WideOfUtf8(path).c_str(), 0,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr)};
    if (file.handle == INVALID_HANDLE_VALUE) {
        // A name that exists but cannot be opened is still there.
        const DWORD attributes = GetFileAttributesW(WideOfUtf8(path).c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) return facts;
        facts.exists = true;
        facts.folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        facts.regular = !facts.folder;
        facts.device = ~uint64_t{0};  // matches no other file
        facts.id = reinterpret_cast<uintptr_t>(&facts);
        return facts;
    }
    facts.exists = true;
    BY_HANDLE_FILE_INFORMATION information{};
    if (GetFileInformationByHandle(file.handle, &information)) {
        facts.folder = (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        facts.device = information.dwVolumeSerialNumber;
        facts.id = static_cast<uint64_t>(information.nFileIndexHigh) << 32 | information.nFileIndexLow;
    }
    facts.regular = !facts.folder && GetFileType(file.handle) == FILE_TYPE_DISK;
    return facts;
}

// Windows compares file names without letter case: the key is the name in
// capitals, with one kind of slash.
std::string NameKey(const std::string &path) {
    std::wstring wide = WideOfUtf8(path);
    for (wchar_t &c : wide)
        if (c == L'/') c = L'\\';
    if (!wide.empty()) CharUpperBuffW(wide.data(), static_cast<DWORD>(wide.size()));
    return Utf8OfWide(wide.c_str());
}

void WriteWholeFile(const std::string &path, const std::vector<uint8_t> &bytes) {
    if (path == "-") {
        _setmode(_fileno(stdout), _O_BINARY);
        if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size() || std::fflush(stdout) != 0)
            throw Failure("standard output: write error");
        return;
    }
    CheckOutputName(path);
    // Written beside the output, then moved over it in one step, so a
    // failure leaves an existing output as it was.
    const std::wstring target = WideOfUtf8(path);
    const DWORD attributes = GetFileAttributesW(target.c_str());
    const std::wstring temporary = target + L".part" + std::to_wstring(GetCurrentProcessId());
    // Shared for deletion, so Ctrl-C can remove it while it is being written.
    std::optional<PendingFile> pending;
    HANDLE file = INVALID_HANDLE_VALUE;
    {
        const Uninterrupted making;
        file = CreateFileW(temporary.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            try {
                pending.emplace(Utf8OfWide(temporary.c_str()));
            } catch (const Failure &) {
                CloseHandle(file);
                DeleteFileW(temporary.c_str());
                throw;
            }
        }
    }
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD refusal = GetLastError();
        if (refusal != ERROR_ACCESS_DENIED || attributes == INVALID_FILE_ATTRIBUTES)
            throw Failure("cannot write " + path + ": " + ErrorText(refusal));
        // No file can be made beside it (a folder the user may not write):
        // an existing file the user may write is written in place, as copy does.
        if (const DWORD failure = WriteInPlace(target, bytes); failure != ERROR_SUCCESS)
            throw Failure("cannot write " + path + ": " + ErrorText(failure));
        return;
    }
    DWORD failure = WriteAllTo(file, bytes);
    CloseHandle(file);
    if (failure == ERROR_SUCCESS && !MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING))
        failure = GetLastError();
    if (failure != ERROR_SUCCESS) {
        DeleteFileW(temporary.c_str());
        throw Failure("cannot write " + path + ": " + ErrorText(failure));
    }
}

}  // namespace kotool
