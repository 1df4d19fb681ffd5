// Files in and out of the native tool: read whole, and written whole
// through a temporary file renamed over the output.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "codecs.h"
#include "file_blocks.h"
#include "picture_io.h"
#include "pending_files.h"

namespace kotool {

namespace {

std::string TooLong(const std::string &name) {
    return name + ": the file is longer than any picture the tool reads (" +
           std::to_string(kMostFileBytes >> 20) + " MiB)";
}

// A fresh block of several MiB has its pages made in one call, not one
// fault each as the buffer is first written.  A hint: a kernel without
// MADV_POPULATE_WRITE faults them in as before.
void PopulateFresh(uint8_t *start, size_t size) {
    constexpr size_t kLeastPopulated = 4u << 20;
    if (size < kLeastPopulated) return;
    const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t first = (reinterpret_cast<uintptr_t>(start) + page - 1) & ~(page - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(start) + size) & ~(page - 1);
    if (end > first) madvise(reinterpret_cast<void *>(first), end - first, MADV_POPULATE_WRITE);
}

// Reads what the descriptor gives until its end, at most kMostFileBytes:
// into `expected` bytes first (a plain file's size, read in one piece),
// then, should more come, in chunks.
void ReadAllOf(int descriptor, const std::string &name, size_t expected, std::vector<uint8_t> &bytes) {
    if (expected > bytes.capacity()) {
        bytes.clear();
        bytes.reserve(expected);
        PopulateFresh(bytes.data(), expected);
    }
    bytes.resize(expected);
    size_t got = 0;
    auto fail = [&] { throw Failure("cannot read " + name + ": " + std::strerror(errno)); };
    while (got < bytes.size()) {
        const ssize_t count = read(descriptor, bytes.data() + got, bytes.size() - got);
        if (count == 0) break;
        if (count < 0) {
            if (errno == EINTR) continue;
            fail();
        }
        got += static_cast<size_t>(count);
    }
    bytes.resize(got);
    uint8_t chunk[65536];
    for (;;) {
        const ssize_t count = read(descriptor, chunk, sizeof chunk);
        if (count == 0) break;
        if (count < 0) {
            if (errno == EINTR) continue;
            fail();
        }
        if (bytes.size() + static_cast<size_t>(count) > kMostFileBytes) throw Failure(TooLong(name));
        bytes.insert(bytes.end(), chunk, chunk + count);
    }
}

struct Descriptor {
    int number;
    ~Descriptor() {
        if (number >= 0) close(number);
    }
};

}  // namespace

std::vector<uint8_t> ReadWholeFile(const std::string &path) {
    std::vector<uint8_t> bytes;
    ReadWholeFileInto(path, bytes);
    return bytes;
}

void ReadWholeFileInto(const std::string &path, std::vector<uint8_t> &bytes) {
    if (path == "-") return ReadAllOf(STDIN_FILENO, "standard input", 0, bytes);
    // Opened without waiting, so a FIFO with no writer is told apart, not
    // waited on; only a plain file is read.
    const Descriptor file{open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
    if (file.number < 0) throw Failure("cannot open " + path + ": " + std::strerror(errno));
    struct stat status{};
    if (fstat(file.number, &status) != 0) throw Failure("cannot open " + path + ": " + std::strerror(errno));
    if (S_ISDIR(status.st_mode)) throw Failure("cannot open " + path + ": it is a folder, not a picture");
    if (!S_ISREG(status.st_mode)) throw Failure("cannot open " + path + ": not a regular file");
    if (static_cast<uint64_t>(status.st_size) > kMostFileBytes) throw Failure(TooLong(path));
    if (status.st_size == 0) throw Failure(path + ": the file is empty");
    // A plain file is read in one piece into a buffer of its size.
    ReadAllOf(file.number, path, static_cast<size_t>(status.st_size), bytes);
}

bool ReadPngAroundImageData(const std::string &path, std::vector<uint8_t> &bytes, LeftInFile &left) {
    const Descriptor file{open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
    if (file.number < 0) return false;
    struct stat status{};
    if (fstat(file.number, &status) != 0 || !S_ISREG(status.st_mode)) return false;
    const auto size = static_cast<uint64_t>(status.st_size);
    if (size > kMostFileBytes || size < kLeastLeftInFile) return false;
    auto readAt = [&](uint64_t at, uint8_t *into, size_t count) {
        for (size_t got = 0; got < count;) {
            const ssize_t n = pread(file.number, into + got, count - got, static_cast<off_t>(at + got));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            got += static_cast<size_t>(n);
        }
        return true;
    };
    uint8_t header[8];
    const Bytes chunk{header, sizeof header};
    if (!readAt(0, header, 8) || !chunk.Starts(0, "\x89PNG\r\n\x1a\n", 8)) return false;
    // The chunks' headers alone: one run of IDAT chunks, and IEND the last.
    uint64_t runStart = 0, runEnd = 0;
    for (uint64_t at = 8;;) {
        if (size - at < 12 || !readAt(at, header, 8)) return false;
        const uint32_t length = chunk.U32(0);
        if (length > size - at - 12) return false;
        if (chunk.Starts(4, "IDAT")) {
            if (runEnd != 0 && runEnd != at) return false;  // a second run
            if (runStart == 0) runStart = at;
            runEnd = at + 12 + length;
        } else if (chunk.Starts(4, "IEND")) {
            if (at + 12 + length != size) return false;
            break;
        }
        at += 12 + length;
    }
    if (runEnd - runStart < kLeastLeftInFile) return false;
    // In the run's place an empty IDAT chunk, so what reads the chunks finds
    // the others before and after the image data where they are.
    static constexpr uint8_t kEmptyImageData[12] = {0, 0, 0, 0, 'I', 'D', 'A', 'T', 0x35, 0xAF, 0x06, 0x1E};
    bytes.resize(static_cast<size_t>(runStart + sizeof kEmptyImageData + (size - runEnd)));
    std::memcpy(bytes.data() + runStart, kEmptyImageData, sizeof kEmptyImageData);
    if (!readAt(0, bytes.data(), static_cast<size_t>(runStart)) ||
        !readAt(runEnd, bytes.data() + runStart + sizeof kEmptyImageData, static_cast<size_t>(size - runEnd)))
        return false;
    left = LeftInFile{path, runStart, runEnd - runStart, size, static_cast<size_t>(runStart)};
    return true;
}

FileFacts FactsOf(const std::string &path) {
    FileFacts facts;
    struct stat status{};
    if (path == "-" || stat(path.c_str(), &status) != 0) return facts;
    facts.exists = true;
    facts.regular = S_ISREG(status.st_mode);
    facts.folder = S_ISDIR(status.st_mode);
    facts.device = static_cast<uint64_t>(status.st_dev);
    facts.id = static_cast<uint64_t>(status.st_ino);
    return facts;
}

std::string NameKey(const std::string &path) { return path; }

namespace {

// The mode mask, read once at start-up: reading it means setting it, which
// workers writing files at the same time must not see.
const mode_t kCreationMask = [] {
    const mode_t mask = umask(0);
    umask(mask);
    return mask;
}();

// Writes all of `bytes` to the descriptor; an empty string or the cause.
std::string WriteAllTo(int descriptor, const uint8_t *bytes, size_t count) {
    size_t done = 0;
    while (done < count) {
        const ssize_t wrote = write(descriptor, bytes + done, count - done);
        if (wrote < 0) {
            if (errno == EINTR) continue;
            return std::strerror(errno);
        }
        done += static_cast<size_t>(wrote);
    }
    return {};
}

// Where a name's file is: a symbolic link is followed to its target, a
// dangling one to the name it gives, as cp does.
std::string TargetOf(const std::string &path) {
    std::string at = path;
    for (int depth = 0; depth < 40; ++depth) {
        struct stat status;
        if (lstat(at.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return at;
        if (char *resolved = realpath(at.c_str(), nullptr)) {
            at = resolved;
            std::free(resolved);
            return at;
        }
        std::string link(4096, '\0');
        const ssize_t length = readlink(at.c_str(), link.data(), link.size());
        if (length <= 0 || static_cast<size_t>(length) >= link.size()) return at;
        link.resize(static_cast<size_t>(length));
        const size_t slash = at.rfind('/');
        at = link[0] == '/' || slash == std::string::npos ? link : at.substr(0, slash + 1) + link;
    }
    return at;
}

// Writes over an existing file in place, for a folder where no file can be
// made beside it.  The new size is reserved first, so a full disk fails
// before the first byte changes; the interruptions wait for the end.
void WriteInPlace(const std::string &path, const std::string &target, const std::vector<uint8_t> &bytes) {
    const Uninterrupted whole;
    const Descriptor file{open(target.c_str(), O_WRONLY | O_CLOEXEC)};
    if (file.number < 0) throw Failure("cannot write " + path + ": " + std::strerror(errno));
#if defined(__linux__)
    if (!bytes.empty() && fallocate(file.number, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(bytes.size())) != 0 &&
        errno != EOPNOTSUPP && errno != ENOSYS)
        throw Failure("cannot write " + path + ": " + std::strerror(errno));
#endif
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote =
            pwrite(file.number, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) throw Failure("cannot write " + path + ": " + std::strerror(wrote < 0 ? errno : ENOSPC));
        done += static_cast<size_t>(wrote);
    }
    if (ftruncate(file.number, static_cast<off_t>(bytes.size())) != 0)
        throw Failure("cannot write " + path + ": " + std::strerror(errno));
}

}  // namespace

namespace {

// A thread's staging buffer, kept from one output to the next.
thread_local std::vector<uint8_t> warmStaging;

}  // namespace

struct OutputFile::Temporary {
    std::string path, target, name;
    std::optional<PendingFile> pending;
    int descriptor = -1;
    bool exists = false;
    std::vector<uint8_t> staged;  // what waits to be written, up to kStaging bytes
};

namespace {

// Written in pieces of a megabyte: few calls, little held.
constexpr size_t kStaging = size_t{1} << 20;

}  // namespace

OutputFile::OutputFile(const std::string &path) : file_(std::make_unique<Temporary>()) {
    file_->path = path;
    if (path == "-") {
        inMemory_ = true;
        return;
    }
    CheckOutputName(path);
    file_->target = TargetOf(path);
    struct stat status;
    file_->exists = stat(file_->target.c_str(), &status) == 0;
    // The file is replaced whole: written beside it, then renamed, so a
    // failure leaves it as it was.  It keeps its mode; a new one gets the
    // mode a plain new file would.
    file_->name = file_->target + ".partXXXXXX";
    {
        const Uninterrupted making;
        file_->descriptor = mkstemp(file_->name.data());
        if (file_->descriptor >= 0) {
            try {
                file_->pending.emplace(file_->name);
            } catch (const Failure &) {
                close(file_->descriptor);
                unlink(file_->name.c_str());
                throw;
            }
        }
    }
    if (file_->descriptor < 0) {
        // No file can be made beside it (a folder the user may not write):
        // an existing file the user may write is written in place, whole,
        // once all of it is made.
        if (file_->exists && (errno == EACCES || errno == EPERM)) {
            inMemory_ = true;
            return;
        }
        throw Failure("cannot write " + path + ": " + std::strerror(errno));
    }
    const mode_t mode = file_->exists ? status.st_mode & 07777 : 0666 & ~kCreationMask;
    fchmod(file_->descriptor, mode);
    file_->staged.swap(warmStaging);
    file_->staged.clear();
    file_->staged.reserve(kStaging);
}

OutputFile::~OutputFile() {
    if (!file_) return;
    if (!inMemory_ && file_->staged.capacity() <= kStaging) warmStaging.swap(file_->staged);
    if (file_->descriptor < 0) return;
    close(file_->descriptor);
    unlink(file_->name.c_str());
}

void OutputFile::Write(const uint8_t *data, size_t count) {
    std::vector<uint8_t> &staged = file_->staged;
    if (inMemory_ || staged.size() + count <= kStaging) {
        staged.insert(staged.end(), data, data + count);
        return;
    }
    Flush();
    if (count >= kStaging) {
        const std::string error = WriteAllTo(file_->descriptor, data, count);
        if (!error.empty()) throw Failure("cannot write " + file_->path + ": " + error);
        return;
    }
    staged.insert(staged.end(), data, data + count);
}

void OutputFile::Flush() {
    const std::string error = WriteAllTo(file_->descriptor, file_->staged.data(), file_->staged.size());
    if (!error.empty()) throw Failure("cannot write " + file_->path + ": " + error);
    file_->staged.clear();
}

void OutputFile::Finish() {
    Temporary &file = *file_;
    if (inMemory_) {
        if (file.path == "-") {
            const std::string error = WriteAllTo(STDOUT_FILENO, file.staged.data(), file.staged.size());
            if (!error.empty()) throw Failure("standard output: " + error);
        } else {
            WriteInPlace(file.path, file.target, file.staged);
        }
        return;
    }
    std::string error = WriteAllTo(file.descriptor, file.staged.data(), file.staged.size());
#if defined(__linux__)
    // Renamed over a file, the data is sent to the disk at the rename (ext4
    // does so, lest a crash leave the name empty), under the folder's lock,
    // which a batch's workers then wait on one after another.  Started here,
    // each worker's writing goes on beside the others.
    if (error.empty() && file.exists) sync_file_range(file.descriptor, 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
    if (close(file.descriptor) != 0 && error.empty()) error = std::strerror(errno);
    file.descriptor = -1;
    if (error.empty() && std::rename(file.name.c_str(), file.target.c_str()) != 0) error = std::strerror(errno);
    if (!error.empty()) {
        std::remove(file.name.c_str());
        throw Failure("cannot write " + file.path + ": " + error);
    }
}

void WriteWholeFile(const std::string &path, const std::vector<uint8_t> &bytes) {
    OutputFile file(path);
    file.Write(bytes.data(), bytes.size());
    file.Finish();
}

}  // namespace kotool
