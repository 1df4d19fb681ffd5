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
#include "failure.h"

namespace {

bool Exists(const std::string &path) { return access(path.c_str(), F_OK) == 0; }

// Names made in the test's process, before any fork.
const std::string kPrefix = testing::TempDir() + "/pending-" + std::to_string(getpid()) + "-";

std::string Made(const std::string &name) {
    const std::string path = kPrefix + name;
    std::FILE *file = std::fopen(path.c_str(), "w");
    std::fputs("part", file);
    std::fclose(file);
    return path;
}

TEST(PendingFiles, AnInterruptionRemovesTheFilesStillBeingWritten) {
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        const std::string writing = Made("writing"), done = Made("done");
        // As many files at once as the most workers write: each is held.
        std::vector<std::string> crowd;
        for (int i = 1; i < kotool::kMostPendingFiles; ++i) crowd.push_back(Made("crowd" + std::to_string(i)));
        const std::string unheld = Made("unheld");
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            kotool::RemovePendingFilesOnInterrupt();
            { const kotool::PendingFile finished(done); }
            const kotool::PendingFile pending(writing);
            std::vector<std::unique_ptr<kotool::PendingFile>> held;
            for (const std::string &path : crowd) held.push_back(std::make_unique<kotool::PendingFile>(path));
            // One more is refused rather than left unheld.
            try {
                const kotool::PendingFile refused(unheld);
                _exit(3);
            } catch (const kotool::Failure &) {
            }
            std::raise(signal);
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << signal << " " << status;
        EXPECT_FALSE(Exists(writing)) << signal;
        for (const std::string &path : crowd) EXPECT_FALSE(Exists(path)) << path;
        EXPECT_TRUE(Exists(done)) << signal;
        EXPECT_TRUE(Exists(unheld)) << signal;
        for (const std::string &path : {done, writing, unheld}) std::remove(path.c_str());
    }
}

// The interruption lands on the very thread that is making a file: it waits
// until the file is registered, then removes it.
TEST(PendingFiles, AnInterruptionOnTheThreadMakingAFileWaitsForIt) {
    const std::string path = kPrefix + "own-thread";
    std::remove(path.c_str());
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        kotool::RemovePendingFilesOnInterrupt();
        std::optional<kotool::PendingFile> pending;
        {
            const kotool::Uninterrupted making;
            std::fclose(std::fopen(path.c_str(), "w"));
            std::raise(SIGINT);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            pending.emplace(path);
        }
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT);
    EXPECT_FALSE(Exists(path)) << "a file made on the interrupted thread was left behind";
    std::remove(path.c_str());
}

// A worker that has made its file but not yet registered it when the
// interruption comes: the handler waits for it, then removes the file.
TEST(PendingFiles, AnInterruptionWaitsForAFileBeingMade) {
    const std::string path = kPrefix + "being-made";
    std::remove(path.c_str());
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        kotool::RemovePendingFilesOnInterrupt();
        std::thread worker([&] {
            std::optional<kotool::PendingFile> pending;
            {
                const kotool::Uninterrupted making;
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
