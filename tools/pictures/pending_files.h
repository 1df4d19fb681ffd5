// Outputs being written: files made beside their target and renamed over it
// at the end.  Ctrl-C, a hang-up or a kill (one that can be caught) removes
// those still being written, so an interrupted run leaves none behind.
#pragma once

#include <string>

namespace kotool {

// Installs the handlers; called once, before any output is written.
void RemovePendingFilesOnInterrupt();

// The most files written at once: one per worker (-j allows 1024) and the
// main thread's, with room to spare.
constexpr int kMostPendingFiles = 1040;

// Holds `path` among the files an interruption removes, for its lifetime.
// Throws Failure when it cannot (a path longer than the system's longest,
// or more files at once than kMostPendingFiles): a file that Ctrl-C could
// not remove is never written.
class PendingFile {
public:
    explicit PendingFile(const std::string &path);
    ~PendingFile();
    PendingFile(const PendingFile &) = delete;
    PendingFile &operator=(const PendingFile &) = delete;

private:
    int slot_ = -1;
};

// Held while a pending file is made and registered, or while an existing
// file is written over in place: an interruption waits for it, so no file
// is made after the handler has looked, and a file written in place is
// never left cut off.  The interruptions are held back on this thread
// meanwhile, so the handler never runs on the thread it waits for.  Once an
// interruption has begun, a new one never starts: the thread waits for the
// end instead.
class Uninterrupted {
public:
    Uninterrupted();
    ~Uninterrupted();
    Uninterrupted(const Uninterrupted &) = delete;
    Uninterrupted &operator=(const Uninterrupted &) = delete;

private:
#if !defined(_WIN32)
    alignas(8) unsigned char saved_[128];  // the thread's signal mask before (a sigset_t)
#endif
};

}  // namespace kotool
