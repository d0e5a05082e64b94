#include "NeuralNets/Minimiser/WolfeLineSearch.h"

#include <cmath>
#include <limits>

#include "KQmessage/KAssert.h"

namespace {

double Dot(int n, const double* a, const double* b) {
    double sum = 0.0;
    for (int i = 0; i < n; ++i) sum += a[i] * b[i];
    return sum;
}

void Copy(int n, const double* from, double* to) {
    for (int i = 0; i < n; ++i) to[i] = from[i];
}

// One end of the bracket: a step with its value and slope g . d there.
struct End {
    double step;
    double value;
    double slope;
};

// The minimiser of the cubic through two ends (value and slope at each),
// kept inside the bracket at least kInterpolationMargin of its width from
// either end; the midpoint when the cubic has no usable minimiser (no real
// one, or values that are not finite).
double Interpolate(const End& lo, const End& hi) {
    const double left = std::fmin(lo.step, hi.step);
    const double right = std::fmax(lo.step, hi.step);
    const double width = right - left;
    const double middle = left + 0.5 * width;
    const double d1 = lo.slope + hi.slope - 3.0 * (lo.value - hi.value) / (lo.step - hi.step);
    const double radicand = d1 * d1 - lo.slope * hi.slope;
    if (!std::isfinite(radicand) || radicand < 0.0) return middle;
    const double d2 = std::copysign(std::sqrt(radicand), hi.step - lo.step);
    const double step =
        hi.step - (hi.step - lo.step) * (hi.slope + d2 - d1) / (hi.slope - lo.slope + 2.0 * d2);
    if (!std::isfinite(step)) return middle;
    const double margin = kInterpolationMargin * width;
    return std::fmin(std::fmax(step, left + margin), right - margin);
}

class Search {
public:
    Search(int n, const double* x0, double f0, const double* g0, const double* d,
           TFunctObject* function, double* x, TWolfePoint* accepted, TWolfePoint* best)
        : n(n), x0(x0), f0(f0), d(d), function(function), x(x), accepted(accepted), best(best) {
        slope0 = Dot(n, g0, d);
        best->step = 0.0;
        best->value = f0;
        Copy(n, g0, best->gradient);
    }

    WolfeResult Run(int* trials) {
        const WolfeResult result = Bracket();
        *trials = count;
        return result;
    }

private:
    // Evaluates the trial step a into accepted (the trial's storage); keeps
    // it as best when its value is the lowest so far.
    End Trial(double a) {
        for (int i = 0; i < n; ++i) x[i] = x0[i] + a * d[i];
        ++count;
        accepted->step = a;
        accepted->value = function->Evaluate(x, accepted->gradient);
        const End end{a, accepted->value, Dot(n, accepted->gradient, d)};
        if (std::isfinite(end.value) && end.value < best->value) {
            best->step = a;
            best->value = end.value;
            Copy(n, accepted->gradient, best->gradient);
        }
        return end;
    }

    bool Decreases(const End& e) const {
        return std::isfinite(e.value) && e.value <= f0 + kSufficientDecrease * e.step * slope0;
    }
    bool Flat(const End& e) const { return std::fabs(e.slope) <= -kWolfeCurvature * slope0; }

    // Whether the points of the two steps are the same doubles in every
    // component: then no trial between them can find anything new.
    bool Indistinguishable(double a, double b) const {
        for (int i = 0; i < n; ++i) {
            if (x0[i] + a * d[i] != x0[i] + b * d[i]) return false;
        }
        return true;
    }

    // Algorithm 3.5: grows the step until a bracket holds an acceptable one.
    WolfeResult Bracket() {
        if (!(slope0 < 0.0)) return WolfeResult::kNoDirection;
        End previous{0.0, f0, slope0};
        double a = 1.0;
        for (bool first = true; count < kMaxLineSearchTrials; first = false) {
            const End trial = Trial(a);
            if (!Decreases(trial) || (!first && trial.value >= previous.value)) {
                return Zoom(previous, trial);
            }
            if (Flat(trial)) return WolfeResult::kAccepted;
            if (trial.slope >= 0.0) return Zoom(trial, previous);
            previous = trial;
            a = a * kStepExpansion;
            if (!std::isfinite(a)) break;
        }
        return WolfeResult::kFailed;
    }

    // Algorithm 3.6: narrows the bracket; lo is the end of lower value that
    // meets sufficient decrease, and the step lies between lo and hi.
    WolfeResult Zoom(End lo, End hi) {
        while (count < kMaxLineSearchTrials) {
            if (Indistinguishable(lo.step, hi.step)) return WolfeResult::kRounding;
            const bool finite = std::isfinite(hi.value) && std::isfinite(hi.slope);
            const double a = finite ? Interpolate(lo, hi) : lo.step + 0.5 * (hi.step - lo.step);
            if (a == lo.step || a == hi.step) return WolfeResult::kRounding;
            const End trial = Trial(a);
            if (!Decreases(trial) || trial.value >= lo.value) {
                hi = trial;
                continue;
            }
            if (Flat(trial)) return WolfeResult::kAccepted;
            if (trial.slope * (hi.step - lo.step) >= 0.0) hi = lo;
            lo = trial;
        }
        return WolfeResult::kFailed;
    }

    const int n;
    const double* x0;
    const double f0;
    const double* d;
    TFunctObject* function;
    double* x;
    TWolfePoint* accepted;
    TWolfePoint* best;
    double slope0 = 0.0;
    int count = 0;
};

}  // namespace

WolfeResult WolfeLineSearch(int n, const double* x0, double f0, const double* g0, const double* d,
                            TFunctObject* function, double* x, TWolfePoint* accepted,
                            TWolfePoint* best, int* trials) {
    KASSERT(n >= 0 && function != nullptr && accepted != nullptr && best != nullptr);
    KASSERT(trials != nullptr);
    Search search(n, x0, f0, g0, d, function, x, accepted, best);
    return search.Run(trials);
}
