#include "NeuralNets/Support/ExactMath.h"

#include <cmath>
#include <cstdint>
#include <limits>
#ifdef KESTRAN_MATH_TRACE_DIR
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#endif

#include "NeuralNets/Support/ExactMathDetail.h"
#include "NeuralNets/Support/ExactMathLanes.inc"

namespace {

using namespace ExactLanes;

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// exp's fast-path range in the working scale: from here on 2^m (hi + lo)
// is a normal double or overflows (m >= -1021), and 2^m v for v rounded in
// [0.998, 2.003] is exact.
constexpr double kExpNormalFrom = -707.0;
// exp rounds to +inf above (e^710 > 2^1024) and to +0.0 below (e^-746 <
// 2^-1076, under half the least subnormal).
constexpr double kExpOverflowAbove = 710.0;
constexpr double kExpZeroBelow = -746.0;
// Below 2^-54 in magnitude e^x rounds to 1: it lies within 2^-54 of 1,
// nearer than the midpoints 1 - 2^-54 and 1 + 2^-53.
constexpr double kExpOneBelow = 0x1p-54;
// tanh x rounds to x below 2^-27 (x^3/3 is under a quarter ulp of x) and to
// +-1 from 20 on.
constexpr double kTanhLinearBelow = 0x1p-27;
constexpr double kTanhOneFrom = 20.0;
constexpr double kTanhSmallBelow = 0x1p-9;

// v * 2^m for v in [0.998, 2.003] and -1021 <= m <= 1024: 2v is exact and
// 2v 2^(m-1) is a normal double, or overflows to +inf where it should.
double ScaleExp(double v, std::int64_t m) {
    return (2.0 * v) * PowerOfTwo<double, std::int64_t>(m - 1);
}

// Exp's value as hi + lo with its bound, in the working scale 2^m, for
// kExpZeroBelow <= x <= kExpOverflowAbove.
void ExpParts(double x, ExactMath::Detail::Approximation* a) {
    std::int64_t m = 0;
    a->hi = ExpCore<double, std::int64_t>(x, &a->lo, &m);
    a->bound = a->hi * kExpBound;
    a->scale = static_cast<int>(m);
}

// The fast path for kExpZeroBelow <= x < kExpNormalFrom, where the result
// is below 2^-1020 and may be subnormal. Scaled by 2^1100 everything is
// normal and exact; C = 2^(1100-1022) is the least normal double scaled.
// A result below C rounds on the subnormal grid, which in the scaled
// binade [C, 2C) is the grid of its ulp: round(C + T) - C is the rounded T
// (the ties to even agree, C's mantissa being even). A result from C on
// rounds as usual. Within the bound either way gives what the exact
// value's rounding gives, including a value just across C.
bool ExpSubnormal(double x, double* result) {
    ExactMath::Detail::Approximation a;
    ExpParts(x, &a);
    const double scale = PowerOfTwo<double, std::int64_t>(a.scale + 1100);
    const double h = a.hi * scale;
    const double l = a.lo * scale;
    constexpr double kC = 0x1p78;
    double rounded = 0.0;
    if (h >= kC) {
        if (!RoundTest(h, l, h * kExpTest, &rounded)) return false;
    } else {
        double s = 0.0, t = 0.0;
        TwoSum(kC, h, &s, &t);
        const double low = t + l;
        // The bound plus low's rounding and the margin for low -+ bound.
        const double bound = h * kExpTest + std::fabs(low) * 0x1p-50;
        if (!RoundTest(s, low, bound, &rounded)) return false;
        rounded = rounded - kC;
    }
    *result = (rounded * 0x1p-550) * 0x1p-550;
    return true;
}

}  // namespace

namespace ExactMath {

namespace Detail {

bool ExpFast(double x, double* result) {
    if (std::isnan(x)) {
        *result = x + x;
        return true;
    }
    if (std::fabs(x) < kExpOneBelow) {
        *result = 1.0;
        return true;
    }
    if (x > kExpOverflowAbove) {
        *result = kInfinity;
        return true;
    }
    if (x < kExpZeroBelow) {
        *result = 0.0;
        return true;
    }
    if (x < kExpNormalFrom) return ExpSubnormal(x, result);
    Approximation a;
    ExpParts(x, &a);
    double rounded = 0.0;
    if (!RoundTest(a.hi, a.lo, a.hi * kExpTest, &rounded)) return false;
    *result = ScaleExp(rounded, a.scale);
    return true;
}

bool ExpApproximation(double x, Approximation* a) {
    if (!(std::fabs(x) >= kExpOneBelow && x >= kExpZeroBelow && x <= kExpOverflowAbove)) {
        return false;
    }
    ExpParts(x, a);
    return true;
}

// Log's value for x positive and finite; *central where the bound has no
// absolute part.
static void LogParts(double x, Approximation* a, bool* central) {
    std::int64_t extra = 0;
    if (x < 0x1p-1022) {  // subnormal: scaled by 2^54, exactly
        x *= 0x1p54;
        extra = -54;
    }
    a->hi = LogCore<double, std::int64_t, bool>(x, extra, &a->lo, central);
    a->bound = std::fabs(a->hi) * kLogRelative + (*central ? 0.0 : kLogAbsolute);
    a->scale = 0;
}

bool LogFast(double x, double* result) {
    if (!(x > 0.0 && x < kInfinity)) {
        if (x == 0.0) {
            *result = -kInfinity;
        } else if (x == kInfinity || std::isnan(x)) {
            *result = x + x;
        } else {
            *result = std::numeric_limits<double>::quiet_NaN();
        }
        return true;
    }
    Approximation a;
    bool central = false;
    LogParts(x, &a, &central);
    const double bound = std::fabs(a.hi) * kLogRelativeTest + (central ? 0.0 : kLogAbsoluteTest);
    return RoundTest(a.hi, a.lo, bound, result);
}

bool LogApproximation(double x, Approximation* a) {
    if (!(x > 0.0 && x < kInfinity)) return false;
    bool central = false;
    LogParts(x, a, &central);
    return true;
}

// Tanh's value for kTanhLinearBelow <= |x| < kTanhOneFrom, with x's sign.
static void TanhParts(double x, Approximation* a) {
    const double magnitude = std::fabs(x);
    if (magnitude < kTanhSmallBelow) {
        a->hi = TanhSmallCore(x, &a->lo);
    } else {
        a->hi = TanhMidCore<double, std::int64_t>(magnitude, &a->lo);
        if (x < 0.0) {
            a->hi = -a->hi;
            a->lo = -a->lo;
        }
    }
    a->bound = std::fabs(a->hi) * kTanhBound;
    a->scale = 0;
}

bool TanhFast(double x, double* result) {
    const double magnitude = std::fabs(x);
    if (magnitude < kTanhLinearBelow) {
        *result = x;
        return true;
    }
    if (!(magnitude < kTanhOneFrom)) {
        *result = std::isnan(x) ? x + x : std::copysign(1.0, x);
        return true;
    }
    Approximation a;
    TanhParts(x, &a);
    return RoundTest(a.hi, a.lo, std::fabs(a.hi) * kTanhTest, result);
}

bool TanhApproximation(double x, Approximation* a) {
    const double magnitude = std::fabs(x);
    if (!(magnitude >= kTanhLinearBelow && magnitude < kTanhOneFrom)) return false;
    TanhParts(x, a);
    return true;
}

}  // namespace Detail

#ifdef KESTRAN_MATH_TRACE_DIR
// The arguments seen so far in this process, one open-addressing set of bit
// patterns per function (taken from malloc, not operator new, so that the
// tests counting allocations still count none), and the file they go to.
// Each line is written by one write call as it comes, so that a test ending
// its process at any point leaves whole lines. A full set no longer
// deduplicates: its arguments are all written.
void Detail::Trace(const char* function, double x) {
    constexpr std::size_t kSlots = std::size_t{1} << 21;
    constexpr std::uint64_t kEmpty = ~std::uint64_t{0};  // a NaN pattern, never stored
    static std::mutex lock;
    static std::uint64_t* sets[3] = {nullptr, nullptr, nullptr};
    static std::size_t used[3] = {0, 0, 0};
    static int file = -1;
    const int f = function[0] == 'e' ? 0 : function[0] == 'l' ? 1 : 2;
    std::uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    std::lock_guard<std::mutex> guard(lock);
    if (sets[f] == nullptr) {
        sets[f] = static_cast<std::uint64_t*>(std::malloc(kSlots * sizeof(std::uint64_t)));
        if (sets[f] == nullptr) return;
        std::memset(sets[f], 0xff, kSlots * sizeof(std::uint64_t));
    }
    if (bits != kEmpty && used[f] < kSlots / 4 * 3) {
        std::size_t slot = static_cast<std::size_t>((bits * 0x9e3779b97f4a7c15ULL) >> 43);
        while (sets[f][slot] != kEmpty && sets[f][slot] != bits) slot = (slot + 1) % kSlots;
        if (sets[f][slot] == bits) return;
        sets[f][slot] = bits;
        ++used[f];
    }
    if (file < 0) {
        char path[4096];
        std::snprintf(path, sizeof path, "%s/arguments-%ld.txt", KESTRAN_MATH_TRACE_DIR,
                      static_cast<long>(getpid()));
        file = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (file < 0) return;
    }
    char line[64];
    const int length = std::snprintf(line, sizeof line, "%s %a\n", function, x);
    if (write(file, line, static_cast<std::size_t>(length)) != length) return;
}
#define KESTRAN_TRACE(function, x) Detail::Trace(function, x)
#else
void Detail::Trace(const char*, double) {}
#define KESTRAN_TRACE(function, x) static_cast<void>(0)
#endif

// The common arguments go straight to the cores; the rest, special or rare,
// through the Detail functions.
double Exp(double x) {
    KESTRAN_TRACE("exp", x);
    if (__builtin_expect(x >= kExpNormalFrom && x <= kExpOverflowAbove, 1)) {
        std::int64_t m = 0;
        double lo = 0.0, rounded = 0.0;
        const double hi = ExpCore<double, std::int64_t>(x, &lo, &m);
        if (__builtin_expect(RoundTest(hi, lo, hi * kExpTest, &rounded), 1)) {
            return ScaleExp(rounded, m);
        }
        return Detail::ExpSlow(x);
    }
    double result = 0.0;
    if (Detail::ExpFast(x, &result)) return result;
    return Detail::ExpSlow(x);
}

double Log(double x) {
    KESTRAN_TRACE("log", x);
    if (__builtin_expect(x >= 0x1p-1022 && x < kInfinity, 1)) {
        bool central = false;
        double lo = 0.0, rounded = 0.0;
        const double hi = LogCore<double, std::int64_t, bool>(x, 0, &lo, &central);
        const double bound = std::fabs(hi) * kLogRelativeTest + (central ? 0.0 : kLogAbsoluteTest);
        if (__builtin_expect(RoundTest(hi, lo, bound, &rounded), 1)) return rounded;
        return Detail::LogSlow(x);
    }
    double result = 0.0;
    if (Detail::LogFast(x, &result)) return result;
    return Detail::LogSlow(x);
}

double Tanh(double x) {
    KESTRAN_TRACE("tanh", x);
    double result = 0.0;
    if (Detail::TanhFast(x, &result)) return result;
    return Detail::TanhSlow(x);
}

}  // namespace ExactMath
