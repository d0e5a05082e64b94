#ifndef NEURALNETS_MINIMIZEBFGS_H
#define NEURALNETS_MINIMIZEBFGS_H

#include "NeuralNets/Minimiser/MinimizerOptions.h"
#include "NeuralNets/Minimiser/TFunctObject.h"

// A step may be this many times |x| long (at least n times).
constexpr double kMaxStepFactor = 100.0;

// Minimises function with the BFGS quasi-Newton method: an approximation H of
// the inverse Hessian (identity at the start), a backtracking line search
// along -H*g (LineSearch), and a rank-two update of H from the change of the
// gradient.
//
// x:          in: the start point (n values); a work vector during the call,
//             its content on return is not part of the result.
// tolerance:  relative function tolerance of the convergence test
//             Converged(fp, f, tolerance) (MinimiserRules.h).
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

#endif
