#ifndef NEURALNETS_MINIMISER_MINIMISERRULES_H
#define NEURALNETS_MINIMISER_MINIMISERRULES_H

#include <cmath>

// The rules both minimisers (MinimizeBFGS, MinimizeLBFGS) hold to, each
// stated once: when two successive values count as converged, how much of
// the linear decrease a step must reach, and how many pairs the
// limited-memory method may keep.

// The noise floor of the convergence test, which stops two values near 0
// from ever having to agree in more digits than a double holds; the dense
// method's update test uses it too.
constexpr double kConvergenceFloor = 3e-14;

// Converged: the value before an iteration (fp) and after it (f) agree to
// the relative tolerance, 2*|fp - f| <= tolerance * (|f|*|fp| +
// kConvergenceFloor). The bracket holds the product of the two magnitudes,
// not their sum.
inline bool Converged(double before, double after, double tolerance) {
    return 2.0 * std::fabs(before - after) <=
           tolerance * (std::fabs(after) * std::fabs(before) + kConvergenceFloor);
}

// A step is accepted when the value falls by at least this share of the
// decrease the slope promises (the customary choice of both line searches).
constexpr double kSufficientDecrease = 1e-4;

// The pairs the limited-memory method may keep at most, and the least; the
// default is the customary one of limited-memory codes, which rarely gains
// from more.
constexpr int kMinLBFGSMemory = 1;
constexpr int kMaxLBFGSMemory = 1000;
constexpr int kDefaultLBFGSMemory = 10;

#endif
