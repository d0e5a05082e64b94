#include "NeuralNets/Minimiser/MinimizeBFGS.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "KQmessage/KAssert.h"
#include "NeuralNets/Minimiser/LineSearch.h"
#include "NeuralNets/Support/TThreadTeam.h"
#include "NeuralNets/Support/ZeroedPages.h"

namespace {

constexpr std::size_t kNumVectors = 8;  // work vectors of n values besides H

// The work vectors of one minimisation, n values each: g, dg, hdg, xi, xNew,
// facXi, fadHdg, faeU; the last four are the scratch of
// UpdateInverseHessian once xNew is taken. Never empty, so a vector pointer
// into them is never null (for n = 0 the gradient is still asked for).
std::vector<double> AllocateVectors(int n) {
    return std::vector<double>(std::max<std::size_t>(kNumVectors * static_cast<std::size_t>(n), 1));
}

// Throws std::length_error when the n*n values of H cannot be represented.
void CheckInverseHessianSize(int n) {
    const std::size_t size = static_cast<std::size_t>(n);
    const std::size_t limit = std::vector<double>().max_size();
    if (size != 0 && size > limit / size) {
        throw std::length_error("MinimizeBFGS: no room for the inverse Hessian of " +
                                std::to_string(n) + " parameters");
    }
}

// H, n*n values, the inverse Hessian approximation stored column by column:
// element (i, j) lies at H[j*n + i]. Both the products H*v and the update
// then run along contiguous memory with i as the inner index, so every
// element is independent in the inner loop (vectorisable) while every sum
// over j keeps its order. Zeros from the system, untouched until used.
std::unique_ptr<TZeroedPages> AllocateInverseHessian(int n) {
    CheckInverseHessianSize(n);
    const std::size_t size = static_cast<std::size_t>(n);
    return std::make_unique<TZeroedPages>(size * size);
}

// The team's members take contiguous rows of H; each element of a product
// still sums over j in increasing order.
template <class Body>
void ForRowsOfH(const TMinimizerOptions& options, std::size_t n, Body body) {
    auto share = [&](int member) {
        const int members = options.team != nullptr ? options.team->Size() : 1;
        std::size_t begin = 0, end = 0;
        ShareOf(n, member, members, &begin, &end);
        if (begin < end) body(begin, end);
    };
    if (options.team != nullptr) {
        options.team->Run(share);
    } else {
        share(0);
    }
}

const TMinimiserKernels& Kernels(const TMinimizerOptions& options) {
    return options.kernels != nullptr ? *options.kernels
                                      : MinimiserKernelsFor(BestInstructionSet());
}

}  // namespace

void UpdateInverseHessian(int n, double* H, const double* g, double* dg, double* hdg, double* xi,
                          double* scratch, const TMinimizerOptions& options) {
    KASSERT(n >= 0);
    const std::size_t size = static_cast<std::size_t>(n);
    const TMinimiserKernels& kernels = Kernels(options);
    double* const hg = scratch;  // H * g
    double* const facXi = hg + size;
    double* const fadHdg = facXi + size;
    double* const faeU = fadHdg + size;

    ForRowsOfH(options, size, [&](std::size_t i0, std::size_t i1) {
        kernels.multiplyH(size, i0, i1, H, dg, hdg);
    });
    double fac = 0.0;
    double fae = 0.0;
    double sumdg = 0.0;
    double sumxi = 0.0;
    for (std::size_t i = 0; i < size; ++i) {
        fac += dg[i] * xi[i];
        fae += dg[i] * hdg[i];
        sumdg += dg[i] * dg[i];
        sumxi += xi[i] * xi[i];
    }

    // Update H only when the step shows enough curvature (of positive sign,
    // unless the legacy test is asked for), and only when dg*H*dg gives a
    // finite reciprocal (a zero would put Inf and NaN into H). Otherwise H
    // stays as it is.
    const bool rightSign = options.updateTest == BFGSUpdateTest::kLegacy || fac > 0.0;
    const bool curvature = rightSign && fac * fac > kConvergenceFloor * sumdg * sumxi;
    if (curvature && fae != 0.0 && std::isfinite(1.0 / fae)) {
        fac = 1.0 / fac;
        const double fad = 1.0 / fae;
        for (std::size_t i = 0; i < size; ++i) {
            dg[i] = fac * xi[i] - fad * hdg[i];  // u
            facXi[i] = fac * xi[i];
            fadHdg[i] = fad * hdg[i];
            faeU[i] = fae * dg[i];
        }
        ForRowsOfH(options, size, [&](std::size_t i0, std::size_t i1) {
            kernels.updateH(size, i0, i1, H, facXi, fadHdg, faeU, xi, hdg, dg, g, hg);
        });
    } else {
        ForRowsOfH(options, size, [&](std::size_t i0, std::size_t i1) {
            kernels.multiplyH(size, i0, i1, H, g, hg);
        });
    }
    // The new direction -H * g.
    for (std::size_t i = 0; i < size; ++i) xi[i] = -hg[i];
}

StopReason MinimizeBFGS(double* x, double tolerance, int* iterations, double* value,
                        TFunctObject* function, const TMinimizerOptions& options) {
    KASSERT(iterations != nullptr && value != nullptr);
    KASSERT(function != nullptr);
    const int n = function->GetNumParams();
    KASSERT(n >= 0);
    const std::size_t size = static_cast<std::size_t>(n);

    CheckInverseHessianSize(n);
    std::vector<double> work = AllocateVectors(n);
    double* const g = work.data();   // gradient at the current point
    double* const dg = g + size;     // previous gradient, its change, then u
    double* const hdg = dg + size;   // H * dg
    double* const xi = hdg + size;   // search direction, then the step taken
    double* const xNew = xi + size;  // accepted point; then scratch of the update
    double* const scratch = xNew;    // 4 * n values: xNew and the three after it

    double fp = function->Evaluate(x, g);
    const int maxIter = *iterations;
    if (maxIter < 1) return StopReason::kIterationLimit;
    // H only now that an iteration will run.
    const std::unique_ptr<TZeroedPages> inverseHessian = AllocateInverseHessian(n);
    inverseHessian->Touch();
    double* const H = inverseHessian->Data();
    for (std::size_t i = 0; i < size; ++i) H[i * size + i] = 1.0;
    for (std::size_t i = 0; i < size; ++i) xi[i] = -g[i];
    double sumSq = 0.0;
    for (std::size_t i = 0; i < size; ++i) sumSq += x[i] * x[i];
    const double root = std::sqrt(sumSq);
    const double maxStep = root > n ? kMaxStepFactor * root : kMaxStepFactor * n;

    for (long long k = 1; k <= maxIter; ++k) {
        const int its = static_cast<int>(k);
        *iterations = its;
        const LineSearchResult search = LineSearch(x, fp, g, xi, xNew, value, maxStep, function);
        const bool goOn = ReportIteration(options, function, its, xNew, *value);

        if (Converged(fp, *value, tolerance)) {
            return search == LineSearchResult::kNoDecrease ? StopReason::kNoDescent
                                                           : StopReason::kConverged;
        }
        // Stop asked for: leave the last accepted point loaded.
        if (StopRequested(options)) {
            if (search != LineSearchResult::kAccepted) *value = function->Evaluate(x, nullptr);
            return StopReason::kInterrupted;
        }
        // The caller ends the run here as the iteration limit would.
        if (!goOn) return StopReason::kStoppedByCaller;
        fp = *value;

        // Take the step; the change of the gradient along it.
        for (std::size_t i = 0; i < size; ++i) {
            xi[i] = xNew[i] - x[i];
            x[i] = xNew[i];
        }
        for (std::size_t i = 0; i < size; ++i) dg[i] = g[i];
        function->Evaluate(x, g);
        for (std::size_t i = 0; i < size; ++i) dg[i] = g[i] - dg[i];
        UpdateInverseHessian(n, H, g, dg, hdg, xi, scratch, options);
    }
    return StopReason::kIterationLimit;
}
