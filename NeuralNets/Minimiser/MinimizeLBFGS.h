#ifndef NEURALNETS_MINIMISER_MINIMIZELBFGS_H
#define NEURALNETS_MINIMISER_MINIMIZELBFGS_H

#include <cstddef>

#include "NeuralNets/Minimiser/MinimizerOptions.h"
#include "NeuralNets/Minimiser/TFunctObject.h"

// A pair (s, y) is kept only when its curvature s'y exceeds this share of
// y'y: the first direction's scale s'y / y'y must be positive and well above
// rounding, or the recursion would no longer describe a positive definite
// inverse Hessian and its directions could lead uphill.
constexpr double kPairCurvature = 2.220446049250313e-16;  // the machine epsilon of double

// Minimises function with the limited-memory BFGS method: the direction
// -H*g comes from the two-loop recursion over the newest options.memory
// pairs s = x_new - x_old, y = g_new - g_old (TwoLoopDirection), starting
// from H0 = gamma * I with gamma = s'y / y'y of the newest pair; with no
// pair (at the start, and after a failed search) the direction is the
// steepest descent -g / |g|, so that the first trial step has length 1.
// Each iteration searches along the direction for a point that meets the
// strong Wolfe conditions (WolfeLineSearch), first trial step 1. When a
// search fails, the pairs are forgotten and one steepest-descent search is
// tried from the best point found; when that fails too, the run stops at
// the best point found with StopReason::kNoDescent.
//
// x:          in: the start point (n values); out: the final point, the
//             best the run evaluated along its accepted steps.
// tolerance:  relative function tolerance of the convergence test
//             Converged(fp, f, tolerance) (MinimiserRules.h), fp and f
//             the values before and after an iteration.
// iterations: in: the iteration limit; out: the number of the last
//             iteration started. Below 1: the function is evaluated once at
//             x and no iteration runs; *iterations and *value are unchanged.
// value:      out: the value at the final point.
//
// Every iteration prints its progress line (options.progress) with the
// value at the point it ends on, then calls options.afterIteration. Returns
// why it stopped; the function's last evaluation need not be at the final
// point (a caller that needs it there loads it). Storage of
// (2 * memory + 7) * n values is allocated per call (LBFGSBytes); nothing in
// the iteration loop. The O(memory * n) work runs on the calling thread, in
// the order the formulas are written.
StopReason MinimizeLBFGS(double* x, double tolerance, int* iterations, double* value,
                         TFunctObject* function,
                         const TMinimizerOptions& options = TMinimizerOptions());

// The bytes MinimizeLBFGS allocates for n parameters and memory pairs
// (saturating at the largest value).
unsigned long long LBFGSBytes(unsigned long long n, int memory);

// The two-loop recursion: d := -H*g for the pairs held, the oldest first in
// s[k], y[k] (k < pairs, n values each), rho[k] = 1 / (s[k]'y[k]), gamma
// = (s'y) / (y'y) of the newest pair; alpha receives pairs values. With
// q := g (held in d):
//   for k from the newest to the oldest: alpha[k] := rho[k] * (s[k]'q);
//       q[i] := q[i] - alpha[k] * y[k][i]
//   r[i] := gamma * q[i]
//   for k from the oldest to the newest: beta := rho[k] * (y[k]'r);
//       r[i] := r[i] + s[k][i] * (alpha[k] - beta)
//   d[i] := -r[i]
// Every dot product sums over i in increasing order from 0.0. pairs >= 1.
// Declared here so that a plain re-computation can check it.
void TwoLoopDirection(int n, int pairs, const double* const* s, const double* const* y,
                      const double* rho, double gamma, const double* g, double* alpha, double* d);

#endif
