#ifndef NEURALNETS_MINIMISER_LINESEARCH_H
#define NEURALNETS_MINIMISER_LINESEARCH_H

#include "NeuralNets/Minimiser/MinimiserRules.h"
#include "NeuralNets/Minimiser/TFunctObject.h"

// The backtracking line search of the dense method (MinimizeBFGS), with its
// constants, each with its role.
constexpr double kStepTolerance = 1e-7;  // smallest step, relative to the components of x
constexpr double kCubicCap = 0.5;        // a cubic backtrack at least halves the step
constexpr double kStepFloor = 0.1;       // a backtrack keeps at least this share of the step

// What a line search found.
enum class LineSearchResult {
    kAccepted,     // a point with sufficient decrease
    kNoDirection,  // every component of the direction is zero (or n = 0)
    kNoDecrease,   // the step shrank below the smallest useful one, or the
                   // direction has an infinite component
};

// Backtracking line search from xOld (value fOld, gradient g) along p, which
// is first shortened in place to length maxStep if it is longer. Accepts the
// first trial point with f <= fOld + kSufficientDecrease*lambda*slope;
// writes the accepted point into x and its value into *f. The first
// backtrack takes the minimum of the quadratic through fOld, the slope and
// the first trial; later ones that of the cubic through the last two trials,
// capped at kCubicCap of the step; every backtrack keeps at least kStepFloor
// of it. When the step falls below the smallest useful one (kStepTolerance
// relative to the components of xOld), x receives xOld and *f keeps the last
// trial value. A direction without any usable component (all zero, or n =
// 0) or with an infinite one returns xOld and fOld at once, without
// evaluating.
LineSearchResult LineSearch(const double* xOld, double fOld, const double* g, double* p, double* x,
                            double* f, double maxStep, TFunctObject* function);

#endif
