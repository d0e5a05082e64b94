#ifndef NEURALNETS_MINIMIZEBFGS_H
#define NEURALNETS_MINIMIZEBFGS_H

#include "NeuralNets/Minimiser/MinimizerOptions.h"
#include "NeuralNets/Minimiser/TFunctObject.h"

// The minimiser's constants, each with its role.
constexpr double kBFGSEps = kConvergenceFloor;  // noise floor of the convergence and update tests
constexpr double kMaxStepFactor = 100.0;        // a step may be this many times |x| (at least n)
constexpr double kSufficientDecrease = 1e-4;    // share of the linear decrease a step must reach
constexpr double kStepTolerance = 1e-7;         // smallest step, relative to the components of x
constexpr double kCubicCap = 0.5;               // a cubic backtrack at least halves the step
constexpr double kStepFloor = 0.1;              // a backtrack keeps at least this share of the step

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
// evaluation is at the final point. The n x n matrix H (8*n*n bytes) is
// allocated per call, after the first evaluation and only when an iteration
// will run; a size that cannot be represented throws std::length_error
// before anything is evaluated, a failed allocation std::bad_alloc. Nothing
// is allocated in the iteration loop.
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
