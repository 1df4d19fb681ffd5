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

}  // namespace kotool
