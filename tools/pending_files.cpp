#include "pending_files.h"

#include <atomic>
#include <csignal>
#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#include "text.h"
#else
#include <time.h>
#include <unistd.h>
#endif

namespace kotool {

namespace {

// Fixed slots, so the signal handler touches no lock and no allocation: a
// writer claims a free slot, copies its name in, then marks it ready.  They
// start as zeros in the program's image: filled in at start-up, their 1 MiB
// would cost a page fault per 4 KiB of every run.
constexpr int kSlots = 256;
struct Slot {
    std::atomic<int> state{0};  // 0 free, 1 being filled or emptied, 2 ready
    char path[4096]{};
};
constinit Slot slots[kSlots];
std::atomic<bool> interrupted{false};
std::atomic<int> making{0};

void Pause() {
#if defined(_WIN32)
    Sleep(1);
#else
    const timespec millisecond{0, 1000000};
    nanosleep(&millisecond, nullptr);
#endif
}

// Stops new files, waits (two seconds at most) for those being made to be
// registered, then removes every registered one.
void RemoveReady() {
    interrupted.store(true);
    for (int waited = 0; making.load() > 0 && waited < 2000; ++waited) Pause();
    for (Slot &slot : slots) {
        if (slot.state.load() != 2) continue;
#if defined(_WIN32)
        // The file was opened sharing deletion: it goes when its handle closes.
        DeleteFileW(WideOfUtf8(slot.path).c_str());
#else
        unlink(slot.path);
#endif
    }
}

#if defined(_WIN32)
BOOL WINAPI OnConsoleEvent(DWORD) {
    RemoveReady();
    return FALSE;  // and on to the default handler, which ends the process
}
#else
void OnSignal(int signal) {
    RemoveReady();
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}
#endif

}  // namespace

void RemovePendingFilesOnInterrupt() {
#if defined(_WIN32)
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
#else
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) std::signal(signal, OnSignal);
#endif
}

PendingFile::PendingFile(const std::string &path) {
    if (path.size() >= sizeof slots[0].path) return;
    for (int i = 0; i < kSlots; ++i) {
        int expected = 0;
        if (!slots[i].state.compare_exchange_strong(expected, 1)) continue;
        std::memcpy(slots[i].path, path.c_str(), path.size() + 1);
        slots[i].state.store(2);
        slot_ = i;
        return;
    }
}

PendingFile::~PendingFile() {
    if (slot_ >= 0) slots[slot_].state.store(0);
}

MakingPendingFile::MakingPendingFile() {
    making.fetch_add(1);
    if (!interrupted.load()) return;
    making.fetch_sub(1);
    for (;;) Pause();  // the process is ending
}

MakingPendingFile::~MakingPendingFile() { making.fetch_sub(1); }

}  // namespace kotool
