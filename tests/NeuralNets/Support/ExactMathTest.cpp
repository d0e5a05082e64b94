// ExactMath's exp, log and tanh: values against correctly rounded ones
// (computed with MPFR, which rounds correctly), the special values of C,
// the slow path against the fast one, and the evaluator's vector lanes
// against the scalar functions. The full comparison with MPFR over 10^8
// arguments is the checker's (make mathcheck).

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "NeuralNets/Kernels/EvaluatorKernels.h"
#include "NeuralNets/Kernels/InstructionSet.h"
#include "NeuralNets/Support/ExactMath.h"
#include "NeuralNets/Support/ExactMathDetail.h"
#include "NeuralNets/Support/FixedPoint.h"

namespace {

std::uint64_t Bits(double x) {
    std::uint64_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

// Equal bit for bit (NaN to any NaN).
::testing::AssertionResult Same(double got, double expected) {
    if (std::isnan(got) && std::isnan(expected)) return ::testing::AssertionSuccess();
    if (Bits(got) == Bits(expected)) return ::testing::AssertionSuccess();
    char text[128];
    std::snprintf(text, sizeof text, "got %a, expected %a", got, expected);
    return ::testing::AssertionFailure() << text;
}

enum class Fn { kExp, kLog, kTanh };

double Call(Fn f, double x) {
    if (f == Fn::kExp) return ExactMath::Exp(x);
    if (f == Fn::kLog) return ExactMath::Log(x);
    return ExactMath::Tanh(x);
}

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

}  // namespace

// Correctly rounded values from MPFR, among them the hard cases near 0 (exp)
// and near 1 (log) that only the slow path decides, a published worst case
// of each, subnormal results and arguments, and both tanh cores.
TEST(ExactMath, ValuesAreTheCorrectlyRoundedOnes) {
    struct Case {
        Fn f;
        double x, expected;
    };
    const Case cases[] = {
        {Fn::kExp, 1.0, 0x1.5bf0a8b145769p+1},
        {Fn::kExp, -1.0, 0x1.78b56362cef38p-2},
        {Fn::kExp, 0x1.b7cdfd9d7bdbbp-34, 0x1.000000006df38p+0},
        {Fn::kExp, 0x1.9e9cbbfd6080bp-31, 0x1.000000033d398p+0},  // published worst case
        {Fn::kExp, 0x1p-53, 0x1.0000000000001p+0},  // 1 + 2^-53 + 2^-107: just above a midpoint
        {Fn::kExp, -0x1p-53, 0x1.fffffffffffffp-1},
        {Fn::kExp, 0x1.0000000000001p-54, 1.0},
        {Fn::kExp, 0x1.62e3d70a3d70ap+9, 0x1.fe9ce5c4c52b4p+1023},  // 709.78
        {Fn::kExp, -0x1.624p+9, 0x0.e6cf6d08897acp-1022},           // subnormal results
        {Fn::kExp, -740.0, 0x0.0000000000055p-1022},
        {Fn::kExp, -745.0, 0x0.0000000000001p-1022},
        {Fn::kExp, -0x1.74910d52d3051p+9, 0x0.0000000000001p-1022},
        {Fn::kExp, -500.0, 0x1.9265e78d4438dp-722},
        {Fn::kExp, 0x1.62e42fefa39efp-1, 2.0},  // ln 2 rounded: exp gives 2 exactly after rounding
        {Fn::kLog, 2.0, 0x1.62e42fefa39efp-1},
        {Fn::kLog, 0.5, -0x1.62e42fefa39efp-1},
        {Fn::kLog, 10.0, 0x1.26bb1bbb55516p+1},
        {Fn::kLog, 0.1, -0x1.26bb1bbb55515p+1},
        {Fn::kLog, 1.5, 0x1.9f323ecbf984cp-2},
        {Fn::kLog, 0x1.56e1fc2f8f359p-997, -0x1.5963447f87fb5p+9},
        {Fn::kLog, 0x0.0000000000001p-1022, -0x1.74385446d71c3p+9},  // the least subnormal
        {Fn::kLog, 0x1p-1022, -0x1.6232bdd7abcd2p+9},
        {Fn::kLog, 0x1.fffffffffffffp+1023, 0x1.62e42fefa39efp+9},
        {Fn::kLog, 0x1.0000000000001p+0, 0x1.fffffffffffffp-53},
        {Fn::kLog, 0x1.fffffffffffffp-1, -0x1p-53},
        {Fn::kLog, 0x1.ffffffffffffep-1, -0x1.0000000000001p-52},  // just past a midpoint
        {Fn::kLog, 0x1.62a88613629b6p+678, 0x1.d6479eba7c971p+8},  // published worst case
        {Fn::kTanh, 0.5, 0x1.d9353d7568af3p-2},
        {Fn::kTanh, -0.5, -0x1.d9353d7568af3p-2},
        {Fn::kTanh, 0x1.4f8b588e368f1p-17, 0x1.4f8b588e06854p-17},  // the small core
        {Fn::kTanh, 0x1p-9, 0x1.ffffd5555999ap-10},                 // the mid core from here
        {Fn::kTanh, 0x1.0624dd2f1a9fcp-10, 0x1.0624d77516ce2p-10},
        {Fn::kTanh, 1.0, 0x1.85efab514f394p-1},
        {Fn::kTanh, 3.0, 0x1.fd77d111a0bp-1},
        {Fn::kTanh, -7.5, -0x1.ffffeb78a3c73p-1},
        {Fn::kTanh, 19.0, 0x1.fffffffffffffp-1},
        {Fn::kTanh, 0x1.319999999999ap+4, 1.0},  // 19.1: rounds to 1
        {Fn::kTanh, 0x1p-26, 0x1.fffffffffffffp-27},
        {Fn::kTanh, -0x1p-26, -0x1.fffffffffffffp-27},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.f == Fn::kExp ? "exp" : c.f == Fn::kLog ? "log" : "tanh"));
        char arg[64];
        std::snprintf(arg, sizeof arg, "%a", c.x);
        EXPECT_TRUE(Same(Call(c.f, c.x), c.expected)) << "at " << arg;
    }
}

// The special values of C, signs of zeros included.
TEST(ExactMath, SpecialValuesAreThoseOfC) {
    const double tiny = std::numeric_limits<double>::denorm_min();
    struct Case {
        Fn f;
        double x, expected;
    };
    const Case cases[] = {
        {Fn::kExp, 0.0, 1.0},        {Fn::kExp, -0.0, 1.0},   {Fn::kExp, kInf, kInf},
        {Fn::kExp, -kInf, 0.0},      {Fn::kExp, kNaN, kNaN},  {Fn::kExp, 710.0, kInf},
        {Fn::kExp, 1e300, kInf},     {Fn::kExp, -746.0, 0.0}, {Fn::kExp, -1e300, 0.0},
        {Fn::kExp, tiny, 1.0},       {Fn::kLog, 0.0, -kInf},  {Fn::kLog, -0.0, -kInf},
        {Fn::kLog, -1.0, kNaN},      {Fn::kLog, -tiny, kNaN}, {Fn::kLog, -kInf, kNaN},
        {Fn::kLog, kInf, kInf},      {Fn::kLog, kNaN, kNaN},  {Fn::kLog, 1.0, 0.0},
        {Fn::kTanh, 0.0, 0.0},       {Fn::kTanh, -0.0, -0.0}, {Fn::kTanh, kInf, 1.0},
        {Fn::kTanh, -kInf, -1.0},    {Fn::kTanh, 20.0, 1.0},  {Fn::kTanh, -1e10, -1.0},
        {Fn::kTanh, kNaN, kNaN},     {Fn::kTanh, tiny, tiny}, {Fn::kTanh, -tiny, -tiny},
        {Fn::kTanh, 1e-300, 1e-300},
    };
    for (const Case& c : cases) {
        char arg[64];
        std::snprintf(arg, sizeof arg, "%a", c.x);
        EXPECT_TRUE(Same(Call(c.f, c.x), c.expected)) << (c.f == Fn::kExp   ? "exp"
                                                          : c.f == Fn::kLog ? "log"
                                                                            : "tanh")
                                                      << "(" << arg << ")";
    }
}

// Where the fast path decides, the slow path decides the same; the hard
// cases above reach the slow path through the function itself.
TEST(ExactMath, SlowPathAgreesWithTheFastPath) {
    std::uint64_t state = 11;
    auto unit = [&state] {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(state >> 11) * 0x1p-53;
    };
    int compared = 0;
    for (int i = 0; i < 300; ++i) {
        const double e = -745.0 + 1455.0 * unit();
        const double l = std::ldexp(1.0 + unit(), static_cast<int>(2090 * unit()) - 1070);
        const double t = (unit() - 0.5) * 40.0 * std::pow(2.0, -30.0 * unit());
        double fast = 0.0;
        if (std::fabs(e) >= 0x1p-54 && ExactMath::Detail::ExpFast(e, &fast)) {
            EXPECT_TRUE(Same(ExactMath::Detail::ExpSlow(e), fast)) << e;
            ++compared;
        }
        if (ExactMath::Detail::LogFast(l, &fast)) {
            EXPECT_TRUE(Same(ExactMath::Detail::LogSlow(l), fast)) << l;
            ++compared;
        }
        if (std::fabs(t) >= 0x1p-27 && std::fabs(t) < 20.0 &&
            ExactMath::Detail::TanhFast(t, &fast)) {
            EXPECT_TRUE(Same(ExactMath::Detail::TanhSlow(t), fast)) << t;
            ++compared;
        }
    }
    EXPECT_GT(compared, 800);
    // And where only the slow path can decide.
    double unused = 0.0;
    EXPECT_FALSE(ExactMath::Detail::LogFast(0x1.ffffffffffffep-1, &unused));
    EXPECT_FALSE(ExactMath::Detail::ExpFast(0x1p-53, &unused));
}

// The evaluator's lanes give the scalar functions' bits on every
// instruction set: in place, with a remainder after the last whole
// vector, across the ranges and with the special values mixed in.
TEST(ExactMath, LanesEqualTheScalarFunctions) {
    std::vector<double> x = {0.0,    -0.0,   kInf,    -kInf, kNaN,    710.0,   -746.0,
                             -708.0, -707.0, 709.0,   709.5, 0x1p-54, 0x1p-53, 1e-300,
                             20.0,   0x1p-9, 0x1p-27, 19.06, -19.06,  0x1p-28};
    std::uint64_t state = 5;
    for (int i = 0; i < 300; ++i) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        const double u = static_cast<double>(state >> 11) * 0x1p-53;
        x.push_back(i % 3 == 0 ? -750.0 + 1460.0 * u : (u - 0.5) * std::ldexp(1.0, i % 40 - 30));
    }
    x.push_back(0.25);  // a count that is not a whole number of vectors
    for (InstructionSet set :
         {InstructionSet::kBaseline, InstructionSet::kAVX2, InstructionSet::kAVX512}) {
        if (!IsSupported(set)) continue;
        SCOPED_TRACE(InstructionSetName(set));
        const TEvaluatorKernels& k = EvaluatorKernelsFor(set);
        std::vector<double> e(x.size()), t = x;
        k.exp(static_cast<int>(x.size()), x.data(), e.data());
        k.tanh(static_cast<int>(t.size()), t.data(), t.data());  // in place
        for (std::size_t i = 0; i < x.size(); ++i) {
            EXPECT_TRUE(Same(e[i], ExactMath::Exp(x[i]))) << "exp of " << x[i];
            EXPECT_TRUE(Same(t[i], ExactMath::Tanh(x[i]))) << "tanh of " << x[i];
        }
    }
}

// The slow paths' fixed point: rounding to a double at ties, at the
// subnormal boundary and at overflow, and the long division.
TEST(FixedPoint, RoundsToTheNearestDoubleAndDivides) {
    using FixedPoint::Fixed;
    auto withBits = [](std::uint64_t integer, std::uint64_t fraction) {
        Fixed<3> v{};
        v.w[2] = integer;
        v.w[1] = fraction;
        return v;
    };
    // 1 + 2^-53 (bit 11 of the first fraction word) is the midpoint between
    // 1 and its successor: ties to even.
    EXPECT_TRUE(Same(RoundToDouble(withBits(1, std::uint64_t{1} << 11), 0), 1.0));
    // 1 + 3 * 2^-53: ties to the even 1 + 2^-51.
    EXPECT_TRUE(Same(RoundToDouble(withBits(1, std::uint64_t{3} << 11), 0), 1.0 + 0x1p-51));
    // Just above the midpoint 1 + 2^-53: up.
    Fixed<3> above = withBits(1, std::uint64_t{1} << 11);
    above.w[0] = 1;
    EXPECT_TRUE(Same(RoundToDouble(above, 0), 1.0 + 0x1p-52));
    // 1.5 * 2^-1074 and 2.5 * 2^-1074: subnormal ties to even.
    EXPECT_TRUE(Same(RoundToDouble(withBits(1, std::uint64_t{1} << 63), -1074), 0x1p-1073));
    EXPECT_TRUE(Same(RoundToDouble(withBits(2, std::uint64_t{1} << 63), -1074), 0x1p-1073));
    // Half the least subnormal rounds to 0; (1 - 2^-53) 2^1024 is the
    // largest double, (1 - 2^-64) 2^1024 rounds past it to infinity.
    EXPECT_TRUE(Same(RoundToDouble(withBits(0, std::uint64_t{1} << 63), -1074), 0.0));
    EXPECT_TRUE(Same(RoundToDouble(withBits(0, 0xfffffffffffff800ULL), 1024),
                     std::numeric_limits<double>::max()));
    EXPECT_TRUE(Same(RoundToDouble(withBits(0, ~std::uint64_t{0}), 1024), kInf));
    // 1/3 to 128 bits, and back up by three: 1 less one ulp.
    const Fixed<3> third = DivFraction(FixedPoint::Integer<3>(1), FixedPoint::Integer<3>(3));
    EXPECT_EQ(third.w[1], 0x5555555555555555ULL);
    EXPECT_EQ(third.w[0], 0x5555555555555555ULL);
    const Fixed<3> one = MulSmall(third, 3);
    EXPECT_EQ(one.w[2], 0u);
    EXPECT_EQ(one.w[0], ~std::uint64_t{0});
}
