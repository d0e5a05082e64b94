#include "NeuralNets/Minimiser/MinimizeLBFGS.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "KQmessage/KAssert.h"
#include "NeuralNets/Minimiser/WolfeLineSearch.h"

namespace {

double Dot(int n, const double* a, const double* b) {
    double sum = 0.0;
    for (int i = 0; i < n; ++i) sum += a[i] * b[i];
    return sum;
}

// The pairs (s, y) kept, in a ring of capacity + 1 places: a new pair is
// formed in the free place, so that one refused leaves every kept pair as it
// was; the oldest is dropped when a new one is kept and capacity pairs are.
class TPairMemory {
public:
    TPairMemory(int n, int capacity)
        : n(n),
          capacity(capacity),
          places(capacity + 1),
          storage(2 * static_cast<std::size_t>(places) * static_cast<std::size_t>(n)),
          rho(static_cast<std::size_t>(places)),
          orderedRho(static_cast<std::size_t>(capacity)),
          alpha(static_cast<std::size_t>(capacity)),
          s(static_cast<std::size_t>(capacity)),
          y(static_cast<std::size_t>(capacity)) {}

    int Count() const { return count; }
    void Clear() { count = 0; }

    // Stores s = xNew - x and y = gNew - g when s'y > kPairCurvature * y'y;
    // otherwise keeps the memory as it is.
    void Offer(const double* x, const double* xNew, const double* g, const double* gNew) {
        const int slot = (first + count) % places;  // free: count <= capacity < places
        double* sNew = Place(slot, 0);
        double* yNew = Place(slot, 1);
        for (int i = 0; i < n; ++i) {
            sNew[i] = xNew[i] - x[i];
            yNew[i] = gNew[i] - g[i];
        }
        const double sy = Dot(n, sNew, yNew);
        const double yy = Dot(n, yNew, yNew);
        if (!(sy > kPairCurvature * yy)) return;  // also when either is not finite
        rho[static_cast<std::size_t>(slot)] = 1.0 / sy;
        gamma = sy / yy;
        if (count < capacity) {
            ++count;
        } else {
            first = (first + 1) % places;
        }
    }

    // d := -H*g by the two-loop recursion; at least one pair is held.
    void Direction(const double* g, double* d) {
        KASSERT(count > 0);
        for (int k = 0; k < count; ++k) {
            const int slot = (first + k) % places;
            s[static_cast<std::size_t>(k)] = Place(slot, 0);
            y[static_cast<std::size_t>(k)] = Place(slot, 1);
            orderedRho[static_cast<std::size_t>(k)] = rho[static_cast<std::size_t>(slot)];
        }
        TwoLoopDirection(n, count, s.data(), y.data(), orderedRho.data(), gamma, g, alpha.data(),
                         d);
    }

private:
    double* Place(int slot, int which) {
        return storage.data() +
               (2 * static_cast<std::size_t>(slot) + static_cast<std::size_t>(which)) *
                   static_cast<std::size_t>(n);
    }

    int n;
    int capacity;
    int places;     // capacity + 1
    int first = 0;  // the oldest pair's slot
    int count = 0;
    double gamma = 1.0;              // s'y / y'y of the newest pair
    std::vector<double> storage;     // per slot: s, then y
    std::vector<double> rho;         // per slot
    std::vector<double> orderedRho;  // the pairs' rho oldest first, for the recursion
    std::vector<double> alpha;       // the recursion's work
    std::vector<const double*> s;    // the pairs oldest first, for the recursion
    std::vector<const double*> y;
};

// d := -g / |g|: a first trial step of length 1. False when g is zero or not
// finite: there is no direction to search.
bool SteepestDescent(int n, const double* g, double* d) {
    const double norm = std::sqrt(Dot(n, g, g));
    if (!(norm > 0.0) || !std::isfinite(norm)) return false;
    for (int i = 0; i < n; ++i) d[i] = -g[i] / norm;
    return true;
}

bool ZeroGradient(int n, const double* g) { return Dot(n, g, g) == 0.0; }

}  // namespace

void TwoLoopDirection(int n, int pairs, const double* const* s, const double* const* y,
                      const double* rho, double gamma, const double* g, double* alpha, double* d) {
    KASSERT(pairs >= 1);
    double* q = d;
    for (int i = 0; i < n; ++i) q[i] = g[i];
    for (int k = pairs - 1; k >= 0; --k) {
        alpha[k] = rho[k] * Dot(n, s[k], q);
        for (int i = 0; i < n; ++i) q[i] = q[i] - alpha[k] * y[k][i];
    }
    double* r = d;
    for (int i = 0; i < n; ++i) r[i] = gamma * q[i];
    for (int k = 0; k < pairs; ++k) {
        const double beta = rho[k] * Dot(n, y[k], r);
        for (int i = 0; i < n; ++i) r[i] = r[i] + s[k][i] * (alpha[k] - beta);
    }
    for (int i = 0; i < n; ++i) d[i] = -r[i];
}

unsigned long long LBFGSBytes(unsigned long long n, int memory) {
    const unsigned long long vectors = 2ULL * static_cast<unsigned long long>(memory) + 7;
    if (n != 0 && vectors > ~0ULL / n / sizeof(double)) return ~0ULL;
    return vectors * n * sizeof(double);
}

StopReason MinimizeLBFGS(double* x, double tolerance, int* iterations, double* value,
                         TFunctObject* function, const TMinimizerOptions& options) {
    KASSERT(iterations != nullptr && value != nullptr);
    KASSERT(function != nullptr);
    KASSERT(options.memory >= kMinLBFGSMemory && options.memory <= kMaxLBFGSMemory);
    const int n = function->GetNumParams();
    KASSERT(n >= 0);
    const std::size_t size = std::max<std::size_t>(static_cast<std::size_t>(n), 1);

    // The current point's gradient, the direction, a trial point, and the
    // gradients of the accepted and of the best trial.
    std::vector<double> g(size), d(size), trial(size), gAccepted(size), gBest(size);
    double f = function->Evaluate(x, g.data());
    const int maxIter = *iterations;
    if (maxIter < 1) return StopReason::kIterationLimit;
    TPairMemory memory(n, options.memory);

    for (long long k = 1; k <= maxIter; ++k) {
        const int its = static_cast<int>(k);
        *iterations = its;

        // Search along -H*g, and once more along the steepest descent when
        // that fails with pairs held.
        TWolfePoint accepted{0.0, 0.0, gAccepted.data()};
        TWolfePoint best{0.0, 0.0, gBest.data()};
        WolfeResult search = WolfeResult::kNoDirection;
        int trials = 0;
        for (int attempt = 0; attempt < 2; ++attempt) {
            const bool steepest = memory.Count() == 0;
            if (steepest) {
                if (!SteepestDescent(n, g.data(), d.data())) break;
            } else {
                memory.Direction(g.data(), d.data());
            }
            search = WolfeLineSearch(n, x, f, g.data(), d.data(), function, trial.data(), &accepted,
                                     &best, &trials);
            if (search == WolfeResult::kAccepted || steepest) break;
            // Forget the pairs; start again from the best point found.
            memory.Clear();
            if (best.step != 0.0) {
                for (int i = 0; i < n; ++i) x[i] = x[i] + best.step * d[i];
                f = best.value;
                std::copy(gBest.begin(), gBest.end(), g.begin());
            }
        }

        const double before = f;
        if (search == WolfeResult::kAccepted) {
            // The step, and the pair it gives.
            for (int i = 0; i < n; ++i) trial[i] = x[i] + accepted.step * d[i];
            memory.Offer(x, trial.data(), g.data(), gAccepted.data());
            std::copy(trial.begin(), trial.end(), x);
            std::copy(gAccepted.begin(), gAccepted.end(), g.begin());
            f = accepted.value;
        } else if (best.step != 0.0) {
            // Both searches failed: keep the best point found.
            for (int i = 0; i < n; ++i) x[i] = x[i] + best.step * d[i];
            f = best.value;
            std::copy(gBest.begin(), gBest.end(), g.begin());
        }
        *value = f;
        const bool goOn = ReportIteration(options, function, its, x, f);

        if (search != WolfeResult::kAccepted) {
            // At a zero gradient there is nothing left to find; otherwise no
            // lower value lies along the direction.
            return ZeroGradient(n, g.data()) ? StopReason::kConverged : StopReason::kNoDescent;
        }
        if (Converged(before, f, tolerance)) return StopReason::kConverged;
        if (StopRequested(options)) return StopReason::kInterrupted;
        if (!goOn) return StopReason::kStoppedByCaller;
    }
    return StopReason::kIterationLimit;
}
