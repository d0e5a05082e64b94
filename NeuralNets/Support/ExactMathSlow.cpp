// The slow paths of ExactMath: the few arguments whose fast-path value lies
// too near a midpoint between two doubles for its rounding test. Each is
// computed in fixed point of L words (FixedPoint.h) with an error bound
// kept alongside, in ulps of 2^-F, and rounded by the same test: where
// every value within the bound rounds to one double, that is the answer.
// With L = 4 (F = 192) the bound is about 2^16 ulps: below 2^-170 of the
// value for exp, 2^-148 for tanh (whose value may be as small as 2^-27)
// and 2^-123 for log (as small as 2^-53). The published searches for the
// hardest cases of exp and log in double precision found none that needs
// more than about 2^-119 (a run of 64 equal bits after the rounding bit,
// for a log value near 470). A value nearer still to a midpoint takes the
// second stage, L = 12 (F = 704); a third is never needed short of a value
// within 2^-690 of a midpoint, which is then rounded from the second
// stage's value.

#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "KQmessage/KAssert.h"
#include "NeuralNets/Support/ExactMathDetail.h"
#include "NeuralNets/Support/ExactMathTables.h"
#include "NeuralNets/Support/FixedPoint.h"

namespace {

using namespace FixedPoint;

// ln 2 truncated to L words: the exact value lies within one ulp above.
template <int L>
Fixed<L> Ln2() {
    static_assert(L - 1 <= 16, "ln 2 is tabled to 1024 bits");
    Fixed<L> r{};
    for (int i = 0; i < L - 1; ++i) r.w[L - 2 - i] = ExactMathTables::kLn2Words[i];
    return r;
}

// a's value as a double, within a relative 2^-52 (for error bounds).
template <int L>
double Approximately(const Fixed<L>& a) {
    return RoundToDouble(a, 0);
}

// 2^-F: one ulp as a double.
template <int L>
double Ulp() {
    return std::ldexp(1.0, -Fixed<L>::kFractionBits);
}

// Sets *result to the double nearest to v 2^scale (with the given sign) and
// tells whether every value within err ulps of v rounds to the same, so
// that the exact value's rounding is certainly that.
template <int L>
bool RoundWithin(const Fixed<L>& v, double err, int scale, bool negative, double* result) {
    KASSERT(err < 0x1p62);
    const std::uint64_t ulps = static_cast<std::uint64_t>(err) + 1;
    const double down = RoundToDouble(SubUlps(v, ulps), scale);
    const double up = RoundToDouble(AddUlps(v, ulps), scale);
    const double nearest = RoundToDouble(v, scale);
    *result = negative ? -nearest : nearest;
    return down == up;
}

// e^(s x) for x = X (s = -1 where negative), X given within xErr ulps, as
// P 2^m with P near [1, 2): returns P, sets m and the bound on |P - exact|
// in ulps. |x| below 746 or so (k below 2^11 in magnitude).
//
// x = k ln2 + r with r in [0, ln2) as computed (k from a double estimate,
// corrected by comparisons); r is within |k| + xErr ulps (ln 2 is
// truncated). e^r = (e^(r/256))^256: the series of R = r/256 < 2^-8.5 to
// the first term that truncates to zero, then eight squarings. Per term
// the product and the quotient each drop under an ulp and the previous
// term's error shrinks by R/n < 2^-8, so the sum is within 2.1 ulps per
// term plus R's error (times e^R) plus the tail; each squaring of S (<= 2)
// doubles the relative error and adds an ulp, so the error grows by 2 S per
// squaring.
template <int L>
Fixed<L> ExpFixed(const Fixed<L>& X, bool negative, double xErr, double estimate, int* m,
                  double* err) {
    const Fixed<L> ln2 = Ln2<L>();
    int k = static_cast<int>(std::floor(estimate * 1.4426950408889634));
    Fixed<L> r{};
    for (int attempt = 0;; ++attempt) {
        KASSERT(attempt < 8 && std::abs(k) < 2048);
        const Fixed<L> kLn2 = MulSmall(ln2, static_cast<std::uint64_t>(std::abs(k)));
        // r = (+-X) - k ln2 as a difference of two non-negative sums.
        Fixed<L> plus{}, minus{};
        if (negative) {
            minus = X;
        } else {
            plus = X;
        }
        if (k >= 0) {
            minus = Add(minus, kLn2);
        } else {
            plus = Add(plus, kLn2);
        }
        if (Compare(plus, minus) < 0) {
            --k;
            continue;
        }
        r = Sub(plus, minus);
        if (Compare(r, ln2) >= 0) {
            ++k;
            continue;
        }
        break;
    }
    constexpr int kHalvings = 8;
    const Fixed<L> R = ShiftRight(r, kHalvings);
    const double rErr = (std::abs(k) + xErr) / (1 << kHalvings) + 1.0;
    Fixed<L> sum = Add(Integer<L>(1), R);
    Fixed<L> term = R;
    int terms = 1;
    for (int n = 2;; ++n) {
        term = DivSmall(Mul(term, R), static_cast<std::uint64_t>(n));
        if (IsZero(term)) break;
        sum = Add(sum, term);
        ++terms;
    }
    double e = 2.1 * terms + 1.01 * rErr + 3.0;
    for (int i = 0; i < kHalvings; ++i) {
        const double s = Approximately(sum) * (1 + 0x1p-50);
        sum = Mul(sum, sum);
        e = 2.0 * s * e + e * e * Ulp<L>() + 1.0;
    }
    *m = k;
    *err = e;
    return sum;
}

template <int L>
bool ExpStage(double x, double* result) {
    bool exact = true;
    const Fixed<L> X = FromDouble<L>(x, &exact);
    int m = 0;
    double err = 0.0;
    const Fixed<L> p = ExpFixed(X, x < 0.0, exact ? 0.0 : 1.0, x, &m, &err);
    return RoundWithin(p, err, m, false, result);
}

// log(m) for m in (1, 2), by Halley's iteration on e^y = m from the fast
// path's value y0: y1 = y0 + 2 (m - e^y0) / (m + e^y0). With y0 = log m +
// d the correction is exactly -2 tanh(d/2), so y1 = log m + d - 2 tanh(d/2)
// within |d|^3/12; and |d| <= 1.01 (|c| + its error) for the computed
// correction c. The quotient of N = m - E and D = m + E (E = e^y0 within
// eE ulps, D >= 2) is within 1 + eE ulps; doubled, c within 2 + 2 eE.
// Iterates until the cubic term is below an ulp.
template <int L>
Fixed<L> LogMantissa(double mantissa, double* err) {
    ExactMath::Detail::Approximation a;
    const bool computed = ExactMath::Detail::LogApproximation(mantissa, &a);
    KASSERT(computed && a.hi > 0.0);
    bool exact = true;
    Fixed<L> y = FromDouble<L>(a.hi, &exact);
    const Fixed<L> low = FromDouble<L>(a.lo, &exact);
    y = a.lo >= 0.0 ? Add(y, low) : Sub(y, low);
    double yErr = exact ? 0.0 : 2.0;
    bool mantissaExact = true;
    const Fixed<L> M = FromDouble<L>(mantissa, &mantissaExact);
    KASSERT(mantissaExact);
    for (int iteration = 0;; ++iteration) {
        KASSERT(iteration < 8);
        int m = 0;
        double eErr = 0.0;
        Fixed<L> E = ExpFixed(y, false, 0.0, Approximately(y), &m, &eErr);
        KASSERT(m >= 0 && m <= 1);
        E = ShiftLeft(E, m);
        eErr *= 1 << m;
        const bool up = Compare(M, E) >= 0;
        const Fixed<L> N = up ? Sub(M, E) : Sub(E, M);
        const Fixed<L> c = ShiftLeft(DivFraction(N, Add(M, E)), 1);
        const double cErr = 2.0 + 2.0 * eErr;
        if (up) {
            y = Add(y, c);
        } else {
            KASSERT(Compare(y, c) >= 0);
            y = Sub(y, c);
        }
        const double d = 1.01 * (Approximately(c) + cErr * Ulp<L>());
        const double cubic = d * d * d / 12.0 / Ulp<L>();
        yErr = cubic + cErr;
        if (cubic < 1.0) break;
    }
    *err = yErr;
    return y;
}

template <int L>
bool LogStage(double x, double* result) {
    // x = 2^e m, m in [1, 2).
    int e = 0;
    double mantissa = std::frexp(x, &e);  // exact: in [1/2, 1)
    mantissa *= 2.0;
    e -= 1;
    Fixed<L> y{};
    double yErr = 0.0;
    if (mantissa != 1.0) y = LogMantissa<L>(mantissa, &yErr);
    // log x = e ln2 + y, ln2 truncated: e ln2 within |e| ulps.
    const Fixed<L> eLn2 = MulSmall(Ln2<L>(), static_cast<std::uint64_t>(std::abs(e)));
    const double err = yErr + std::abs(e) + 1.0;
    if (e >= 0) return RoundWithin(Add(eLn2, y), err, 0, false, result);
    if (Compare(eLn2, y) >= 0) return RoundWithin(Sub(eLn2, y), err, 0, true, result);
    return RoundWithin(Sub(y, eLn2), err, 0, false, result);
}

// tanh a = (E - 1) / (E + 1), E = e^(2a) = P 2^m (m <= 57: E < 2^58 fits
// the integer word). The quotient is within one ulp plus the effect of E's
// error, 2 eE / (E + 1)^2 of it, below 2 eP ulps since E + 1 > 2^m.
template <int L>
bool TanhStage(double x, double* result) {
    const double twice = 2.0 * std::fabs(x);
    bool exact = true;
    const Fixed<L> X = FromDouble<L>(twice, &exact);
    int m = 0;
    double err = 0.0;
    Fixed<L> E = ExpFixed(X, false, exact ? 0.0 : 1.0, twice, &m, &err);
    KASSERT(m >= 0 && m <= 57);
    E = ShiftLeft(E, m);
    const Fixed<L> one = Integer<L>(1);
    const Fixed<L> q = DivFraction(Sub(E, one), Add(E, one));
    return RoundWithin(q, 1.0 + 2.0 * err, 0, x < 0.0, result);
}

}  // namespace

namespace ExactMath::Detail {

double ExpSlow(double x) {
    double result = 0.0;
    if (!ExpStage<4>(x, &result)) ExpStage<12>(x, &result);
    return result;
}

double LogSlow(double x) {
    double result = 0.0;
    if (!LogStage<4>(x, &result)) LogStage<12>(x, &result);
    return result;
}

double TanhSlow(double x) {
    double result = 0.0;
    if (!TanhStage<4>(x, &result)) TanhStage<12>(x, &result);
    return result;
}

}  // namespace ExactMath::Detail
