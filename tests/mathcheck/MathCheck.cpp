// The checker of ExactMath: compares Exp, Log and Tanh with MPFR, which
// computes each at 256 bits and rounds that once to the nearest double
// (again directly at 53 bits where the 256-bit value is itself a midpoint
// between two doubles, so that the reference is exact however hard the
// case). Inputs: every special value and boundary, the published hard
// cases and those of the files given, and N random arguments per function
// spread over every binade the function takes:
//   exp   [-746, 710], uniformly and binade by binade, and [-20, 20];
//   log   every positive double (random bit patterns), [1/2, 2], 1 + tiny,
//         (0, 1];
//   tanh  every double (random bit patterns), [-20, 20], binade by binade.
// For each argument it checks the function, the slow path on its own (for
// every argument whose fast path fails, and for one in every --slow-every
// of the rest), the fast path's error against the bound its rounding test
// assumes, and each instruction set's lanes against the scalar function.
// Prints one line per function and the total of disagreements, which must
// be 0 (exit status 1 otherwise).
//
//   mathcheck [--count N] [--seed S] [--slow-every K] [--hard-out FILE]
//             [--inputs FILE]...
// An inputs file holds one argument per line as "exp X", "log X" or
// "tanh X" (X in any form strtod reads, hexadecimal included); "#" starts
// a comment.

#include <cmath>
#include <cstdint>  // before mpfr.h: its intmax_t functions
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <mpfr.h>

#include "NeuralNets/Kernels/EvaluatorKernels.h"
#include "NeuralNets/Kernels/InstructionSet.h"
#include "NeuralNets/Support/ExactMath.h"
#include "NeuralNets/Support/ExactMathDetail.h"
#include "NeuralNets/Support/ExactMathTables.h"
#include "TableValues.h"

namespace {

// Precision of the reference values y, t and u. It is well above the 53 bits of a double, so that
// rounding y once almost always gives the correctly rounded result. The rare exception is handled
// in Compute.
constexpr mpfr_prec_t kReferencePrecision = 256;

// The enumerator values 0, 1 and 2 index Checker::batches and are added to the seed in main, so
// their order fixes each function's random stream.
enum class Function { kExp, kLog, kTanh };
const char* Name(Function f) {
    return f == Function::kExp ? "exp" : f == Function::kLog ? "log" : "tanh";
}

// The reference: f(x) correctly rounded to a double, and how far the exact
// value lies from the nearest midpoint between doubles, in ulps of the
// result (0.5 for a value on a double, near 0 for a hard case).
struct Reference {
    // y, t and u hold 256-bit intermediates. x holds only a double argument, which is exact at 53
    // bits. y53 receives the direct 53-bit rounding for the midpoint case.
    Reference() {
        mpfr_inits2(kReferencePrecision, y, t, u, static_cast<mpfr_ptr>(nullptr));
        mpfr_init2(x, 53);
        mpfr_init2(y53, 53);
    }
    ~Reference() { mpfr_clears(y, t, u, x, y53, static_cast<mpfr_ptr>(nullptr)); }
    Reference(const Reference&) = delete;
    Reference& operator=(const Reference&) = delete;

    // Discards MPFR's ternary result, so it serves only the 256-bit value; the direct rounding in
    // Compute calls MPFR itself because it needs that result.
    void Apply(Function f, mpfr_ptr out, mpfr_srcptr in, mpfr_rnd_t mode) {
        if (f == Function::kExp) mpfr_exp(out, in, mode);
        if (f == Function::kLog) mpfr_log(out, in, mode);
        if (f == Function::kTanh) mpfr_tanh(out, in, mode);
    }

    // Sets *value and *closeness; counts references that needed the direct
    // 53-bit rounding.
    void Compute(Function f, double arg, double* value, double* closeness) {
        // y keeps the 256-bit value after this call; BoundRatio reads it, so it must follow a
        // Compute of the same argument.
        mpfr_set_d(x, arg, MPFR_RNDN);
        Apply(f, y, x, MPFR_RNDN);
        *closeness = 0.5;
        // NaN, infinite and zero results have no bracketing doubles, so they are taken as rounded
        // and keep closeness 0.5, which keeps them out of the hardest list.
        if (!mpfr_number_p(y) || mpfr_zero_p(y)) {
            *value = mpfr_get_d(y, MPFR_RNDN);
            return;
        }
        // down and up are the doubles either side of y. They coincide when y is itself a double,
        // and the early return then leaves closeness at 0.5.
        const double down = mpfr_get_d(y, MPFR_RNDD);
        const double up = mpfr_get_d(y, MPFR_RNDU);
        *value = mpfr_get_d(y, MPFR_RNDN);
        // An infinite or zero bracket has no finite ulp, so no distance to a midpoint is measured
        // there.
        if (down == up || std::isinf(down) || std::isinf(up) || down == 0.0 || up == 0.0) return;
        // The midpoint and the distance to it in ulps (up - down).
        mpfr_set_d(t, down, MPFR_RNDN);
        mpfr_add_d(t, t, up, MPFR_RNDN);  // exact at 256 bits
        mpfr_div_2ui(t, t, 1, MPFR_RNDN);
        mpfr_sub(u, y, t, MPFR_RNDN);
        // A zero difference means the 256-bit y is exactly halfway between down and up. Rounding y
        // to nearest-even could then differ from rounding the true value, which lies just off the
        // midpoint.
        if (mpfr_zero_p(u)) {
            // The 256-bit value is a midpoint: round the exact value once.
            const int emin = mpfr_get_emin(), emax = mpfr_get_emax();
            // Sets the exponent range to that of doubles in MPFR's convention. mpfr_subnormalize
            // then rounds a subnormal result as a double would. The previous range is restored
            // before returning.
            mpfr_set_emin(-1073);
            mpfr_set_emax(1024);
            // Recomputes f(x) straight to 53 bits. The ternary result is kept because
            // mpfr_subnormalize needs it to avoid rounding twice.
            const int inexact = [&] {
                if (f == Function::kExp) return mpfr_exp(y53, x, MPFR_RNDN);
                if (f == Function::kLog) return mpfr_log(y53, x, MPFR_RNDN);
                return mpfr_tanh(y53, x, MPFR_RNDN);
            }();
            mpfr_subnormalize(y53, inexact, MPFR_RNDN);
            *value = mpfr_get_d(y53, MPFR_RNDN);
            mpfr_set_emin(emin);
            mpfr_set_emax(emax);
            ++directRoundings;
            *closeness = 0.0;
            return;
        }
        // closeness = |y - midpoint| / (up - down). For example, y a quarter ulp above down gives
        // |0.25 - 0.5| = 0.25.
        mpfr_abs(u, u, MPFR_RNDN);
        mpfr_div_d(u, u, up - down, MPFR_RNDN);
        *closeness = mpfr_get_d(u, MPFR_RNDN);
    }

    // |exact 2^-scale - (hi + lo)| / bound, from the last Compute.
    double BoundRatio(const ExactMath::Detail::Approximation& a) {
        // The exact value is scaled by 2^-scale, so hi + lo and bound are compared in the
        // approximation's own scale.
        mpfr_mul_2si(t, y, -a.scale, MPFR_RNDN);
        mpfr_sub_d(t, t, a.hi, MPFR_RNDN);
        mpfr_sub_d(t, t, a.lo, MPFR_RNDN);
        mpfr_abs(t, t, MPFR_RNDN);
        // A zero bound claims an exact result, so any difference at all counts as infinitely over
        // the bound.
        if (a.bound == 0.0) return mpfr_zero_p(t) ? 0.0 : std::numeric_limits<double>::infinity();
        mpfr_div_d(t, t, a.bound, MPFR_RNDN);
        // Rounding the ratio upward means a result that is only just over the bound is never
        // reported as within it.
        return mpfr_get_d(t, MPFR_RNDU);
    }

    mpfr_t y, t, u, x, y53;
    // Counts the Compute calls that took the midpoint branch, across all functions; main prints it
    // at the end.
    long long directRoundings = 0;
};

// SplitMix64: a fixed, portable generator.
struct Random {
    explicit Random(std::uint64_t seed) : state(seed) {}
    std::uint64_t Next() {
        std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    // The top 53 bits scaled by 2^-53 give multiples of 2^-53 from 0 up to 1 - 2^-53.
    double Unit() { return static_cast<double>(Next() >> 11) * 0x1p-53; }  // [0, 1)
    double Uniform(double lo, double hi) { return lo + (hi - lo) * Unit(); }
    double FromBits(std::uint64_t bits) {
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return d;
    }
    // sign * 2^e * (1 + f), e uniform in [lowExp, highExp].
    double Binade(int lowExp, int highExp, bool bothSigns) {
        // The exponent comes from Next() modulo the count of exponents, so each e in [lowExp,
        // highExp] can occur. ldexp of 1 + Unit() then lies in [2^e, 2^(e+1)).
        const int e =
            lowExp + static_cast<int>(Next() % static_cast<std::uint64_t>(highExp - lowExp + 1));
        const double v = std::ldexp(1.0 + Unit(), e);
        // The sign takes a separate draw, so a call consumes three values of Next() when bothSigns
        // is set and two otherwise.
        return bothSigns && (Next() & 1) ? -v : v;
    }
    std::uint64_t state;
};

double RandomArgument(Function f, Random& r) {
    // pick is 0 to 9, so each branch's share is in tenths. For exp: 4 uniform over the whole
    // range, 4 by binade, 2 in [-20, 20].
    const std::uint64_t pick = r.Next() % 10;
    switch (f) {
        case Function::kExp:
            if (pick < 4) return r.Uniform(-746.0, 710.0);
            if (pick < 8) {
                double v;
                do {
                    // Binades up to 2^9 reach past 710, so draws outside [-746, 710] are rejected
                    // and drawn again.
                    v = r.Binade(-60, 9, true);
                } while (!(v >= -746.0 && v <= 710.0));
                return v;
            }
            return r.Uniform(-20.0, 20.0);
        case Function::kLog:
            if (pick < 4) {
                double v;
                do {
                    // Clearing the sign bit leaves every non-negative bit pattern. The loop
                    // rejects zero, infinity and NaN patterns, because NaN fails v > 0.
                    v = r.FromBits(r.Next() & 0x7fffffffffffffffULL);
                } while (!(v > 0.0 && v < std::numeric_limits<double>::infinity()));
                return v;
            }
            if (pick < 7) return r.Uniform(0.5, 2.0);
            // 1 plus or minus a value from 2^-60 up to just under 2^-9, near log's zero at 1.
            if (pick < 8) return 1.0 + r.Binade(-60, -10, true);
            // Unit() never returns 1, so 1 - Unit() is never 0.
            return 1.0 - r.Unit();  // (0, 1]
        case Function::kTanh:
            if (pick < 2) {
                double v;
                do {
                    // Any bit pattern except NaNs, so infinities, subnormals and both zeros can
                    // occur.
                    v = r.FromBits(r.Next());
                } while (std::isnan(v));
                return v;
            }
            if (pick < 6) return r.Uniform(-20.0, 20.0);
            return r.Binade(-30, 5, true);
    }
    // Reached only if f holds none of the three enumerator values.
    return 0.0;
}

// The special values and boundaries, each with three neighbours either
// side.
std::vector<double> SpecialArguments(Function f) {
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<double> centres = {0.0,
                                   -0.0,
                                   inf,
                                   -inf,
                                   std::numeric_limits<double>::quiet_NaN(),
                                   1.0,
                                   -1.0,
                                   2.0,
                                   0.5,
                                   std::numeric_limits<double>::denorm_min(),
                                   -std::numeric_limits<double>::denorm_min(),
                                   std::numeric_limits<double>::min(),
                                   -std::numeric_limits<double>::min(),
                                   std::numeric_limits<double>::max(),
                                   -std::numeric_limits<double>::max()};
    std::vector<double> more;
    switch (f) {
        case Function::kExp:
            more = {709.782712893384,
                    710.0,
                    -707.0,
                    -708.3964185322641,
                    -745.1332191019411,
                    -744.4400719213812,
                    -746.0,
                    0x1p-54,
                    0x1p-53,
                    -0x1p-54,
                    -0x1p-53,
                    0x1p-52,
                    -500.0,
                    500.0,
                    0x1.62e42fefa39efp-1,
                    0x1.62e42fefa39efp-9,
                    1e-300};
            break;
        case Function::kLog:
            more = {2.718281828459045, 0x1p-1022, 0x1p-1074, 0x1.6a09e667f3bcdp+0, 0x1p1023, 1e-300,
                    0x1.fep-1,         0x1.01p+0, 1e-16,     1.0 - 1e-16};
            break;
        case Function::kTanh:
            more = {0x1p-27, 0x1p-9, 20.0,  -20.0, 19.061547465398498, -19.061547465398498,
                    0x1p-26, 0.55,   -0.55, 22.0,  0x1p-1022,          1e-300};
            break;
    }
    // The function's own centres follow the common ones. The shared list thus gives every function
    // zero, infinities, NaN, subnormal and extreme arguments.
    centres.insert(centres.end(), more.begin(), more.end());
    std::vector<double> all;
    for (double c : centres) {
        all.push_back(c);
        // nextafter of NaN is NaN again, so NaN gets no neighbours. Every other centre gives seven
        // entries, itself and three steps each way. For infinity the steps outward repeat
        // infinity.
        if (std::isnan(c)) continue;
        double up = c, down = c;
        for (int i = 0; i < 3; ++i) {
            up = std::nextafter(up, inf);
            down = std::nextafter(down, -inf);
            all.push_back(up);
            all.push_back(down);
        }
    }
    return all;
}

// The committed tables against MPFR's: the count of entries that differ
// (each reported), and of those compared.
long long CheckTables(long long* compared) {
    // A function-local static: one object shared by every call of CheckTables.
    static TableValues v;
    // A failure to compute the MPFR tables counts as one difference, so the run fails without a
    // table comparison and compared stays 0.
    if (!ComputeTableValues(&v)) return 1;
    long long differ = 0;
    auto same = [&](const char* name, int i, double committed, double computed) {
        ++*compared;
        // Compared bit by bit, so 0.0 against -0.0 counts as a difference.
        if (std::memcmp(&committed, &computed, sizeof committed) == 0) return;
        ++differ;
        std::printf("table %s[%d]: %a committed, %a from MPFR\n", name, i, committed, computed);
    };
    using namespace ExactMathTables;
    for (int i = 0; i < 16; ++i) {
        ++*compared;
        if (kLn2Words[i] != v.ln2Words[i]) {
            ++differ;
            std::printf("table kLn2Words[%d] differs from MPFR's\n", i);
        }
    }
    same("kExpInvStep", 0, kExpInvStep, v.expInvStep);
    same("kExpStep1", 0, kExpStep1, v.expStep1);
    same("kExpStep2", 0, kExpStep2, v.expStep2);
    same("kExpStep3", 0, kExpStep3, v.expStep3);
    same("kLn2Hi", 0, kLn2Hi, v.ln2Hi);
    same("kLn2Lo", 0, kLn2Lo, v.ln2Lo);
    for (int j = 0; j < 256; ++j) {
        same("kExp2Hi", j, kExp2Hi[j], v.exp2Hi[j]);
        same("kExp2Lo", j, kExp2Lo[j], v.exp2Lo[j]);
    }
    same("kLogShiftIndex", 0, kLogShiftIndex, v.logShiftIndex);
    // The log tables are compared at 257 entries, indices 0 through 256, against 256 for the exp
    // tables.
    for (int i = 0; i <= 256; ++i) {
        same("kLogC", i, kLogC[i], v.logC[i]);
        same("kLogHi", i, kLogHi[i], v.logHi[i]);
        same("kLogLo", i, kLogLo[i], v.logLo[i]);
    }
    return differ;
}

// Arguments of an inputs file for one function.
bool ReadInputs(const std::string& path, std::vector<std::pair<Function, double>>* out) {
    std::ifstream in(path);
    if (!in) {
        std::fprintf(stderr, "mathcheck: cannot read %s\n", path.c_str());
        return false;
    }
    std::string line;
    int number = 0;
    // Reads every function's arguments into one list, in file order; main later picks those of
    // each function.
    while (std::getline(in, line)) {
        ++number;
        const std::size_t hash = line.find('#');
        if (hash != std::string::npos) line.erase(hash);
        std::istringstream words(line);
        std::string name, value;
        // A blank or comment-only line has no first word and is skipped. Words after the number
        // are ignored.
        if (!(words >> name)) continue;
        words >> value;
        char* end = nullptr;
        const double x = std::strtod(value.c_str(), &end);
        Function f;
        if (name == "exp") {
            f = Function::kExp;
        } else if (name == "log") {
            f = Function::kLog;
        } else if (name == "tanh") {
            f = Function::kTanh;
        } else {
            // The first bad line stops reading and returns false; main then exits with status 1,
            // whatever was already appended.
            std::fprintf(stderr, "mathcheck: %s, line %d: unknown function \"%s\"\n", path.c_str(),
                         number, name.c_str());
            return false;
        }
        // strtod must consume the whole word: "1.5x" stops at 'x' and is refused.
        if (value.empty() || *end != '\0') {
            std::fprintf(stderr, "mathcheck: %s, line %d: not a number: \"%s\"\n", path.c_str(),
                         number, value.c_str());
            return false;
        }
        out->emplace_back(f, x);
    }
    return true;
}

bool SameDouble(double a, double b) {
    // Any NaN matches any NaN whatever its sign or payload. Other values must match bit for bit,
    // so 0.0 and -0.0 differ.
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    return std::memcmp(&a, &b, sizeof a) == 0;
}

double Call(Function f, double x) {
    if (f == Function::kExp) return ExactMath::Exp(x);
    if (f == Function::kLog) return ExactMath::Log(x);
    return ExactMath::Tanh(x);
}
bool CallFast(Function f, double x, double* y) {
    if (f == Function::kExp) return ExactMath::Detail::ExpFast(x, y);
    if (f == Function::kLog) return ExactMath::Detail::LogFast(x, y);
    return ExactMath::Detail::TanhFast(x, y);
}
double CallSlow(Function f, double x) {
    if (f == Function::kExp) return ExactMath::Detail::ExpSlow(x);
    if (f == Function::kLog) return ExactMath::Detail::LogSlow(x);
    return ExactMath::Detail::TanhSlow(x);
}
bool CallApproximation(Function f, double x, ExactMath::Detail::Approximation* a) {
    if (f == Function::kExp) return ExactMath::Detail::ExpApproximation(x, a);
    if (f == Function::kLog) return ExactMath::Detail::LogApproximation(x, a);
    return ExactMath::Detail::TanhApproximation(x, a);
}
// Whether the slow path takes x (see ExactMathDetail.h).
bool SlowPathTakes(Function f, double x) {
    // Outside these ranges CallSlow is not called at all. The slow path is checked only where it
    // applies.
    const double a = std::fabs(x);
    if (f == Function::kExp) return a >= 0x1p-54 && x >= -746.0 && x <= 746.0;
    if (f == Function::kLog) return x > 0.0 && x < std::numeric_limits<double>::infinity();
    return a >= 0x1p-27 && a < 20.0;
}

struct Tally {
    // One Tally per function. inputs counts every Check. slow counts arguments whose fast path
    // declined. slowChecked counts slow-path comparisons. lanesChecked counts vector results
    // compared.
    long long inputs = 0, disagreements = 0, slow = 0, slowChecked = 0, lanesChecked = 0;
    double worstBoundRatio = 0.0;
    std::vector<std::pair<double, double>> hardest;  // (closeness, argument)
};

class Checker {
public:
    // Only the instruction sets this processor supports are kept, in the order baseline, AVX2,
    // AVX512. Lane checks on another machine may cover fewer sets.
    explicit Checker(int slowEvery) : slowEvery(slowEvery) {
        for (InstructionSet set :
             {InstructionSet::kBaseline, InstructionSet::kAVX2, InstructionSet::kAVX512}) {
            if (IsSupported(set)) sets.push_back(set);
        }
    }

    // alwaysSlow forces a slow-path comparison wherever the slow path applies; main passes true
    // for special and given arguments.
    void Check(Function f, double x, Tally* tally, bool alwaysSlow) {
        ++tally->inputs;
        double expected = 0.0, closeness = 0.5;
        // The reference comes first. It also fixes closeness and y for the BoundRatio call below.
        reference.Compute(f, x, &expected, &closeness);
        const double got = Call(f, x);
        Report(f, x, "function", got, expected, tally);
        double fast = 0.0;
        const bool fastDone = CallFast(f, x, &fast);
        if (fastDone) {
            Report(f, x, "fast path", fast, expected, tally);
        } else {
            ++tally->slow;
        }
        // Because of short-circuiting, sinceSlow advances only for arguments whose fast path
        // succeeded and that are not forced. With slowEvery 100, every 100th such argument is
        // compared, and any slow comparison restarts the count.
        if (SlowPathTakes(f, x) && (!fastDone || alwaysSlow || ++sinceSlow >= slowEvery)) {
            sinceSlow = 0;
            ++tally->slowChecked;
            Report(f, x, "slow path", CallSlow(f, x), expected, tally);
        }
        ExactMath::Detail::Approximation a;
        // Where the approximation is given, its error against the bound is measured. The ratio is
        // checked whatever the fast path returned.
        if (CallApproximation(f, x, &a)) {
            const double ratio = reference.BoundRatio(a);
            if (ratio > tally->worstBoundRatio) tally->worstBoundRatio = ratio;
            // Written as !(ratio <= 1) so that a NaN ratio also counts as a disagreement.
            if (!(ratio <= 1.0)) {
                ++tally->disagreements;
                std::printf("%s(%a): the fast path's error is %g times its bound\n", Name(f), x,
                            ratio);
            }
        }
        // Only arguments strictly nearer than half an ulp to a midpoint are candidates; exact
        // results are never remembered.
        if (closeness < 0.5) Remember(tally, closeness, x);
        // Lanes are compared with the scalar function's result, not with MPFR. A lane error that
        // the scalar function shares is reported once, by Report.
        Lane(f, x, got, tally);
    }

    // Lanes are checked in batches as the evaluator calls them.
    void Lane(Function f, double x, double scalar, Tally* tally) {
        Batch& b = batches[static_cast<int>(f)];
        b.x.push_back(x);
        b.y.push_back(scalar);
        // A full batch of 64 is checked at once. A partial batch waits until main calls FlushLanes
        // at the end of the function.
        if (b.x.size() == kBatch) FlushLanes(f, tally);
    }
    void FlushLanes(Function f, Tally* tally) {
        Batch& b = batches[static_cast<int>(f)];
        if (f == Function::kLog) {  // the evaluator has no log lanes
            b.x.clear();
            b.y.clear();
            return;
        }
        // Each supported set overwrites out with its results for the same arguments. Every
        // disagreement adds one, so one argument can add several.
        std::vector<double> out(b.x.size());
        for (InstructionSet set : sets) {
            const TEvaluatorKernels& k = EvaluatorKernelsFor(set);
            if (f == Function::kExp) {
                k.exp(static_cast<int>(b.x.size()), b.x.data(), out.data());
            } else {
                k.tanh(static_cast<int>(b.x.size()), b.x.data(), out.data());
            }
            for (std::size_t i = 0; i < b.x.size(); ++i) {
                ++tally->lanesChecked;
                if (!SameDouble(out[i], b.y[i])) {
                    ++tally->disagreements;
                    std::printf("%s(%a): %s lanes give %a, the scalar function %a\n", Name(f),
                                b.x[i], InstructionSetName(set), out[i], b.y[i]);
                }
            }
        }
        b.x.clear();
        b.y.clear();
    }

    long long DirectRoundings() const { return reference.directRoundings; }

private:
    static constexpr std::size_t kBatch = 64;
    static constexpr std::size_t kHardest = 24;
    struct Batch {
        std::vector<double> x, y;
    };

    // Prints the argument, the path and both results in hexadecimal, which are exact forms.
    void Report(Function f, double x, const char* what, double got, double expected, Tally* tally) {
        if (SameDouble(got, expected)) return;
        ++tally->disagreements;
        std::printf("%s(%a): %s gives %a, MPFR %a\n", Name(f), x, what, got, expected);
    }

    // hardest is kept sorted by closeness, smallest first, with at most 24 distinct arguments. An
    // argument already present is ignored, and when full a candidate must be strictly closer than
    // the last.
    void Remember(Tally* tally, double closeness, double x) {
        auto& h = tally->hardest;
        for (const auto& e : h) {
            if (e.second == x) return;
        }
        if (h.size() == kHardest && closeness >= h.back().first) return;
        if (h.size() == kHardest) h.pop_back();
        // The new pair goes to the end and is swapped downward past every entry with larger
        // closeness. Inserting 0.2 into {0.1, 0.3} ends as {0.1, 0.2, 0.3}.
        std::size_t i = h.size();
        h.emplace_back(closeness, x);
        while (i > 0 && h[i - 1].first > closeness) {
            std::swap(h[i - 1], h[i]);
            --i;
        }
    }

    Reference reference;
    int slowEvery;
    int sinceSlow = 0;
    std::vector<InstructionSet> sets;
    Batch batches[3];
};

}  // namespace

int main(int argc, char** argv) {
    long long count = 1000000;
    std::uint64_t seed = 1;
    int slowEvery = 100;
    std::string hardOut;
    std::vector<std::pair<Function, double>> given;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // An option that needs a value, given last, fails this test and falls through to the
        // unknown-argument error.
        const bool hasValue = i + 1 < argc;
        if (a == "--help" || a == "-h") {
            std::printf(
                "Usage: mathcheck [--count N] [--seed S] [--slow-every K] [--hard-out FILE]\n"
                "                 [--inputs FILE]...\n"
                "Compares ExactMath's exp, log and tanh with MPFR on the special values, the\n"
                "hard cases, the arguments of the files given and N random arguments per\n"
                "function (default 1000000); checks the slow path on every K-th argument\n"
                "(default 100) and the vector lanes of every instruction set on all.\n");
            return 0;
        } else if (a == "--count" && hasValue) {
            count = std::atoll(argv[++i]);
        } else if (a == "--seed" && hasValue) {
            seed = std::strtoull(argv[++i], nullptr, 10);
        } else if (a == "--slow-every" && hasValue) {
            slowEvery = std::atoi(argv[++i]);
        } else if (a == "--hard-out" && hasValue) {
            hardOut = argv[++i];
        } else if (a == "--inputs" && hasValue) {
            if (!ReadInputs(argv[++i], &given)) return 1;
        } else {
            std::fprintf(stderr, "mathcheck: unknown argument \"%s\" (see --help)\n", a.c_str());
            return 1;
        }
    }
    if (count < 0 || slowEvery < 1) {
        std::fprintf(stderr, "mathcheck: --count must be >= 0 and --slow-every >= 1\n");
        return 1;
    }
    long long tableEntries = 0;
    // total starts with the table differences, so a table mismatch alone makes the exit status 1.
    long long total = CheckTables(&tableEntries);
    std::printf("tables: %lld entries, %lld differ from MPFR's\n", tableEntries, total);
    Checker checker(slowEvery);
    // The hard-cases file is opened before any checking, so a path that cannot be written stops
    // the run before the long loop.
    std::FILE* hard = hardOut.empty() ? nullptr : std::fopen(hardOut.c_str(), "w");
    if (!hardOut.empty() && hard == nullptr) {
        std::fprintf(stderr, "mathcheck: cannot write %s\n", hardOut.c_str());
        return 1;
    }
    for (Function f : {Function::kExp, Function::kLog, Function::kTanh}) {
        Tally tally;
        for (double x : SpecialArguments(f)) checker.Check(f, x, &tally, true);
        long long fixed = 0;
        for (const auto& g : given) {
            if (g.first != f) continue;
            checker.Check(f, g.second, &tally, true);
            ++fixed;
        }
        // tally.slow so far counts special and given arguments. The difference after the loop is
        // the random arguments' share.
        const long long slowOthers = tally.slow;
        // Each function gets its own stream from the seed. A given seed and count thus repeat the
        // same arguments on every run.
        Random random(seed * 3 + static_cast<std::uint64_t>(f));
        for (long long i = 0; i < count; ++i) {
            checker.Check(f, RandomArgument(f, random), &tally, false);
        }
        // Checks the partial last batch of this function before its line is printed, so the lane
        // counts are complete.
        checker.FlushLanes(f, &tally);
        const long long slowRandom = tally.slow - slowOthers;
        std::printf(
            "%-4s %lld arguments (%lld random, %lld special, %lld given): %lld disagreements; "
            "the slow path taken by %lld of the random (%.3g%%) and %lld of the others, "
            "checked alone on %lld; %lld lane results; the fast path's error at most %.3g "
            "of its bound\n",
            Name(f), tally.inputs, count, static_cast<long long>(SpecialArguments(f).size()), fixed,
            tally.disagreements, slowRandom, count > 0 ? 100.0 * slowRandom / count : 0.0,
            slowOthers, tally.slowChecked, tally.lanesChecked, tally.worstBoundRatio);
        if (hard != nullptr) {
            // Written in the inputs-file form with the closeness as a comment, so the file can be
            // passed back with --inputs.
            for (const auto& h : tally.hardest) {
                std::fprintf(hard, "%s %a  # %.3g ulp from a midpoint\n", Name(f), h.second,
                             h.first);
            }
        }
        total += tally.disagreements;
    }
    if (hard != nullptr) std::fclose(hard);
    std::printf("references rounded directly at 53 bits: %lld\n", checker.DirectRoundings());
    std::printf("disagreements: %lld\n", total);
    // Exit status 0 only when tables, functions, paths, bounds and lanes all agreed.
    return total == 0 ? 0 : 1;
}
