#ifndef MLP_INTERRUPT_H
#define MLP_INTERRUPT_H

#include <atomic>
#include <csignal>
#include <optional>

#include "FileHandler/DestinationFile.h"

// Lets a user stop a training run from outside without losing it. While an
// object of this class lives, SIGINT, SIGTERM and SIGHUP (a closed terminal
// or ssh session) are caught: the first one
// sets the stop flag (the trainer watching it stops after the current
// iteration, so that the result can still be reported and written); a
// second one ends the program at once with status 128 + its number, writing
// nothing more. The handler only sets an atomic flag, writes a fixed note
// with write(2) and calls _exit, all safe inside a signal handler.
//
// A signal that is ignored when the object is made (as SIGINT is for a
// program a shell starts in the background) stays ignored. One object at a
// time (the handlers are process-wide); the former actions come back when it
// is destroyed.
class TInterruptHandler {
public:
    TInterruptHandler();
    ~TInterruptHandler();
    TInterruptHandler(const TInterruptHandler&) = delete;
    TInterruptHandler& operator=(const TInterruptHandler&) = delete;

    // Set by the first signal; stays set.
    const std::atomic<bool>* StopFlag() const;
    // The number of the first signal caught, or 0.
    int FirstSignal() const;

private:
    struct sigaction formerInterrupt;
    struct sigaction formerTerminate;
    struct sigaction formerHangup;
};

// The scope of a write that a first interrupt must not cut (a checkpoint):
// while it lives, a first SIGINT or SIGTERM that arrives during the write
// of the destination (WriteFileSafely) is held until the write is done,
// then taken by the handler as any first signal: the run stops after the
// current iteration, with the checkpoint whole. Once the handler has caught
// a signal it holds nothing: another one ends the program at once, as any
// signal does during the final write, which no such scope covers.
class TCheckpointWriteHold {
public:
    // stopFlag: the handler's StopFlag().
    explicit TCheckpointWriteHold(const std::atomic<bool>* stopFlag) {
        if (!stopFlag->load()) hold.emplace();
    }

private:
    std::optional<THeldWriteSignal> hold;
};

#endif
