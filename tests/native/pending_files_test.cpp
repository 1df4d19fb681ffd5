// Files being written are removed when the tool is interrupted; files
// already done are not.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>
#include <sys/wait.h>
#include <unistd.h>

#include "pending_files.h"

namespace {

bool Exists(const std::string &path) { return access(path.c_str(), F_OK) == 0; }

std::string Made(const std::string &name) {
    const std::string path = testing::TempDir() + "/pending-" + std::to_string(getpid()) + "-" + name;
    std::FILE *file = std::fopen(path.c_str(), "w");
    std::fputs("part", file);
    std::fclose(file);
    return path;
}

TEST(PendingFiles, AnInterruptionRemovesTheFilesStillBeingWritten) {
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        const std::string writing = Made("writing"), done = Made("done");
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            kotool::RemovePendingFilesOnInterrupt();
            { const kotool::PendingFile finished(done); }
            const kotool::PendingFile pending(writing);
            // More writers than there are slots: the rest go unheld, nothing breaks.
            std::vector<std::unique_ptr<kotool::PendingFile>> crowd;
            for (int i = 0; i < 300; ++i) crowd.push_back(std::make_unique<kotool::PendingFile>(writing + "-x"));
            std::raise(signal);
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << signal;
        EXPECT_FALSE(Exists(writing)) << signal;
        EXPECT_TRUE(Exists(done)) << signal;
        std::remove(done.c_str());
        std::remove(writing.c_str());
    }
}

}  // namespace
