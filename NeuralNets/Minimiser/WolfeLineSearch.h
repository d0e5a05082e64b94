#ifndef NEURALNETS_MINIMISER_WOLFELINESEARCH_H
#define NEURALNETS_MINIMISER_WOLFELINESEARCH_H

#include "NeuralNets/Minimiser/MinimiserRules.h"
#include "NeuralNets/Minimiser/TFunctObject.h"

// The line search of the limited-memory method: along a descent direction d
// from x0, a step a whose point x0 + a*d meets the strong Wolfe conditions
//   f(x0 + a*d) <= f0 + kSufficientDecrease * a * (g0 . d)  (sufficient decrease)
//   |g(x0 + a*d) . d| <= kWolfeCurvature * |g0 . d|        (curvature)
// found by bracketing and zoom (Nocedal and Wright, "Numerical
// Optimization", algorithms 3.5 and 3.6) with safeguarded cubic
// interpolation. Every trial evaluates the value and the gradient.
// c2: loose enough that a quasi-Newton step of length 1 is usually taken at
// once, the customary choice for such directions.
constexpr double kWolfeCurvature = 0.9;
// Trials of one search. A search that needs more is lost in a region where
// the function does not behave as a smooth function of the step (or
// overflows).
constexpr int kMaxLineSearchTrials = 20;
// While the bracketing trials still go downhill, each step is this many
// times the last.
constexpr double kStepExpansion = 4.0;
// An interpolated step keeps this share of the bracket away from either end,
// so that the bracket shrinks by at least that much with every trial.
constexpr double kInterpolationMargin = 0.1;

enum class WolfeResult {
    kAccepted,     // the trial point meets both conditions
    kNoDirection,  // d is not a descent direction (g0 . d not negative, or not finite)
    kRounding,     // the bracket shrank to steps whose points the doubles cannot
                   // tell apart: no lower value can be found along d
    kFailed,       // no point met the conditions within kMaxLineSearchTrials trials
};

// The point of a search: its step along d, value and gradient.
struct TWolfePoint {
    double step = 0.0;
    double value = 0.0;
    double* gradient = nullptr;  // n values, owned by the caller
};

// Searches along d (n values) from x0 (value f0, gradient g0), first trial
// step 1. x and the gradients of accepted and best are caller storage of n
// values each; x receives each trial point, computed as x0[i] + a * d[i].
// On kAccepted, accepted holds the point that met both conditions. Whatever
// the result, best holds the lowest finite value evaluated (step 0 and f0
// with g0's values when no trial was lower than f0), so that a failed
// search still keeps the best point found. Returns how the search ended;
// *trials receives the number of evaluations.
WolfeResult WolfeLineSearch(int n, const double* x0, double f0, const double* g0, const double* d,
                            TFunctObject* function, double* x, TWolfePoint* accepted,
                            TWolfePoint* best, int* trials);

#endif
