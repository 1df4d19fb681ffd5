// Pictures in and out of the tool: read in any format the platform decodes
// (natively PNG, JPEG, BMP, GIF, TIFF and WebP; in ko.exe what WIC decodes)
// and written in the format the output's name or --format asks for; files
// written whole.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "picture.h"
#include "rows.h"

namespace kotool {

// "-" reads standard input / writes standard output.  Writing goes through
// a temporary file renamed at the end, so a failure leaves no OUT behind.
// The first frame or page, or those of `range`, each with the orientation its
// file records and the number of frames the file holds.
Picture ReadPicture(const std::string &path);
Frames ReadFrames(const std::string &path, FrameRange range);
// Every frame where the format holds many (HoldsFrames), else the first.
void WritePicture(const std::string &path, const Picture &picture, const WriteOptions &options = {});
void WriteFrames(const std::string &path, const Frames &frames, const WriteOptions &options = {});
// A file read whole into `bytes`, whose room is used again ("-": standard
// input), and its frames as ReadFrames gives them.
void ReadFileInto(const std::string &path, std::vector<uint8_t> &bytes);
Frames DecodeFile(const std::vector<uint8_t> &bytes, const std::string &path, FrameRange range);

// A file read to be streamed: as ReadFileInto, or natively, for a large
// PNG whose image data runs straight to its end, all but that data, which
// `left` then places (its row source reads it from the file).  Such bytes
// are no whole file: one not streamed after all is read again whole.
void ReadForRowsInto(const std::string &path, std::vector<uint8_t> &bytes, LeftInFile &left);

// A file whose rows can be read a band after another, its size, profile,
// metadata and recorded orientation known before the first: natively a PNG
// that is not interlaced and a JPEG libjpeg turns into RGB; in ko.exe what
// WIC reads of one frame (not a GIF).  Empty for any other file, which is
// read whole.  Failures name the file.  The source holds on to `bytes`.
std::optional<RowSource> RowsOf(std::shared_ptr<const std::vector<uint8_t>> bytes, const std::string &path,
                                const LeftInFile &left = {});
// Whether `format` can be written as its rows come (PNG and JPEG).
bool WrittenInRows(Format format);
// An encoder taking rows as they come, written to `path` by its finish:
// natively as it goes, through a temporary file; failures name the file.
RowSink RowsInto(const std::string &path, const Picture &header, bool alpha, const WriteOptions &options);

// Any file, replaced whole in the same way.
void WriteWholeFile(const std::string &path, const std::vector<uint8_t> &bytes);

// An output written as it is made, through a temporary file beside it that
// Finish renames over it: a failure before then, or the object given up
// unfinished, leaves no new file and the old one as it was.  Standard
// output, and an existing file in a folder where nothing can be made, are
// written from memory at Finish, so they too never take half a picture.
class OutputFile {
public:
    explicit OutputFile(const std::string &path);  // refuses what CheckOutputName refuses
    ~OutputFile();
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;
    void Write(const uint8_t *data, size_t count);
    void Finish();

private:
    struct Temporary;
    void Flush();
    std::unique_ptr<Temporary> file_;
    bool inMemory_ = false;
};

// What a name is on disk, for the checks a run makes before any work.  A
// symbolic link is followed; `id` tells one file from another however it
// is named (device and inode; on Windows volume and file ID).
struct FileFacts {
    bool exists = false;
    bool regular = false;  // a plain file (not a folder, device, FIFO or socket)
    bool folder = false;
    uint64_t device = 0, id = 0;
    bool SameFileAs(const FileFacts &other) const {
        return exists && other.exists && device == other.device && id == other.id;
    }
};
FileFacts FactsOf(const std::string &path);
// The form of an output name under which two names are one file as the
// platform compares names (on Windows, letter case does not count).
std::string NameKey(const std::string &path);
// Refuses, before any work, an output that could not be replaced whole: a
// name that exists as a folder, a device, a FIFO or a socket.
void CheckOutputName(const std::string &path);

}  // namespace kotool
