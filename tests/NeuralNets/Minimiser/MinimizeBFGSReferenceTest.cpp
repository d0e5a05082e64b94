/*
 * Runs the BFGS minimiser and a plain row-wise re-computation side by side and requires identical
 * results. PlainMinimize drives PlainLineSearch and a textbook inverse-Hessian update, and
 * evaluates only through the TFunctObject it is given. The first test gives each run its own
 * recording function, so the progress text, iteration count, final value and the full ordered list
 * of evaluation points can all be compared. The second test isolates UpdateInverseHessian and
 * compares its bytes with memcmp for each supported instruction set and for one to three threads.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "NeuralNets/Minimiser/MinimizeBFGS.h"
#include "NeuralNets/Minimiser/TRecordingFunction.h"
#include "NeuralNets/Support/TThreadTeam.h"

// The minimiser stores H column by column and fuses loops for speed. This
// file checks it digit for digit against a plain re-computation of the same
// method: H as rows, one loop per formula, the progress line through an
// ostream with default formatting.
namespace {

using Vector = std::vector<double>;

// Backtracks along p from xOld, first trying the full step, and p is rescaled in place when longer
// than maxStep. On return x and f hold the accepted point and value. A step that falls below
// lambdaMin resets x to xOld but leaves f at that last trial's value.
void PlainLineSearch(const Vector& xOld, double fOld, const Vector& g, Vector& p, Vector& x,
                     double& f, double maxStep, TFunctObject& function) {
    const std::size_t n = xOld.size();
    double sum = 0.0;
    for (std::size_t i = 0; i < n; ++i) sum += p[i] * p[i];
    const double length = std::sqrt(sum);
    if (length > maxStep) {
        // Rescales to length exactly maxStep: a p of length 5 with maxStep 2 is multiplied by 0.4.
        for (std::size_t i = 0; i < n; ++i) p[i] = p[i] * maxStep / length;
    }
    double slope = 0.0;
    for (std::size_t i = 0; i < n; ++i) slope += g[i] * p[i];
    double test = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        // Each component's step is taken relative to max(|x|, 1), so for p = 0.5 at x = -3 this is
        // 0.5 / 3.
        const double temp = std::fabs(p[i]) / std::max(std::fabs(xOld[i]), 1.0);
        if (temp > test) test = temp;
    }
    // A zero direction makes test 0 and lambdaMin infinite. The first trial, at xOld itself, is
    // then evaluated and returned as a failed search.
    const double lambdaMin = 1e-7 / test;
    double lambda = 1.0, lambda2 = 0.0, f2 = 0.0, tmp = 0.0;
    for (;;) {
        for (std::size_t i = 0; i < n; ++i) x[i] = xOld[i] + lambda * p[i];
        f = function.Evaluate(x.data(), nullptr);
        // The check comes after the evaluation, so even the smallest trial is evaluated and its
        // value reaches the caller.
        if (lambda < lambdaMin) {
            x = xOld;
            return;
        }
        // Sufficient-decrease test with the factor 1e-4.
        if (f <= fOld + 0.0001 * lambda * slope) return;
        if (lambda == 1.0) {
            // Minimum of the quadratic through fOld, slope and f(1). For x^2 from 1 with p = -2
            // the slope is -4 and f(1) is 1, giving tmp = 4 / (2 * 4) = 0.5.
            tmp = -slope / (2.0 * (f - fOld - slope));
        } else {
            const double rhs1 = f - fOld - lambda * slope;
            const double rhs2 = f2 - fOld - lambda2 * slope;
            // Coefficients of the cubic through fOld, the slope and the last two trials.
            const double a =
                (rhs1 / (lambda * lambda) - rhs2 / (lambda2 * lambda2)) / (lambda - lambda2);
            const double b =
                (-lambda2 * rhs1 / (lambda * lambda) + lambda * rhs2 / (lambda2 * lambda2)) /
                (lambda - lambda2);
            // With a zero cubic term the model is quadratic, so its minimum is used.
            if (a == 0.0) {
                tmp = -slope / (2.0 * b);
            } else {
                const double disc = b * b - 3.0 * a * slope;
                // A negative discriminant leaves tmp at its value from the previous pass.
                if (disc >= 0.0) tmp = (-b + std::sqrt(disc)) / (3.0 * a);
            }
            if (tmp > 0.5 * lambda) tmp = 0.5 * lambda;
        }
        lambda2 = lambda;
        f2 = f;
        // The next step stays within [0.1, 0.5] times the current one.
        lambda = tmp > 0.1 * lambda ? tmp : 0.1 * lambda;
    }
}

// iterations is the limit on entry and the last iteration run on exit. A limit below 1 runs no
// iteration and leaves value untouched.
void PlainMinimize(Vector x, double tolerance, int& iterations, double& value,
                   TFunctObject& function, std::ostream& out, bool legacy) {
    const std::size_t n = static_cast<std::size_t>(function.GetNumParams());
    Vector g(n, 0.0), dg(n), hdg(n), xNew(n, 0.0), xi(n);
    std::vector<Vector> H(n, Vector(n, 0.0));
    double fp = function.Evaluate(x.data(), g.data());
    double s = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        H[i][i] = 1.0;
        xi[i] = -g[i];
        s += x[i] * x[i];
    }
    // maxStep = 100 * max(|x|, n). For x = (30, 40) with n = 10, |x| is 50, so maxStep is 5000.
    const double maxStep = std::sqrt(s) > n ? 100.0 * std::sqrt(s) : 100.0 * n;
    const int maxIter = iterations;
    for (int its = 1; its <= maxIter; ++its) {
        iterations = its;
        PlainLineSearch(x, fp, g, xi, xNew, value, maxStep, function);
        out << "Iteration " << its << ":  Error = " << value << "\n";
        // Relative test on the product of the magnitudes. The 3e-14 term lets values at or near
        // zero converge.
        if (2.0 * std::fabs(fp - value) <= tolerance * (std::fabs(value) * std::fabs(fp) + 3e-14)) {
            return;
        }
        fp = value;
        for (std::size_t i = 0; i < n; ++i) {
            // xi becomes the step actually taken, which is zero after a failed search.
            xi[i] = xNew[i] - x[i];
            x[i] = xNew[i];
        }
        dg = g;
        // Only the gradient is needed here, because value already comes from the line search. This
        // evaluation also runs after the last permitted iteration.
        function.Evaluate(x.data(), g.data());
        for (std::size_t i = 0; i < n; ++i) dg[i] = g[i] - dg[i];
        for (std::size_t i = 0; i < n; ++i) {
            hdg[i] = 0.0;
            for (std::size_t j = 0; j < n; ++j) hdg[i] += H[i][j] * dg[j];
        }
        // fac = dg·xi is the step's curvature and fae = dg·H·dg.
        double fac = 0.0, fae = 0.0, sumdg = 0.0, sumxi = 0.0;
        for (std::size_t i = 0; i < n; ++i) fac += dg[i] * xi[i];
        for (std::size_t i = 0; i < n; ++i) fae += dg[i] * hdg[i];
        for (std::size_t i = 0; i < n; ++i) sumdg += dg[i] * dg[i];
        for (std::size_t i = 0; i < n; ++i) sumxi += xi[i] * xi[i];
        // Legacy mode accepts any sign of fac. Both modes skip steps nearly orthogonal to dg:
        // fac^2 must exceed 3e-14 * |dg|^2 * |xi|^2.
        if ((legacy || fac > 0.0) && fac * fac > 3e-14 * sumdg * sumxi) {
            fac = 1.0 / fac;
            const double fad = 1.0 / fae;
            // dg is reused to hold u = xi/fac - Hdg/fae.
            for (std::size_t i = 0; i < n; ++i) dg[i] = fac * xi[i] - fad * hdg[i];
            for (std::size_t i = 0; i < n; ++i) {
                for (std::size_t j = 0; j < n; ++j) {
                    // H += xi xi'/fac - Hdg Hdg'/fae + fae u u', evaluated entry by entry in this
                    // order so the rounding matches term for term.
                    H[i][j] += fac * xi[i] * xi[j] - fad * hdg[i] * hdg[j] + fae * dg[i] * dg[j];
                }
            }
        }
        // The next direction is -H·g, computed even after a skipped update.
        for (std::size_t i = 0; i < n; ++i) {
            double sum = 0.0;
            for (std::size_t j = 0; j < n; ++j) sum += H[i][j] * g[j];
            xi[i] = -sum;
        }
    }
}

// 0.5 x'Ax - b'x with A tridiagonal (4 on the diagonal, 1 beside it), b_i = i+1.
double Quadratic(int n, const double* x, double* gradient) {
    double f = 0.0;
    for (int i = 0; i < n; ++i) {
        // ax is row i of A·x; the first and last rows have one neighbour. For n = 3 and x = (1, 1,
        // 1) it gives 5, 6, 5.
        double ax = 4.0 * x[i];
        if (i > 0) ax += x[i - 1];
        if (i + 1 < n) ax += x[i + 1];
        f += 0.5 * x[i] * ax - (i + 1) * x[i];
        // Gradient A·x - b, skipped when no gradient array is passed.
        if (gradient != nullptr) gradient[i] = ax - (i + 1);
    }
    return f;
}

struct Problem {
    const char* name;
    int n;
    // Called as (n, x, gradient) with gradient possibly null.
    std::function<double(int, const double*, double*)> f;
    Vector start;
    int maxIter;
    const char* lastLine;        // the last progress line, from a separate computation
    const char* legacyLastLine;  // the same with the legacy update test
};

}  // namespace

TEST(MinimizeBFGS, MatchesThePlainComputationDigitForDigit) {
    // Chained Rosenbrock with n = 7 and the legacy update test stops at
    // 5.78844, not at its minimum: in iteration 22 the step has dg*xi < 0, the
    // update (taken whatever the sign) leaves H indefinite, the next direction
    // goes uphill, and two failed line searches end on the same trial value,
    // which passes the convergence test. Skipping that update, the minimiser
    // goes on to the minimum 0.
    const std::vector<Problem> problems = {
        {"rosenbrock 2",
         2,
         Rosenbrock,
         {-1.2, 1.0},
         200,
         "Iteration 38:  Error = 1.19739e-25\n",
         "Iteration 38:  Error = 1.19739e-25\n"},
        {"rosenbrock 7",
         7,
         Rosenbrock,
         {-1.2, 1.0, -1.2, 1.0, -1.2, 1.0, -1.2},
         300,
         "Iteration 71:  Error = 3.69376e-16\n",
         "Iteration 25:  Error = 5.78844\n"},
        {"quadratic 9",
         9,
         Quadratic,
         {1, -2, 3, -4, 5, -6, 7, -8, 9},
         100,
         "Iteration 10:  Error = -25.3722\n",
         "Iteration 10:  Error = -25.3722\n"},
        {"rosenbrock 2, 5 iterations",
         2,
         Rosenbrock,
         {-1.2, 1.0},
         5,
         "Iteration 5:  Error = 2.74657\n",
         "Iteration 5:  Error = 2.74657\n"},
    };
    // One team of three threads is reused by every threaded run.
    TThreadTeam three(3);
    // Serial and threaded runs share the expected lines, so threading must not change a single
    // bit.
    for (bool legacy : {false, true})
        for (TThreadTeam* team : {static_cast<TThreadTeam*>(nullptr), &three})
            for (const Problem& p : problems) {
                SCOPED_TRACE(std::string(legacy ? "legacy update test" : "positive curvature") +
                             (team != nullptr ? ", three threads" : ""));
                auto body = [&p](const double* x, double* g) { return p.f(p.n, x, g); };
                // Separate recorders keep each run's evaluation log apart.
                TRecordingFunction fast(p.n, body);
                TRecordingFunction plain(p.n, body);

                Vector x = p.start;
                int iterations = p.maxIter;
                double value = 0.0;
                std::ostringstream fastOut;
                TMinimizerOptions options;
                options.progress = &fastOut;
                options.updateTest =
                    legacy ? BFGSUpdateTest::kLegacy : BFGSUpdateTest::kPositiveCurvature;
                options.team = team;
                MinimizeBFGS(x.data(), 6e-14, &iterations, &value, &fast, options);

                int plainIterations = p.maxIter;
                double plainValue = 0.0;
                std::ostringstream plainOut;
                PlainMinimize(p.start, 6e-14, plainIterations, plainValue, plain, plainOut, legacy);

                EXPECT_EQ(plainOut.str(), fastOut.str()) << p.name;
                EXPECT_EQ(plainIterations, iterations) << p.name;
                EXPECT_EQ(plainValue, value) << p.name;
                // Every evaluation must match in order, point and gradient request, so both runs
                // make the same trials.
                ASSERT_EQ(plain.calls.size(), fast.calls.size()) << p.name;
                for (std::size_t k = 0; k < plain.calls.size(); ++k) {
                    ASSERT_EQ(plain.calls[k].x, fast.calls[k].x) << p.name << ", evaluation " << k;
                    ASSERT_EQ(plain.calls[k].withGradient, fast.calls[k].withGradient) << p.name;
                }
                const std::string out = fastOut.str();
                // The fixed last line catches the two computations drifting away together.
                const std::string last(legacy ? p.legacyLastLine : p.lastLine);
                // Checked first so out.size() - last.size() cannot wrap around.
                ASSERT_GE(out.size(), last.size()) << p.name;
                EXPECT_EQ(last, out.substr(out.size() - last.size())) << p.name;
            }
}

// One update of H, with n large enough for every vector width and block of
// the kernels (and a remainder), against the formulas written out plainly:
// every instruction set this processor runs, one to three threads, a step
// that updates H and one of negative curvature that keeps it.
TEST(MinimizeBFGS, UpdateOfHEqualsThePlainFormulasOnEveryPath) {
    // An odd n leaves a remainder after every vector width and block.
    const std::size_t n = 1037;
    // Baseline is always tested; the wider sets only where the processor supports them.
    std::vector<InstructionSet> sets = {InstructionSet::kBaseline};
    if (IsSupported(InstructionSet::kAVX2)) sets.push_back(InstructionSet::kAVX2);
    if (IsSupported(InstructionSet::kAVX512)) sets.push_back(InstructionSet::kAVX512);
    // A fixed seed gives the same H0, g, dg and xi on every run.
    std::uint64_t state = 7;
    auto next = [&state] {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(state >> 11) / 9007199254740992.0 - 0.5;
    };
    Vector H0(n * n), g(n), dg0(n), xi0(n);
    for (double& h : H0) h = next() * 0.01;
    for (std::size_t i = 0; i < n; ++i) H0[i * n + i] += 1.0;  // column major, near the identity
    for (std::size_t i = 0; i < n; ++i) {
        g[i] = next();
        dg0[i] = next();
        // xi stays close to dg, so dg·xi is positive; negating xi makes it negative, which is
        // asserted below.
        xi0[i] = dg0[i] + 0.1 * next();
    }
    // In the negative case fac < 0 skips the update, so the expected H is H0 and the direction is
    // -H0·g.
    for (bool negative : {false, true}) {
        Vector xiStart = xi0;
        if (negative)
            for (double& v : xiStart) v = -v;
        // The plain computation, H(i, j) at H[j * n + i].
        Vector H = H0, dg = dg0, xi = xiStart, hdg(n, 0.0);
        for (std::size_t i = 0; i < n; ++i) {
            for (std::size_t j = 0; j < n; ++j) hdg[i] += H[j * n + i] * dg[j];
        }
        double fac = 0.0, fae = 0.0, sumdg = 0.0, sumxi = 0.0;
        for (std::size_t i = 0; i < n; ++i) fac += dg[i] * xi[i];
        for (std::size_t i = 0; i < n; ++i) fae += dg[i] * hdg[i];
        for (std::size_t i = 0; i < n; ++i) sumdg += dg[i] * dg[i];
        for (std::size_t i = 0; i < n; ++i) sumxi += xi[i] * xi[i];
        ASSERT_EQ(negative, fac < 0.0);
        if (fac > 0.0 && fac * fac > 3e-14 * sumdg * sumxi) {
            fac = 1.0 / fac;
            const double fad = 1.0 / fae;
            for (std::size_t i = 0; i < n; ++i) dg[i] = fac * xi[i] - fad * hdg[i];
            for (std::size_t i = 0; i < n; ++i) {
                for (std::size_t j = 0; j < n; ++j) {
                    H[j * n + i] +=
                        fac * xi[i] * xi[j] - fad * hdg[i] * hdg[j] + fae * dg[i] * dg[j];
                }
            }
        }
        Vector direction(n);
        for (std::size_t i = 0; i < n; ++i) {
            double sum = 0.0;
            for (std::size_t j = 0; j < n; ++j) sum += H[j * n + i] * g[j];
            direction[i] = -sum;
        }

        for (InstructionSet set : sets) {
            for (int threads : {1, 2, 3}) {
                SCOPED_TRACE(std::string(InstructionSetName(set)) + ", " + std::to_string(threads) +
                             (negative ? " threads, negative curvature" : " threads"));
                TThreadTeam team(threads);
                TMinimizerOptions options;
                options.team = &team;
                options.kernels = &MinimiserKernelsFor(set);
                // Fresh copies for each run, because the call overwrites h, d and x. The new
                // direction comes back in x.
                Vector h = H0, d = dg0, x = xiStart, hd(n), scratch(4 * n);
                UpdateInverseHessian(static_cast<int>(n), h.data(), g.data(), d.data(), hd.data(),
                                     x.data(), scratch.data(), options);
                // memcmp compares bytes, so even 0 and -0 must agree.
                EXPECT_EQ(0, std::memcmp(H.data(), h.data(), n * n * sizeof(double)));
                EXPECT_EQ(0, std::memcmp(direction.data(), x.data(), n * sizeof(double)));
            }
        }
    }
}
