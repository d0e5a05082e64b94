#ifndef TOOLS_PYTHON_FITINTERRUPT_H
#define TOOLS_PYTHON_FITINTERRUPT_H

#include <atomic>
#include <csignal>

// Ctrl-C during a fit from Python. While an object of this class lives,
// SIGINT sets its stop flag (the trainer watching it stops after the
// current iteration) and writes a note on standard error, in place of
// Python's own handler, which cannot run while the fit holds the thread;
// further SIGINTs change nothing more. The former action (Python's) comes
// back when the object is destroyed, and the caller then raises
// KeyboardInterrupt. A SIGINT that is ignored when the object is made stays
// ignored. The handler only sets an atomic flag and writes with write(2),
// both safe inside a signal handler.
//
// Only a fit on Python's main thread, where Python itself takes SIGINT,
// makes one. The handler is process-wide: an object made while another
// lives catches nothing and its flag is never set.
class TFitInterrupt {
public:
    TFitInterrupt();
    ~TFitInterrupt();
    TFitInterrupt(const TFitInterrupt&) = delete;
    TFitInterrupt& operator=(const TFitInterrupt&) = delete;

    const std::atomic<bool>* StopFlag() const;
    bool Interrupted() const;

private:
    struct sigaction former;
    bool owner = false;      // this object holds the process-wide flag
    bool installed = false;  // and the handler is installed
    std::atomic<bool> never{false};
};

#endif
