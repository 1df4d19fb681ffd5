#include "pending_files.h"

#include <atomic>
#include <csignal>
#include <cstring>

#include "failure.h"

#if defined(_WIN32)
#include <windows.h>
#include "text.h"
#else
#include <pthread.h>
#include <time.h>
#include <unistd.h>
#endif

namespace kotool {

namespace {

// Fixed slots, so the signal handler touches no lock and no allocation: a
// writer claims a free slot, copies its name in, then marks it ready.  They
// start as zeros in the program's image: filled in at start-up, their 4 MiB
// would cost a page fault per 4 KiB of every run.
constexpr int kSlots = kMostPendingFiles;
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

// Stops new files, waits (ten seconds at most: a file written in place is
// written from memory) for those being made or written in place, then
// removes every registered one.
void RemoveReady() {
    interrupted.store(true);
    for (int waited = 0; making.load() > 0 && waited < 10000; ++waited) Pause();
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
constexpr int kInterruptions[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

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
    for (int signal : kInterruptions) std::signal(signal, OnSignal);
#endif
}

PendingFile::PendingFile(const std::string &path) {
    if (path.size() >= sizeof slots[0].path) throw Failure(path + ": the name is too long");
    for (int i = 0; i < kSlots; ++i) {
        int expected = 0;
        if (!slots[i].state.compare_exchange_strong(expected, 1)) continue;
        std::memcpy(slots[i].path, path.c_str(), path.size() + 1);
        slots[i].state.store(2);
        slot_ = i;
        return;
    }
    throw Failure("more than " + std::to_string(kSlots) + " files written at once");
}

PendingFile::~PendingFile() {
    if (slot_ >= 0) slots[slot_].state.store(0);
}

Uninterrupted::Uninterrupted() {
#if !defined(_WIN32)
    static_assert(sizeof(sigset_t) <= sizeof saved_);
    sigset_t held;
    sigemptyset(&held);
    for (int signal : kInterruptions) sigaddset(&held, signal);
    pthread_sigmask(SIG_BLOCK, &held, reinterpret_cast<sigset_t *>(saved_));
#endif
    making.fetch_add(1);
    if (!interrupted.load()) return;
    making.fetch_sub(1);
    for (;;) Pause();  // the process is ending
}

// A signal that came meanwhile is handled here, as the mask is put back,
// after the count no longer holds the handler.
Uninterrupted::~Uninterrupted() {
    making.fetch_sub(1);
#if !defined(_WIN32)
    pthread_sigmask(SIG_SETMASK, reinterpret_cast<const sigset_t *>(saved_), nullptr);
#endif
}

}  // namespace kotool
