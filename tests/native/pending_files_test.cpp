// Files being written are removed when the tool is interrupted; files
// already done are not.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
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

// A worker that has made its file but not yet registered it when the
// interruption comes: the handler waits for it, then removes the file.
TEST(PendingFiles, AnInterruptionWaitsForAFileBeingMade) {
    const std::string path = testing::TempDir() + "/pending-" + std::to_string(getpid()) + "-being-made";
    std::remove(path.c_str());
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        kotool::RemovePendingFilesOnInterrupt();
        std::thread worker([&] {
            std::optional<kotool::PendingFile> pending;
            {
                const kotool::MakingPendingFile making;
                std::fclose(std::fopen(path.c_str(), "w"));
                std::this_thread::sleep_for(std::chrono::milliseconds(150));
                pending.emplace(path);
            }
            for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        std::raise(SIGTERM);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
    EXPECT_FALSE(Exists(path)) << "a file made as the interruption came was left behind";
    std::remove(path.c_str());
}

}  // namespace
