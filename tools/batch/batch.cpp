#include "batch.h"

#include "orientation.h"
#include "bands.h"
#if !defined(_WIN32)
#include "colour_profiles.h"
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#else
#include <unistd.h>
#endif

namespace kotool {

namespace {

bool StandardErrorIsTerminal() {
#if defined(_WIN32)
    return _isatty(_fileno(stderr));
#else
    return isatty(STDERR_FILENO);
#endif
}

// Standard error, shared by the workers: whole lines, a note said once per
// run, and on a terminal one progress line rewritten in place.
class Messages {
public:
    void Line(const std::string &text) {
        const std::lock_guard<std::mutex> hold(lock_);
        ClearProgress();
        std::fprintf(stderr, "ko: %s\n", text.c_str());
        RedrawProgress();
    }
    void Once(std::atomic<bool> &said, const std::string &text) {
        if (!said.exchange(true)) Line(text);
    }
    void StartProgress(size_t total) {
        const std::lock_guard<std::mutex> hold(lock_);
        total_ = total;
        done_ = failed_ = 0;
        started_ = std::chrono::steady_clock::now();
        showing_ = StandardErrorIsTerminal();
        RedrawProgress();
    }
    void OneDone(bool failed) {
        const std::lock_guard<std::mutex> hold(lock_);
        ++done_;
        failed_ += failed;
        RedrawProgress();
    }
    // The run's last line: how many were written, how many failed.
    void Summary(size_t kept) {
        const std::lock_guard<std::mutex> hold(lock_);
        const size_t written = done_ - failed_;
        std::fprintf(stderr, "ko: %zu %s written", written, written == 1 ? "picture" : "pictures");
        if (kept) std::fprintf(stderr, ", %zu kept (newer than their inputs)", kept);
        if (failed_) std::fprintf(stderr, ", %zu failed", failed_);
        std::fprintf(stderr, "\n");
    }
    void EndProgress() {
        const std::lock_guard<std::mutex> hold(lock_);
        if (showing_) std::fprintf(stderr, "\n");
        showing_ = false;
        width_ = 0;
    }

    std::atomic<bool> saidFlattenedForMoving{false}, saidFlattenedForFormat{false}, saidReduced{false},
        saidStretched{false}, saidProfileDropped{false},
        saidMetadataDropped{false}, saidNotKept{false}, saidReadNote{false}, saidAlphaCut{false};

private:
    void ClearProgress() {
        if (!showing_ || !width_) return;
        std::fprintf(stderr, "\r%*s\r", static_cast<int>(width_), "");
    }
    void RedrawProgress() {
        if (!showing_) return;
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
        char line[160];
        int length = std::snprintf(line, sizeof line, "ko: %zu of %zu pictures", done_, total_);
        if (failed_) length += std::snprintf(line + length, sizeof line - length, " (%zu failed)", failed_);
        length += std::snprintf(line + length, sizeof line - length, ", %.1f s", elapsed);
        if (done_ && done_ < total_)
            length += std::snprintf(line + length, sizeof line - length, ", about %.0f s left",
                                    elapsed / done_ * (total_ - done_));
        ClearProgress();
        std::fprintf(stderr, "%s", line);
        std::fflush(stderr);
        width_ = static_cast<size_t>(length);
    }

    std::mutex lock_;
    bool showing_ = false;
    size_t total_ = 0, done_ = 0, failed_ = 0, width_ = 0;
    std::chrono::steady_clock::time_point started_;
};

Messages messages;

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// One frame or page through the effect: turned upright, into sRGB when
// asked, its transparency where the effect and the format can keep it.  The
// result carries the colour profile of its pixels; its metadata is left to
// the caller, which has the whole file's.
Picture MadeFrame(const Conversion &conversion, Picture source, const std::string &in, Format format) {
    const Effect &effect = *conversion.effect;
    if (conversion.autoOrient) {
        std::string note;
        source = Upright(std::move(source), note);
        if (!note.empty()) messages.Line(in + ": " + note);
    }
    if (source.reduced)
        messages.Once(messages.saidReduced, "16 bits a channel are cut to 8: the effects work on 8");
    if (!source.note.empty()) messages.Once(messages.saidReadNote, source.note);
#if !defined(_WIN32)
    if (conversion.toSrgb) {
        std::string note;
        ToSrgb(source, note);
        if (!note.empty()) messages.Line(in + ": " + note);
    }
#endif
    // The colour profile of the pixels the result is made on: the
    // destination's where there is one.
    std::vector<uint8_t> profile = std::move(source.iccProfile);
    source.metadata = {};
    const int delay = source.delay;
    const Picture *over = conversion.hasOver ? &conversion.over : nullptr;
    Picture flattenedOver;
    if (effect.geometric && (!source.alpha.empty() || (over && !over->alpha.empty()))) {
        // Moved pixels would take no transparency along: laid over a colour first.
        messages.Once(messages.saidFlattenedForMoving, "the transparency is laid over " + conversion.backgroundText +
                                                           " first: " + effect.name + " moves pixels");
        source = Flattened(source, conversion.background);
        if (over) over = &(flattenedOver = Flattened(*over, conversion.background));
    }
    // The others keep the picture's transparency where it was.
    const int width = over ? over->width : source.width, height = over ? over->height : source.height;
    std::vector<uint8_t> alpha = effect.geometric ? std::vector<uint8_t>{} : over ? over->alpha : std::move(source.alpha);
    if (over && effect.stretches && !conversion.placed &&
        (over->width != source.width || over->height != source.height))
        messages.Once(messages.saidStretched, "the picture is stretched over --over's " + std::to_string(width) +
                                                  " x " + std::to_string(height) +
                                                  " (--at X,Y places it at its own size)");
    Picture result = Apply(effect, conversion.values, std::move(source), over,
                           Layout{!conversion.keepSize, conversion.background, conversion.placed, conversion.atX,
                                  conversion.atY});
    if (!alpha.empty() && result.width == width && result.height == height) result.alpha = std::move(alpha);
    if (!result.alpha.empty() && !HoldsAlpha(format)) {
        messages.Once(messages.saidFlattenedForFormat, std::string(FormatName(format)) +
                                                           " holds no transparency: laid over " +
                                                           conversion.backgroundText);
        result = Flattened(result, conversion.background);
    }
    if (format == Format::Gif &&
        std::any_of(result.alpha.begin(), result.alpha.end(), [](uint8_t a) { return a != 0 && a != 255; }))
        messages.Once(messages.saidAlphaCut, "GIF holds a pixel transparent or opaque: those less than half "
                                             "opaque are made transparent, the others opaque");
    result.iccProfile = over ? over->iccProfile : std::move(profile);
    result.delay = delay;
    return result;
}

// What the EXIF block says of the picture made true of the result, and
// what the format cannot carry said.
void MendMetadata(const Conversion &conversion, Metadata &metadata, int width, int height, Format format) {
    MendExif(metadata.exif, static_cast<uint32_t>(width), static_cast<uint32_t>(height), conversion.autoOrient);
    if (const std::string lost = MetadataNotHeld(format, metadata); !lost.empty())
        messages.Once(messages.saidMetadataDropped,
                      std::string(FormatName(format)) + " is written without the picture's " + lost);
}

// The largest file buffer a worker keeps for the next picture read whole:
// a photograph's JPEG is a few megabytes; a larger file is let go.
constexpr size_t kMostWarmFileBytes = size_t{16} << 20;

// A picture streamed from its file through the effect into its output a
// band of rows at a time, never held whole.  False, having written
// nothing, where it is to be read whole instead: a format read or written
// whole, an effect that takes the whole picture, a turn to make upright,
// --over, --to-srgb or --frame.
// What streams whatever the file holds: an effect the bands serve, into
// PNG or JPEG, and none of the options that need the picture whole.
bool MayStream(const Conversion &conversion, Format format) {
    return WrittenInRows(format) && !conversion.hasOver && !conversion.toSrgb && !conversion.frameGiven &&
           BandRuleOf(*conversion.effect, conversion.values).streams;
}

bool Streamed(const Conversion &conversion, const std::shared_ptr<const std::vector<uint8_t>> &bytes,
              const LeftInFile &left, const std::string &in, const std::string &out, Format format) {
    const Effect &effect = *conversion.effect;
    if (!MayStream(conversion, format)) return false;
    const uint32_t orientation = RecordedOrientation(*bytes);
    if ((conversion.autoOrient && orientation > 1) || FramesRecorded(*bytes) > 1) return false;
    std::optional<RowSource> source = RowsOf(bytes, in, left);
    if (!source || (source->alpha && effect.geometric)) return false;
    Picture &header = source->header;
    if (header.reduced) messages.Once(messages.saidReduced, "16 bits a channel are cut to 8: the effects work on 8");
    if (!header.note.empty()) messages.Once(messages.saidReadNote, header.note);
    if (!header.notKept.empty() && !conversion.strip)
        messages.Once(messages.saidNotKept, "what the file carries is not all kept: " + header.notKept + " is left behind");
    // Transparency where the format keeps it; laid over the background where not.
    const bool flatten = source->alpha && !HoldsAlpha(format);
    if (flatten)
        messages.Once(messages.saidFlattenedForFormat, std::string(FormatName(format)) +
                                                           " holds no transparency: laid over " +
                                                           conversion.backgroundText);
    Picture made;
    made.width = header.width;
    made.height = header.height;
    made.iccProfile = std::move(header.iccProfile);
    if (!conversion.strip) made.metadata = std::move(header.metadata);
    MendMetadata(conversion, made.metadata, made.width, made.height, format);
    const auto start = std::chrono::steady_clock::now();
    WriteOptions options = conversion.options;
    options.format = format;
    RowSink sink = RowsInto(out, made, source->alpha && !flatten, options);
    std::vector<uint32_t> flattened;
    const size_t width = static_cast<size_t>(made.width);
    RunInBands(effect, conversion.values, made.width, made.height, source->alpha, BandRows(made.width), source->read,
               [&](const uint32_t *words, const uint8_t *alpha, int count) {
                   if (!flatten) return sink.write(words, alpha, count);
                   flattened.assign(words, words + static_cast<size_t>(count) * width);
                   FlattenWords(flattened.data(), alpha, flattened.size(), conversion.background);
                   sink.write(flattened.data(), nullptr, count);
               });
    sink.finish();
    if (conversion.timings) {
        char line[160];
        std::snprintf(line, sizeof line, ": read, %s and written in bands %.3f s", effect.name.c_str(),
                      SecondsSince(start));
        messages.Line(in + line);
    }
    return true;
}

void Convert(const Conversion &conversion, const std::string &in, const std::string &out, Format format) {
    auto start = std::chrono::steady_clock::now();
    // Every frame or page where the output holds many, unless one is asked for.
    const bool every = !conversion.frameGiven && HoldsFrames(format);
    // Every picture a worker reads goes into the same buffer, which keeps
    // its pages: held here, not freed, once the picture is done.
    thread_local std::vector<uint8_t> file;
    LeftInFile left;
    if (MayStream(conversion, format)) ReadForRowsInto(in, file, left);
    else ReadFileInto(in, file);
    const std::shared_ptr<const std::vector<uint8_t>> bytes(&file, [](const std::vector<uint8_t> *) {});
    if (Streamed(conversion, bytes, left, in, out, format)) return;
    if (left.length) ReadFileInto(in, file);  // its image data too, to be read whole
    Frames source = DecodeFile(file, in, FrameRange{conversion.frame, every});
    // A picture read whole no longer needs its file; a large one is let go
    // before the effect doubles what is held.
    if (file.capacity() > kMostWarmFileBytes) std::vector<uint8_t>().swap(file);
    const size_t held = source.pictures.front().frames;
    if (!every && !conversion.frameGiven && held > 1)
        messages.Line(in + " holds " + std::to_string(held) + " frames or pages: " + FormatName(format) +
                      " holds one, the first is written (--frame N takes another)");
    Metadata metadata = conversion.strip ? Metadata{} : std::move(source.pictures.front().metadata);
    const std::string notKept = source.pictures.front().notKept;
    if (!notKept.empty() && !conversion.strip)
        messages.Once(messages.saidNotKept, "what the file carries is not all kept: " + notKept + " is left behind");
    const double reading = SecondsSince(start);
    start = std::chrono::steady_clock::now();
    Frames made;
    made.animation = source.animation;
    made.loops = source.loops;
    made.loopsGiven = source.loopsGiven;
    const std::vector<uint8_t> profile = source.pictures.front().iccProfile;
    for (Picture &frame : source.pictures) {
        // The file's profile holds for every frame.
        if (frame.iccProfile.empty()) frame.iccProfile = profile;
        made.pictures.push_back(MadeFrame(conversion, std::move(frame), in, format));
        frame = Picture{};  // each frame's pixels let go once made
    }
    Picture &result = made.pictures.front();
    // What the EXIF block says of the picture is made true of the result:
    // its orientation (when turned upright), its size, no stale thumbnail.
    MendMetadata(conversion, metadata, result.width, result.height, format);
    result.metadata = std::move(metadata);
    if (!result.iccProfile.empty() && !HoldsProfile(format)) {
        messages.Once(messages.saidProfileDropped,
                      "the picture's colour profile is not written into " + std::string(FormatName(format)));
        for (Picture &frame : made.pictures) frame.iccProfile.clear();
    }
    const double working = SecondsSince(start);
    start = std::chrono::steady_clock::now();
    WriteOptions options = conversion.options;
    options.format = format;
    WriteFrames(out, made, options);
    if (conversion.timings) {
        char line[160];
        std::snprintf(line, sizeof line, ": read %.3f s, %s %.3f s, write %.3f s", reading,
                      conversion.effect->name.c_str(), working, SecondsSince(start));
        messages.Line(in + line);
    }
}

// Paths from and to the UTF-8 the tool holds (on Windows a narrow path
// would be read in the ANSI code page).
std::filesystem::path PathOf(const std::string &utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}
std::string Utf8Of(const std::filesystem::path &path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// A failure's line names the file it is about.
std::string AboutFile(const std::string &in, const std::string &out, const std::string &cause) {
    if (cause.find(in) != std::string::npos || cause.find(out) != std::string::npos) return cause;
    return in + ": " + cause;
}

}  // namespace

std::vector<std::string> NamesFrom(const std::string &list, bool nul) {
    std::vector<uint8_t> bytes;
    if (list == "-") {
#if defined(_WIN32)
        _setmode(_fileno(stdin), _O_BINARY);
#endif
        bytes.assign(std::istreambuf_iterator<char>(std::cin), {});
    } else {
        std::ifstream file(PathOf(list), std::ios::binary);
        if (!file) throw Failure("--files-from " + list + ": cannot be read");
        bytes.assign(std::istreambuf_iterator<char>(file), {});
        if (file.bad()) throw Failure("--files-from " + list + ": cannot be read");
    }
    std::vector<std::string> names;
    const char separator = nul ? '\0' : '\n';
    std::string name;
    for (size_t i = 0; i <= bytes.size(); ++i) {
        if (i < bytes.size() && static_cast<char>(bytes[i]) != separator) {
            name.push_back(static_cast<char>(bytes[i]));
            continue;
        }
        if (!nul && !name.empty() && name.back() == '\r') name.pop_back();  // a list written on Windows
        if (!name.empty()) names.push_back(name);
        name.clear();
    }
    return names;
}

std::vector<std::string> Shard(std::vector<std::string> names, int part, int parts) {
    std::sort(names.begin(), names.end());
    const size_t count = names.size();
    const size_t first = count * static_cast<size_t>(part - 1) / static_cast<size_t>(parts);
    const size_t end = count * static_cast<size_t>(part) / static_cast<size_t>(parts);
    return std::vector<std::string>(names.begin() + static_cast<ptrdiff_t>(first),
                                    names.begin() + static_cast<ptrdiff_t>(end));
}

void ConvertOne(const Conversion &conversion, const std::string &in, const std::string &out) {
    CheckOutputName(out);
    Convert(conversion, in, out, conversion.formatGiven ? conversion.options.format : FormatOfPath(out));
}

int ConvertAll(const Conversion &conversion, const std::vector<std::string> &inputs, const std::string &folder,
               int workers) {
    namespace fs = std::filesystem;
    // Every output's name and format, and the folder, before any work.
    struct Task {
        std::string in, out;
        Format format;
    };
    std::vector<Task> tasks;
    std::map<std::string, std::string> claimed;
    // Every input's file, so that no output replaces one of them however
    // it is named (., .., links).
    std::vector<FileFacts> sources;
    for (const std::string &in : inputs) sources.push_back(FactsOf(in));
    std::map<std::pair<uint64_t, uint64_t>, std::string> existing;
    for (const std::string &in : inputs) {
        if (in == "-") throw Failure("standard input has no name to write under --out-dir");
        const fs::path path = PathOf(in);
        std::string extension = Utf8Of(path.extension());
        Format format = conversion.options.format;
        if (conversion.formatGiven) {
            extension = ExtensionOf(format);
        } else if (extension.empty() || extension == ".") {
            format = Format::Png;
            extension = ".png";
        } else {
            try {
                format = FormatOfPath(in);
            } catch (const Failure &) {
                throw Failure(in + ": the tool does not write " + extension + " pictures (give --format)");
            }
        }
        const std::string out = Utf8Of(PathOf(folder) / PathOf(Utf8Of(path.stem()) + extension));
        if (const auto [at, fresh] = claimed.emplace(NameKey(out), in); !fresh)
            throw Failure(at->second + " and " + in + " would both be written to " + out);
        CheckOutputName(out);
        if (const FileFacts facts = FactsOf(out); facts.exists) {
            for (size_t i = 0; i < inputs.size(); ++i) {
                if (!facts.SameFileAs(sources[i])) continue;
                if (inputs[i] == in)
                    throw Failure(in + " would be replaced by its own result " + out + " (give another --out-dir)");
                throw Failure("the input " + inputs[i] + " would be replaced by the result of " + in + " (give another --out-dir)");
            }
            if (const auto [at, fresh] = existing.emplace(std::pair{facts.device, facts.id}, in); !fresh)
                throw Failure(at->second + " and " + in + " would both be written to " + out);
        }
        tasks.push_back({in, out, format});
    }
    // A rerun resumes: an output already newer than its input is kept.
    size_t kept = 0;
    if (conversion.skipExisting) {
        std::vector<Task> left;
        for (Task &task : tasks) {
            std::error_code noOutput, noInput;
            const auto made = fs::last_write_time(PathOf(task.out), noOutput);
            const auto source = fs::last_write_time(PathOf(task.in), noInput);
            if (!noOutput && !noInput && made > source) {
                ++kept;
            } else {
                left.push_back(std::move(task));
            }
        }
        tasks = std::move(left);
    }
    std::error_code error;
    fs::create_directories(PathOf(folder), error);
    if (error || !fs::is_directory(PathOf(folder)))
        throw Failure("cannot make the folder " + folder + ": " + (error ? error.message() : "a file has its name"));

    std::atomic<size_t> next{0};
    std::atomic<int> failed{0};
    messages.StartProgress(tasks.size());
    const size_t count = std::min<size_t>(static_cast<size_t>(std::max(workers, 1)), tasks.size());
    // A worker to a core: each compresses its PNGs on its own thread.
    Conversion shared = conversion;
    shared.options.threads = 1;
    auto work = [&, &conversion = shared] {
        for (size_t i; (i = next.fetch_add(1)) < tasks.size();) {
            const Task &task = tasks[i];
            bool lost = true;
            try {
                Convert(conversion, task.in, task.out, task.format);
                lost = false;
            } catch (const Failure &failure) {
                messages.Line(AboutFile(task.in, task.out, failure.what()));
            } catch (const std::bad_alloc &) {
                messages.Line(task.in + ": out of memory");
            }
            failed += lost;
            messages.OneDone(lost);
        }
    };
    std::vector<std::thread> threads;
    for (size_t i = 1; i < count; ++i) {
        try {
            threads.emplace_back(work);
        } catch (const std::system_error &) {
            break;  // no more threads to be had: the ones there do the work
        }
    }
    work();
    for (std::thread &thread : threads) thread.join();
    messages.EndProgress();
    messages.Summary(kept);
    return failed ? 1 : 0;
}

}  // namespace kotool
