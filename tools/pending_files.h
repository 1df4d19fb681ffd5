// Outputs being written: files made beside their target and renamed over it
// at the end.  Ctrl-C, a hang-up or a kill (one that can be caught) removes
// those still being written, so an interrupted run leaves none behind.
#pragma once

#include <string>

namespace kotool {

// Installs the handlers; called once, before any output is written.
void RemovePendingFilesOnInterrupt();

// Holds `path` among the files an interruption removes, for its lifetime.
class PendingFile {
public:
    explicit PendingFile(const std::string &path);
    ~PendingFile();
    PendingFile(const PendingFile &) = delete;
    PendingFile &operator=(const PendingFile &) = delete;

private:
    int slot_ = -1;
};

// Held while a pending file is made and registered: an interruption waits
// for it, so no file is made after the handler has looked.  Once an
// interruption has begun, a new one never starts: the thread waits for the
// end instead.
class MakingPendingFile {
public:
    MakingPendingFile();
    ~MakingPendingFile();
    MakingPendingFile(const MakingPendingFile &) = delete;
    MakingPendingFile &operator=(const MakingPendingFile &) = delete;
};

}  // namespace kotool
