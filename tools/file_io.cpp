// Files in and out of the native tool: read whole, and written whole
// through a temporary file renamed over the output.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "codecs.h"
#include "pending_files.h"

namespace kotool {

std::vector<uint8_t> ReadWholeFile(const std::string &path) {
    if (path == "-") return std::vector<uint8_t>(std::istreambuf_iterator<char>(std::cin), {});
    std::unique_ptr<FILE, int (*)(FILE *)> file(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!file) throw Failure("cannot open " + path + ": " + std::strerror(errno));
    struct stat status{};
    if (fstat(fileno(file.get()), &status) == 0 && S_ISDIR(status.st_mode))
        throw Failure("cannot open " + path + ": it is a folder, not a picture");
    std::vector<uint8_t> bytes;
    // A regular file is read in one piece into a buffer of its size; what
    // else there is (a pipe, a device) grows as it comes.
    size_t got = 0;
    if (S_ISREG(status.st_mode) && status.st_size > 0) {
        bytes.resize(static_cast<size_t>(status.st_size));
        got = std::fread(bytes.data(), 1, bytes.size(), file.get());
        bytes.resize(got);
    }
    uint8_t chunk[65536];
    while ((got = std::fread(chunk, 1, sizeof chunk, file.get())) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
    if (std::ferror(file.get())) throw Failure("cannot read " + path + ": " + std::strerror(errno));
    return bytes;
}

namespace {

// The mode mask, read once at start-up: reading it means setting it, which
// workers writing files at the same time must not see.
const mode_t kCreationMask = [] {
    const mode_t mask = umask(0);
    umask(mask);
    return mask;
}();

// Writes all of `bytes` to the descriptor; an empty string or the cause.
std::string WriteAllTo(int descriptor, const std::vector<uint8_t> &bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote = write(descriptor, bytes.data() + done, bytes.size() - done);
        if (wrote < 0) {
            if (errno == EINTR) continue;
            return std::strerror(errno);
        }
        done += static_cast<size_t>(wrote);
    }
    return {};
}

// Writes through an existing name in place (a device, a FIFO, a file in a
// folder the user may not write), as cp does.
void WriteInPlace(const std::string &path, const std::vector<uint8_t> &bytes) {
    const int descriptor = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (descriptor < 0) throw Failure("cannot write " + path + ": " + std::strerror(errno));
    std::string error = WriteAllTo(descriptor, bytes);
    if (close(descriptor) != 0 && error.empty()) error = std::strerror(errno);
    if (!error.empty()) throw Failure("cannot write " + path + ": " + error);
}

}  // namespace

void WriteWholeFile(const std::string &path, const std::vector<uint8_t> &bytes) {
    if (path == "-") {
        const std::string error = WriteAllTo(STDOUT_FILENO, bytes);
        if (!error.empty()) throw Failure("standard output: " + error);
        return;
    }
    // A symbolic link is followed: its target receives the file.
    std::string target = path;
    struct stat status;
    if (lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode)) {
        if (char *resolved = realpath(path.c_str(), nullptr)) {
            target = resolved;
            std::free(resolved);
        }
    }
    const bool exists = stat(target.c_str(), &status) == 0;
    if (exists && S_ISDIR(status.st_mode)) throw Failure("cannot write " + path + ": it is a folder");
    // What is not a regular file (a device, a FIFO, a dangling link's
    // target-to-be) is written through, never replaced.
    if (!exists ? lstat(path.c_str(), &status) == 0 : !S_ISREG(status.st_mode)) return WriteInPlace(path, bytes);
    // A regular file is replaced whole: written beside it, then renamed, so a
    // failure leaves it as it was.  It keeps its mode; a new one gets the
    // mode a plain new file would.
    std::string temporary = target + ".partXXXXXX";
    std::optional<PendingFile> pending;
    int descriptor = -1;
    {
        const MakingPendingFile making;
        descriptor = mkstemp(temporary.data());
        if (descriptor >= 0) pending.emplace(temporary);
    }
    if (descriptor < 0) {
        // No file can be made beside it (a folder the user may not write):
        // an existing file the user may write is written in place.
        if (exists && (errno == EACCES || errno == EPERM)) return WriteInPlace(target, bytes);
        throw Failure("cannot write " + path + ": " + std::strerror(errno));
    }
    const mode_t mode = exists ? status.st_mode & 07777 : 0666 & ~kCreationMask;
    fchmod(descriptor, mode);
    std::string error = WriteAllTo(descriptor, bytes);
#if defined(__linux__)
    // Renamed over a file, the data is sent to the disk at the rename (ext4
    // does so, lest a crash leave the name empty), under the folder's lock,
    // which a batch's workers then wait on one after another.  Started here,
    // each worker's writing goes on beside the others.
    if (error.empty() && exists) sync_file_range(descriptor, 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
    if (close(descriptor) != 0 && error.empty()) error = std::strerror(errno);
    if (error.empty() && std::rename(temporary.c_str(), target.c_str()) != 0) error = std::strerror(errno);
    if (!error.empty()) {
        std::remove(temporary.c_str());
        throw Failure("cannot write " + path + ": " + error);
    }
}

}  // namespace kotool
