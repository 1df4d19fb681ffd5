// Pictures in and out of the tool: read in any format the platform decodes
// (natively PNG, JPEG, BMP, GIF, TIFF and WebP; in ko.exe what WIC decodes)
// and written in the format the output's name or --format asks for; files
// written whole.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "picture.h"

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
