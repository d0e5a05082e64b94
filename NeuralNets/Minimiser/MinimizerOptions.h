#ifndef NEURALNETS_MINIMISER_MINIMIZEROPTIONS_H
#define NEURALNETS_MINIMISER_MINIMIZEROPTIONS_H

#include <atomic>
#include <functional>
#include <iostream>

#include "NeuralNets/Kernels/MinimiserKernels.h"
#include "NeuralNets/Minimiser/MinimiserRules.h"
#include "NeuralNets/Minimiser/TFunctObject.h"

class TThreadTeam;

// What the minimisers (MinimizeBFGS, MinimizeLBFGS) share besides their
// rules (MinimiserRules.h): why they stop, how they report, and how a caller
// stops them early.

// Why a minimiser returned.
enum class StopReason {
    kConverged,        // two successive values agreed to the tolerance
    kIterationLimit,   // the iteration limit was reached (or was below 1)
    kNoDescent,        // the last line search found no lower value along the
                       // search direction
    kInterrupted,      // a stop was requested; the last accepted point is loaded
    kStoppedByCaller,  // afterIteration asked to stop
};

// Which steps update the inverse Hessian approximation H.
enum class BFGSUpdateTest {
    // Steps of positive curvature only, fac = dg*xi > 0, and enough of it:
    // fac^2 > kConvergenceFloor * |dg|^2 * |xi|^2. H stays positive definite, so every
    // direction -H*g leads downhill.
    kPositiveCurvature,
    // Enough curvature whatever the sign of fac: the original test, kept for
    // the legacy training arithmetic. A step of negative curvature can make
    // H indefinite and the minimiser stop where there is no minimum.
    kLegacy,
};

// How a minimiser reports, when it stops early and where it runs its work.
struct TMinimizerOptions {
    // Receives "Iteration k:  Error = <r>" for every iteration, r the
    // function's ReportedValue of the line search's value; null: no lines.
    std::ostream* progress = &std::cout;
    // The number the first iteration is shown with, in the progress line and
    // to afterIteration (a run that resumes another goes on counting); the
    // iteration limit and *iterations count this run's iterations from 1.
    int firstIteration = 1;
    // Called after every iteration's progress line, before the convergence
    // test, with the iteration's number and the point the line search
    // returned (its value as the line search gave it). It may evaluate other
    // functions, but must leave the minimised one as it found it (a training
    // objective's network: restore its weights). Returning false ends the
    // run after this iteration with StopReason::kStoppedByCaller, unless it
    // converged, as the iteration limit would end it: no further
    // evaluation, the value that of the line search. Empty: nothing is
    // called.
    std::function<bool(int iteration, const double* x, double value)> afterIteration;
    // When set (by a signal handler, say), the minimiser stops after the
    // current iteration's progress line, with the function evaluated last at
    // the last accepted point and *value its value.
    const std::atomic<bool>* stop = nullptr;

    // The dense method (MinimizeBFGS): which steps update H; the products
    // with H and its update are split among the team by rows of H (null:
    // this thread alone) and run with these kernels (null: the best for this
    // processor). Neither the team nor the kernels change a digit.
    BFGSUpdateTest updateTest = BFGSUpdateTest::kPositiveCurvature;
    TThreadTeam* team = nullptr;
    const TMinimiserKernels* kernels = nullptr;

    // The limited-memory method (MinimizeLBFGS): the number of pairs kept.
    int memory = kDefaultLBFGSMemory;
};

// "Iteration k:  Error = <value>" and a line end, flushed.
void PrintProgress(std::ostream& out, int iteration, double value);

// The end of every iteration of either minimiser, once its point x and value
// are known: the progress line (with the function's ReportedValue of value;
// none without a progress stream),
// then options.afterIteration, both with the iteration's shown number
// (iteration counted from options.firstIteration). Returns the hook's
// answer (true without one).
bool ReportIteration(const TMinimizerOptions& options, TFunctObject* function, int iteration,
                     const double* x, double value);

// Whether a stop was requested through options.stop.
inline bool StopRequested(const TMinimizerOptions& options) {
    return options.stop != nullptr && options.stop->load();
}

#endif
