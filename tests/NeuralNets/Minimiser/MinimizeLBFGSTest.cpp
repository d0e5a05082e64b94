// The limited-memory minimiser: its two loops and its line search against
// plain re-computations digit for digit, the strong Wolfe conditions at
// every accepted step, and how runs end.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "NeuralNets/Minimiser/MinimizeLBFGS.h"
#include "NeuralNets/Minimiser/TRecordingFunction.h"
#include "NeuralNets/Minimiser/WolfeLineSearch.h"
#include "NeuralNets/Support/TRandom.h"

namespace {

using Vector = std::vector<double>;

std::vector<uint64_t> Bits(const Vector& v) {
    std::vector<uint64_t> bits(v.size());
    std::memcpy(bits.data(), v.data(), v.size() * sizeof(double));
    return bits;
}

double PlainDot(const Vector& a, const Vector& b) {
    double sum = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) sum += a[i] * b[i];
    return sum;
}

// The two loops as a textbook writes them, pairs oldest first.
Vector PlainTwoLoop(const std::vector<Vector>& s, const std::vector<Vector>& y, const Vector& g) {
    const std::size_t m = s.size();
    Vector q = g, alpha(m), rho(m);
    for (std::size_t k = 0; k < m; ++k) rho[k] = 1.0 / PlainDot(s[k], y[k]);
    for (std::size_t k = m; k-- > 0;) {
        alpha[k] = rho[k] * PlainDot(s[k], q);
        for (std::size_t i = 0; i < q.size(); ++i) q[i] = q[i] - alpha[k] * y[k][i];
    }
    const double gamma = PlainDot(s[m - 1], y[m - 1]) / PlainDot(y[m - 1], y[m - 1]);
    Vector r(q.size());
    for (std::size_t i = 0; i < q.size(); ++i) r[i] = gamma * q[i];
    for (std::size_t k = 0; k < m; ++k) {
        const double beta = rho[k] * PlainDot(y[k], r);
        for (std::size_t i = 0; i < r.size(); ++i) r[i] = r[i] + s[k][i] * (alpha[k] - beta);
    }
    for (double& v : r) v = -v;
    return r;
}

// 0.5 * sum of c^(i/(n-1)) * x[i]^2: a quadratic of condition number c.
TRecordingFunction::Body Quadratic(int n, double condition) {
    return [n, condition](const double* x, double* gradient) {
        double f = 0.0;
        for (int i = 0; i < n; ++i) {
            const double h = std::pow(condition, static_cast<double>(i) / (n - 1));
            f += 0.5 * h * x[i] * x[i];
            if (gradient != nullptr) gradient[i] = h * x[i];
        }
        return f;
    };
}

// A small network's training error, written out: one hidden tanh neuron and
// a sigmoid output with squared error over four rows (the XOR rows), as a
// function of its five weights. Not convex, with flat regions.
double TinyNetwork(const double* w, double* gradient) {
    static const double kIn[4][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};
    static const double kTarget[4] = {0.1, 0.9, 0.9, 0.1};
    double f = 0.0;
    if (gradient != nullptr) std::fill(gradient, gradient + 5, 0.0);
    for (int r = 0; r < 4; ++r) {
        const double h = std::tanh(w[0] * kIn[r][0] + w[1] * kIn[r][1] + w[2]);
        const double y = 1.0 / (1.0 + std::exp(-(w[3] * h + w[4])));
        const double e = y - kTarget[r];
        f += 0.5 * e * e;
        if (gradient != nullptr) {
            const double dy = e * y * (1.0 - y);
            const double dh = dy * w[3] * (1.0 - h * h);
            gradient[0] += dh * kIn[r][0];
            gradient[1] += dh * kIn[r][1];
            gradient[2] += dh;
            gradient[3] += dy * h;
            gradient[4] += dy;
        }
    }
    return f;
}

struct Problem {
    const char* name;
    int n;
    TRecordingFunction::Body body;
    Vector start;
};

std::vector<Problem> Problems() {
    return {
        {"Rosenbrock",
         2,
         [](const double* x, double* g) { return Rosenbrock(2, x, g); },
         {-1.2, 1.0}},
        {"chained Rosenbrock",
         8,
         [](const double* x, double* g) { return Rosenbrock(8, x, g); },
         {-1.2, 1.0, -1.2, 1.0, -1.2, 1.0, -1.2, 1.0}},
        {"quadratic of condition 1e4", 6, Quadratic(6, 1e4), {1, -2, 3, -4, 5, -6}},
        {"tiny network", 5, TinyNetwork, {0.5, -0.4, 0.1, 0.3, -0.2}},
    };
}

struct RunResult {
    StopReason reason;
    int iterations;
    double value;
    Vector x;
    std::string progress;
};

RunResult Minimize(TRecordingFunction& function, Vector x, int limit, int memory = 10,
                   const std::function<bool(int, const double*, double)>& hook = {}) {
    std::ostringstream progress;
    TMinimizerOptions options;
    options.progress = &progress;
    options.memory = memory;
    options.afterIteration = hook;
    RunResult run{StopReason::kIterationLimit, limit, 0.0, {}, {}};
    run.reason = MinimizeLBFGS(x.data(), 6e-14, &run.iterations, &run.value, &function, options);
    run.x = x;
    run.progress = progress.str();
    return run;
}

}  // namespace

// Random pairs of positive curvature, 1 to 5 of them: the recursion as the
// minimiser runs it gives the textbook's bits.
TEST(LBFGSTwoLoop, EqualsThePlainRecursionBitForBit) {
    SetRandomState(11);
    const int n = 13;
    for (int pairs = 1; pairs <= 5; ++pairs) {
        SCOPED_TRACE(std::to_string(pairs) + " pairs");
        std::vector<Vector> s(static_cast<std::size_t>(pairs), Vector(n)),
            y(static_cast<std::size_t>(pairs), Vector(n));
        for (int k = 0; k < pairs; ++k) {
            for (int i = 0; i < n; ++i) {
                s[k][i] = KRandomDraw(-1.0, 1.0);
                y[k][i] = s[k][i] * KRandomDraw(0.5, 3.0) + KRandomDraw(-0.05, 0.05);
            }
        }
        Vector g(n);
        for (double& v : g) v = KRandomDraw(-2.0, 2.0);
        std::vector<const double*> sp, yp;
        Vector rho;
        for (int k = 0; k < pairs; ++k) {
            sp.push_back(s[k].data());
            yp.push_back(y[k].data());
            rho.push_back(1.0 / PlainDot(s[k], y[k]));
        }
        const double gamma =
            PlainDot(s[pairs - 1], y[pairs - 1]) / PlainDot(y[pairs - 1], y[pairs - 1]);
        Vector alpha(static_cast<std::size_t>(pairs)), d(n);
        TwoLoopDirection(n, pairs, sp.data(), yp.data(), rho.data(), gamma, g.data(), alpha.data(),
                         d.data());
        EXPECT_EQ(Bits(PlainTwoLoop(s, y, g)), Bits(d));
        EXPECT_LT(PlainDot(d, g), 0.0);  // downhill
    }
}

namespace {

// Nocedal and Wright's algorithms 3.5 and 3.6 as plainly as they read, with
// the same interpolation: the trial steps of one search.
struct PlainSearch {
    TRecordingFunction& function;
    Vector x0, g0, d;
    double f0, slope0;
    int trials = 0;
    std::vector<double> steps;

    struct End {
        double a, f, s;
    };

    End Eval(double a) {
        Vector x(x0.size()), g(x0.size());
        for (std::size_t i = 0; i < x.size(); ++i) x[i] = x0[i] + a * d[i];
        ++trials;
        steps.push_back(a);
        const double f = function.Evaluate(x.data(), g.data());
        return {a, f, PlainDot(g, d)};
    }
    static double Cubic(const End& lo, const End& hi) {
        const double left = std::fmin(lo.a, hi.a), right = std::fmax(lo.a, hi.a);
        const double mid = left + 0.5 * (right - left);
        const double d1 = lo.s + hi.s - 3.0 * (lo.f - hi.f) / (lo.a - hi.a);
        const double rad = d1 * d1 - lo.s * hi.s;
        if (!std::isfinite(rad) || rad < 0.0) return mid;
        const double d2 = std::copysign(std::sqrt(rad), hi.a - lo.a);
        const double a = hi.a - (hi.a - lo.a) * (hi.s + d2 - d1) / (hi.s - lo.s + 2.0 * d2);
        if (!std::isfinite(a)) return mid;
        return std::fmin(std::fmax(a, left + 0.1 * (right - left)), right - 0.1 * (right - left));
    }
    bool Armijo(const End& e) const {
        return std::isfinite(e.f) && e.f <= f0 + 1e-4 * e.a * slope0;
    }
    bool Curvature(const End& e) const { return std::fabs(e.s) <= -0.9 * slope0; }

    double Zoom(End lo, End hi) {
        while (trials < 20) {
            const double a = std::isfinite(hi.f) && std::isfinite(hi.s)
                                 ? Cubic(lo, hi)
                                 : lo.a + 0.5 * (hi.a - lo.a);
            const End e = Eval(a);
            if (!Armijo(e) || e.f >= lo.f) {
                hi = e;
            } else {
                if (Curvature(e)) return a;
                if (e.s * (hi.a - lo.a) >= 0.0) hi = lo;
                lo = e;
            }
        }
        return -1.0;
    }
    double Run() {
        slope0 = PlainDot(g0, d);
        End prev{0.0, f0, slope0};
        double a = 1.0;
        for (int i = 1; trials < 20; ++i) {
            const End e = Eval(a);
            if (!Armijo(e) || (i > 1 && e.f >= prev.f)) return Zoom(prev, e);
            if (Curvature(e)) return a;
            if (e.s >= 0.0) return Zoom(e, prev);
            prev = e;
            a *= 4.0;
        }
        return -1.0;
    }
};

}  // namespace

// From points where the first step is too long, too short and right, on
// every problem: the same trials, step for step, as the plain algorithm.
TEST(WolfeLineSearch, EqualsThePlainAlgorithmBitForBit) {
    for (const Problem& p : Problems()) {
        for (double scale : {1e-3, 0.3, 1.0, 40.0}) {
            SCOPED_TRACE(std::string(p.name) + ", direction scale " + std::to_string(scale));
            TRecordingFunction function(p.n, p.body);
            Vector g0(p.start.size()), d(p.start.size());
            const double f0 = function.Evaluate(p.start.data(), g0.data());
            for (std::size_t i = 0; i < d.size(); ++i) d[i] = -scale * g0[i];

            PlainSearch plain{function, p.start, g0, d, f0, 0.0, 0, {}};
            const double plainStep = plain.Run();

            TRecordingFunction again(p.n, p.body);
            Vector x(d.size()), gAccepted(d.size()), gBest(d.size());
            TWolfePoint accepted{0.0, 0.0, gAccepted.data()};
            TWolfePoint best{0.0, 0.0, gBest.data()};
            int trials = 0;
            const WolfeResult result = WolfeLineSearch(p.n, p.start.data(), f0, g0.data(), d.data(),
                                                       &again, x.data(), &accepted, &best, &trials);
            ASSERT_EQ(plain.trials, trials);
            for (int k = 0; k < trials; ++k) {
                Vector expected(d.size());
                for (std::size_t i = 0; i < d.size(); ++i) {
                    expected[i] = p.start[i] + plain.steps[static_cast<std::size_t>(k)] * d[i];
                }
                EXPECT_EQ(Bits(expected), Bits(again.calls[static_cast<std::size_t>(k)].x));
            }
            if (plainStep >= 0.0) {
                ASSERT_EQ(WolfeResult::kAccepted, result);
                EXPECT_EQ(plainStep, accepted.step);
            } else {
                EXPECT_NE(WolfeResult::kAccepted, result);
            }
        }
    }
}

// Every iteration's step s = x_k - x_(k-1) meets the strong Wolfe
// conditions (stated for s, they do not depend on the step's length):
// f_k <= f_(k-1) + 1e-4 * g_(k-1)'s and |g_k's| <= 0.9 * |g_(k-1)'s|.
TEST(MinimizeLBFGS, EveryAcceptedStepMeetsTheStrongWolfeConditions) {
    for (const Problem& p : Problems()) {
        SCOPED_TRACE(p.name);
        TRecordingFunction function(p.n, p.body);
        TRecordingFunction probe(p.n, p.body);
        Vector previous = p.start, gPrevious(p.start.size());
        double fPrevious = probe.Evaluate(previous.data(), gPrevious.data());
        int steps = 0;
        auto check = [&](int, const double* x, double value) {
            Vector current(x, x + p.n), g(p.start.size()), s(p.start.size());
            const double f = probe.Evaluate(current.data(), g.data());
            EXPECT_EQ(f, value);
            for (std::size_t i = 0; i < s.size(); ++i) s[i] = current[i] - previous[i];
            EXPECT_LE(f, fPrevious + 1e-4 * PlainDot(gPrevious, s));
            EXPECT_LE(std::fabs(PlainDot(g, s)), 0.9 * std::fabs(PlainDot(gPrevious, s)));
            previous = current;
            gPrevious = g;
            fPrevious = f;
            ++steps;
            probe.calls.clear();
            return true;
        };
        const RunResult run = Minimize(function, p.start, 40, 5, check);
        EXPECT_GT(steps, 5);
        EXPECT_NE(StopReason::kNoDescent, run.reason) << run.progress;
    }
}

// From the classic start (-1.2, 1) to the minimum (1, 1): the run
// converges well inside 100 iterations and ends on the best point.
TEST(MinimizeLBFGS, RosenbrockConvergesFromTheUsualStart) {
    TRecordingFunction function(2, [](const double* x, double* g) { return Rosenbrock(2, x, g); });
    const RunResult run = Minimize(function, {-1.2, 1.0}, 100);
    EXPECT_EQ(StopReason::kConverged, run.reason) << run.progress;
    EXPECT_LT(run.iterations, 60);
    EXPECT_NEAR(1.0, run.x[0], 1e-6);
    EXPECT_NEAR(1.0, run.x[1], 1e-6);
    EXPECT_LT(run.value, 1e-12);
    EXPECT_EQ(run.value, Rosenbrock(2, run.x.data(), nullptr));
}

// The first direction is the steepest descent scaled to length 1: the first
// trial lies at distance 1 from the start. A memory of one pair still
// converges on a mildly conditioned quadratic.
TEST(MinimizeLBFGS, FirstTrialHasLengthOneAndOnePairSuffices) {
    const Problem quadratic{
        "quadratic of condition 10", 6, Quadratic(6, 10.0), {1, -2, 3, -4, 5, -6}};
    TRecordingFunction function(quadratic.n, quadratic.body);
    const RunResult run = Minimize(function, quadratic.start, 200, 1);
    ASSERT_GE(function.calls.size(), 2u);
    double length = 0.0;
    for (int i = 0; i < quadratic.n; ++i) {
        const double step = function.calls[1].x[i] - quadratic.start[i];
        length += step * step;
    }
    EXPECT_NEAR(1.0, std::sqrt(length), 1e-15);
    EXPECT_EQ(StopReason::kConverged, run.reason) << run.progress;
}

// Below 1: one evaluation, no line; limit and value unchanged.
TEST(MinimizeLBFGS, IterationLimitBelowOneRunsNoIteration) {
    TRecordingFunction function(1, [](const double* x, double* g) {
        if (g != nullptr) g[0] = 2.0 * x[0];
        return x[0] * x[0];
    });
    const RunResult run = Minimize(function, {3.0}, 0);
    EXPECT_EQ(StopReason::kIterationLimit, run.reason);
    EXPECT_EQ(0, run.iterations);
    EXPECT_EQ("", run.progress);
    EXPECT_EQ(1u, function.calls.size());
}

// A function that only goes up along every direction from the start (its
// gradient lies about the slope): the search fails, the pairs are none, the
// steepest descent fails too, and the run stops at the start with one line.
TEST(MinimizeLBFGS, FailedSearchesStopAtTheBestPointFound) {
    TRecordingFunction function(1, [](const double* x, double* g) {
        if (g != nullptr) g[0] = -1.0;  // claims downhill to the right
        return 1.0 + std::fabs(x[0]);   // but every step costs
    });
    const RunResult run = Minimize(function, {0.0}, 10);
    EXPECT_EQ(StopReason::kNoDescent, run.reason);
    EXPECT_EQ(1, run.iterations);
    EXPECT_EQ("Iteration 1:  Error = 1\n", run.progress);
    EXPECT_EQ(0.0, run.x[0]);
    EXPECT_EQ(1.0, run.value);
}

// A NaN region beyond a short distance: trials there count as too long,
// and the run still goes down.
TEST(MinimizeLBFGS, NotFiniteValuesShortenTheStep) {
    TRecordingFunction function(1, [](const double* x, double* g) {
        if (x[0] > 2.5) {
            if (g != nullptr) g[0] = std::numeric_limits<double>::quiet_NaN();
            return std::numeric_limits<double>::quiet_NaN();
        }
        if (g != nullptr) g[0] = 2.0 * (x[0] - 2.0);
        return (x[0] - 2.0) * (x[0] - 2.0);
    });
    const RunResult run = Minimize(function, {0.0}, 50);
    EXPECT_EQ(StopReason::kConverged, run.reason) << run.progress;
    EXPECT_NEAR(2.0, run.x[0], 1e-7);
}

// The caller's hook sees every iteration after its line; asking to stop
// ends the run there; a stop flag does the same.
TEST(MinimizeLBFGS, HookAndStopFlagEndTheRunAfterTheCurrentIteration) {
    const Problem rosenbrock = Problems()[0];
    {
        TRecordingFunction function(rosenbrock.n, rosenbrock.body);
        std::vector<int> seen;
        const RunResult run =
            Minimize(function, rosenbrock.start, 50, 10, [&](int k, const double*, double) {
                seen.push_back(k);
                return k < 3;
            });
        EXPECT_EQ(StopReason::kStoppedByCaller, run.reason);
        EXPECT_EQ(3, run.iterations);
        EXPECT_EQ((std::vector<int>{1, 2, 3}), seen);
    }
    {
        TRecordingFunction function(rosenbrock.n, rosenbrock.body);
        std::atomic<bool> stop{true};
        std::ostringstream progress;
        TMinimizerOptions options;
        options.progress = &progress;
        options.stop = &stop;
        Vector x = rosenbrock.start;
        int iterations = 50;
        double value = 0.0;
        EXPECT_EQ(StopReason::kInterrupted,
                  MinimizeLBFGS(x.data(), 6e-14, &iterations, &value, &function, options));
        EXPECT_EQ(1, iterations);
        EXPECT_EQ(value, Rosenbrock(2, x.data(), nullptr));
    }
}
