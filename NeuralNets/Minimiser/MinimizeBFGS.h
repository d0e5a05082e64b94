#ifndef NEURALNETS_MINIMIZEBFGS_H
#define NEURALNETS_MINIMIZEBFGS_H

#include <atomic>
#include <iostream>

#include "NeuralNets/Kernels/MinimiserKernels.h"
#include "NeuralNets/Minimiser/TFunctObject.h"

class TThreadTeam;

// The minimiser's constants, each with its role.
constexpr double kBFGSEps = 3e-14;            // noise floor of the convergence and update tests
constexpr double kMaxStepFactor = 100.0;      // a step may be this many times |x| (at least n)
constexpr double kSufficientDecrease = 1e-4;  // share of the linear decrease a step must reach
constexpr double kStepTolerance = 1e-7;       // smallest step, relative to the components of x
constexpr double kCubicCap = 0.5;             // a cubic backtrack at least halves the step
constexpr double kStepFloor = 0.1;            // a backtrack keeps at least this share of the step

// Which steps update the inverse Hessian approximation H.
enum class BFGSUpdateTest {
    // Steps of positive curvature only, fac = dg*xi > 0, and enough of it:
    // fac^2 > kBFGSEps * |dg|^2 * |xi|^2. H stays positive definite, so every
    // direction -H*g leads downhill.
    kPositiveCurvature,
    // Enough curvature whatever the sign of fac: the original test, kept for
    // the legacy training arithmetic. A step of negative curvature can make
    // H indefinite and the minimiser stop where there is no minimum.
    kLegacy,
};

// Why MinimizeBFGS returned.
enum class StopReason {
    kConverged,       // two successive values agreed to the tolerance
    kIterationLimit,  // the iteration limit was reached (or was below 1)
    kNoDescent,       // the values agreed after a line search that found no
                      // lower value along the search direction
    kInterrupted,     // a stop was requested; the last accepted point is loaded
};

// How MinimizeBFGS reports, when it stops early and where it runs its O(n^2)
// work.
struct TMinimizerOptions {
    // Receives "Iteration k:  Error = <r>" for every iteration, r the
    // function's ReportedValue of the line search's value.
    std::ostream* progress = &std::cout;
    BFGSUpdateTest updateTest = BFGSUpdateTest::kPositiveCurvature;
    // The products with H and its update are split among the team by rows of
    // H (null: this thread alone) and run with these kernels (null: the best
    // for this processor). Neither changes a digit.
    TThreadTeam* team = nullptr;
    const TMinimiserKernels* kernels = nullptr;
    // When set (by a signal handler, say), the minimiser stops after the
    // current iteration's progress line, with the function evaluated last at
    // the last accepted point and *value its value.
    const std::atomic<bool>* stop = nullptr;
};

// Minimises function with the BFGS quasi-Newton method: an approximation H of
// the inverse Hessian (identity at the start), a backtracking line search
// along -H*g, and a rank-two update of H from the change of the gradient.
//
// x:          in: the start point (n values); a work vector during the call,
//             its content on return is not part of the result.
// tolerance:  relative function tolerance of the convergence test
//             2*|fp - f| <= tolerance * (|f|*|fp| + kBFGSEps).
// iterations: in: the iteration limit; out: the number of the last
//             iteration started. Below 1: the function is evaluated once at
//             x and no iteration runs; *iterations and *value are unchanged.
// value:      out: the value the last line search produced.
//
// Returns why it stopped. After an accepted step the function's last
// evaluation is at the final point. Work storage of about 8*n*n bytes is
// allocated per call: a size that cannot be represented throws
// std::length_error, a failed allocation std::bad_alloc, before the function
// is evaluated. Nothing is allocated in the iteration loop.
StopReason MinimizeBFGS(double* x, double tolerance, int* iterations, double* value,
                        TFunctObject* function,
                        const TMinimizerOptions& options = TMinimizerOptions());

// The quasi-Newton part of one iteration, once the step xi and the gradient
// change dg are known: hdg := H*dg; the rank-two update of H when the
// options' update test accepts the step and 1/(dg*H*dg) is finite, otherwise
// H is kept; then the next direction xi := -H*g. Two passes over H: the
// product H*dg, then the update fused with the product H*g (or that product
// alone). H holds n*n values stored column by column (element (i, j) at
// H[j*n + i]). On return dg holds the update vector u when H was updated;
// scratch is 4*n values of work space. MinimizeBFGS runs it in every
// iteration; it is declared here so that its cost can be measured alone.
void UpdateInverseHessian(int n, double* H, const double* g, double* dg, double* hdg, double* xi,
                          double* scratch, const TMinimizerOptions& options);

// What a line search found.
enum class LineSearchResult {
    kAccepted,     // a point with sufficient decrease
    kNoDirection,  // every component of the direction is zero (or n = 0)
    kNoDecrease,   // the step shrank below the smallest useful one, or the
                   // direction has an infinite component
};

// Backtracking line search from xOld (value fOld, gradient g) along p, which
// is first shortened in place to length maxStep if it is longer. Accepts the
// first trial point with f <= fOld + kSufficientDecrease*lambda*slope; writes the accepted
// point into x and its value into *f. When the step falls below the smallest
// useful one, x receives xOld and *f keeps the last trial value. A direction
// without any usable component (all zero, or n = 0) or with an infinite one
// returns xOld and fOld at once, without evaluating.
LineSearchResult LineSearch(const double* xOld, double fOld, const double* g, double* p, double* x,
                            double* f, double maxStep, TFunctObject* function);

#endif
