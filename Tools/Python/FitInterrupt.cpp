#include "Tools/Python/FitInterrupt.h"

#include <unistd.h>

#include <cstring>

namespace {

// What the handler touches. Process-wide by nature: a signal handler can
// reach nothing else. Lock-free atomics are safe to use inside it.
std::atomic<bool> stopRequested(false);
std::atomic<bool> active(false);
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler needs lock-free atomics");

extern "C" void OnInterrupt(int) {
    if (stopRequested.exchange(true)) return;
    const char note[] = "Stopping after the current iteration\n";
    // Nothing can be done about a note that cannot be written.
    ssize_t written = ::write(STDERR_FILENO, note, sizeof note - 1);
    (void)written;
}

}  // namespace

TFitInterrupt::TFitInterrupt() {
    owner = !active.exchange(true);
    if (!owner) return;
    stopRequested.store(false);
    if (::sigaction(SIGINT, nullptr, &former) != 0 || former.sa_handler == SIG_IGN) return;
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = OnInterrupt;
    action.sa_flags = SA_RESTART;  // output under way goes on after the handler
    sigemptyset(&action.sa_mask);
    installed = ::sigaction(SIGINT, &action, nullptr) == 0;
}

TFitInterrupt::~TFitInterrupt() {
    if (installed) ::sigaction(SIGINT, &former, nullptr);
    if (owner) active.store(false);
}

const std::atomic<bool>* TFitInterrupt::StopFlag() const { return owner ? &stopRequested : &never; }

bool TFitInterrupt::Interrupted() const { return StopFlag()->load(); }
