#ifndef MLP_RUNREPORT_H
#define MLP_RUNREPORT_H

#include <iostream>
#include <streambuf>

#include "MLP/RunProblem.h"
#include "NeuralNets/Minimiser/MinimizerOptions.h"

class TEarlyStopping;
class TProcessGroup;

// What a run tells its user besides the progress lines: its problems, the
// result line, why training stopped. Every line ends with a line end and is
// flushed.

// A problem in one line on standard error: the process that found it (when
// not the first of a group), the file and line as far as they are known,
// kind ("warning: " or nothing), the message. An error the file
// layer found is written "path:line: message: cause", and its message alone
// goes to standard output as well.
void PrintProblem(const TRunProblem& problem, const char* kind = "");

// Reports a problem that ends the run; returns the exit status of every
// reported failure, 1.
int Failure(const TRunProblem& problem);

// The problem of the exception being handled, as the user reads it; call it
// only inside a catch block. Every kind a run can throw is named here, once.
// Running out of memory while the inputs are read, trained and written
// (training) is said to be about training.
TRunProblem CaughtProblem(bool training);

// The result line: the iteration count and the final error, held in single
// precision and printed with six significant digits ("37 0.0123457"). An
// error beyond single precision's range (a magnitude above the largest
// float, or a nonzero one below the smallest) is printed as the double.
void PrintResult(int iterations, double error);

// Why training stopped and how long it took, on standard error ("Stopped:
// converged after 0.08 s"); with early stopping also the network kept
// ("Kept: the network of iteration ..."). interruptedTogether: the processes
// stopped together because one of them was interrupted.
void PrintStop(StopReason reason, const TEarlyStopping* earlyStopping, double seconds,
               bool interruptedTogether);

// What sharing the rows among a group cost in messages, per iteration.
void PrintSharingCost(const TProcessGroup& group, int iterations);

// Standard output and standard error of a process that does not print: off
// while it lives.
class TSilence {
public:
    explicit TSilence(bool silent);
    ~TSilence();
    TSilence(const TSilence&) = delete;
    TSilence& operator=(const TSilence&) = delete;

private:
    struct Nothing : std::streambuf {
        int overflow(int c) override { return c == EOF ? 0 : c; }
    } nothing;
    std::streambuf* formerOut = nullptr;
    std::streambuf* formerErr = nullptr;
};

#endif
