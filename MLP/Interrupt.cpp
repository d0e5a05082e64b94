#include "MLP/Interrupt.h"

#include <unistd.h>

#include <cstring>

#include "KQmessage/KAssert.h"

namespace {

// What the handler touches. Process-wide by nature: a signal handler can
// reach nothing else. Lock-free atomics are safe to use inside it.
std::atomic<bool> stopRequested(false);
std::atomic<int> signalsCaught(0);
std::atomic<int> firstSignal(0);
std::atomic<bool> installed(false);
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "the signal handler needs lock-free atomics");

void Note(const char* text) {
    // Nothing can be done about a note that cannot be written.
    ssize_t written = ::write(STDERR_FILENO, text, std::strlen(text));
    (void)written;
}

extern "C" void OnStopSignal(int signal) {
    if (signalsCaught.fetch_add(1) == 0) {
        firstSignal.store(signal);
        stopRequested.store(true);
        Note(
            "Stopping after the current iteration; signal again to end at once without "
            "writing the network\n");
        return;
    }
    Note("Ended at once; the network was not written\n");
    ::_exit(128 + signal);
}

// Catches signal unless it is ignored: a program started in the background
// by a shell ignores SIGINT, and keeps doing so.
void Install(int signal, const struct sigaction& action, struct sigaction* former) {
    if (::sigaction(signal, nullptr, former) != 0) {
        std::memset(former, 0, sizeof *former);
        former->sa_handler = SIG_DFL;
        return;
    }
    if (former->sa_handler == SIG_IGN) return;
    ::sigaction(signal, &action, nullptr);
}

}  // namespace

TInterruptHandler::TInterruptHandler() {
    const bool wasInstalled = installed.exchange(true);
    KASSERT(!wasInstalled);
    stopRequested.store(false);
    signalsCaught.store(0);
    firstSignal.store(0);
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = OnStopSignal;
    action.sa_flags = SA_RESTART;  // output under way goes on after the handler
    sigemptyset(&action.sa_mask);
    sigaddset(&action.sa_mask, SIGINT);
    sigaddset(&action.sa_mask, SIGTERM);
    sigaddset(&action.sa_mask, SIGHUP);
    Install(SIGINT, action, &formerInterrupt);
    Install(SIGTERM, action, &formerTerminate);
    Install(SIGHUP, action, &formerHangup);
}

TInterruptHandler::~TInterruptHandler() {
    ::sigaction(SIGINT, &formerInterrupt, nullptr);
    ::sigaction(SIGTERM, &formerTerminate, nullptr);
    ::sigaction(SIGHUP, &formerHangup, nullptr);
    installed.store(false);
}

const std::atomic<bool>* TInterruptHandler::StopFlag() const { return &stopRequested; }

int TInterruptHandler::FirstSignal() const { return firstSignal.load(); }
