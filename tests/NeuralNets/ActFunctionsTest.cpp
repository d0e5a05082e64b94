/*
 * Tests the activation functions, the function registry, the random generator and the guards on
 * which functions a neuron may hold. Every activation is evaluated through a one-neuron gain
 * layer, so plain and gain functions are called the same way. Results are compared exactly, and by
 * bit pattern where the sign of zero matters. Death tests match the assertion text that each
 * misuse prints. The registry tests cover the order of the built-in entries, case-insensitive
 * lookup, growth past the capacity and the index operator. The random tests pin the sequence and
 * the draw formula to the generator's integer arithmetic.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "NeuralNets/ActivationMath.h"
#include "NeuralNets/NetTestTools.h"
#include "NeuralNets/Support/TRandom.h"
#include "NeuralNets/TBasicNetwork.h"

namespace {

// Evaluates fn on the single neuron of a gain layer with the given gain.
double Evaluate(ActFunction fn, double x, double gain = 1.0) {
    // A gain layer is used for every function, so gain functions find their gain parameter; the
    // plain functions under test never read it.
    LayerHolder layer(new TGainLayer(nullptr, 0, 1, gain));
    // The function stores its output in the neuron, and the result is read back from the layer's
    // value array.
    fn(layer->GetNeuron(0), x);
    return layer->GetValues()[0];
}

// The gain matters only for the three gain functions; every other case passes 1.0.
struct FnCase {
    const char* name;
    ActFunction fn;
    double x;
    double gain;
    double expected;
};

// Quiet NaN inputs check that saturated-linear maps NaN to 0 while relu passes it through.
const double NaN = std::numeric_limits<double>::quiet_NaN();

TEST(ActFunctions, OutputsForNetInputs) {
    // Saturated-linear clamps to [0, 1]. Sigmoid just below -500 returns the 1e-300 floor, while
    // the threshold test shows that exactly -500 still uses the formula, so the cutoff is strict.
    const FnCase cases[] = {
        {"bias ignores its input", ActBias, 12.5, 1.0, 1.0},
        {"linear", ActLinear, -3.25, 1.0, -3.25},
        {"saturated-linear at 1", ActSaturatedLinear, 1.0, 1.0, 1.0},
        {"saturated-linear at 0", ActSaturatedLinear, 0.0, 1.0, 0.0},
        {"saturated-linear at 0.5", ActSaturatedLinear, 0.5, 1.0, 0.5},
        {"saturated-linear at 7", ActSaturatedLinear, 7.0, 1.0, 1.0},
        {"saturated-linear at -3", ActSaturatedLinear, -3.0, 1.0, 0.0},
        {"saturated-linear at NaN", ActSaturatedLinear, NaN, 1.0, 0.0},
        {"sigmoid at 0", ActSigmoid, 0.0, 1.0, 0.5},
        {"sigmoid below -500", ActSigmoid, -500.000001, 1.0, 1e-300},
        {"tanh at 0", ActTanh, 0.0, 1.0, 0.0},
        {"linear-gain 2 * 3", ActLinearGain, 3.0, 2.0, 6.0},
        // e^(-(-1 * 1000)) overflows to infinity: 1 / (1 + inf) = 0.
        {"sigmoid-gain has no threshold", ActSigmoidGain, 1000.0, -1.0, 0.0},
        {"tanh-gain 4 * 0", ActTanhGain, 0.0, 4.0, 0.0},
        {"relu at 1", ActRelu, 1.0, 1.0, 1.0},
        {"relu at -1", ActRelu, -1.0, 1.0, 0.0},
        {"relu at 2.5e-310 (subnormal)", ActRelu, 2.5e-310, 1.0, 2.5e-310},
    };
    for (const FnCase& c : cases) {
        // EXPECT_EQ compares exactly, so each expected value is the precise double the function
        // must produce, not an approximation.
        EXPECT_EQ(Evaluate(c.fn, c.x, c.gain), c.expected) << c.name;
    }
}

// Bits, so that -0.0 and +0.0 are told apart.
uint64_t BitsOf(double x) {
    // Copying with memcpy reads the representation without breaking aliasing rules.
    uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return bits;
}

TEST(ActFunctions, ReluGivesPlusZeroAtAndBelowZeroAndKeepsNaN) {
    const struct {
        double x;
        double expected;
    } cases[] = {{-1.0, 0.0}, {-0.0, 0.0}, {0.0, 0.0}, {1.0, 1.0}, {-1e300, 0.0}, {7e300, 7e300}};
    for (const auto& c : cases) {
        EXPECT_EQ(BitsOf(Evaluate(ActRelu, c.x)), BitsOf(c.expected)) << c.x;
        // The neuron function and the plain ActivationMath::Relu are checked against the same
        // bits, so the two must agree.
        EXPECT_EQ(BitsOf(ActivationMath::Relu(c.x)), BitsOf(c.expected)) << c.x;
    }
    EXPECT_TRUE(std::isnan(Evaluate(ActRelu, NaN)));
    EXPECT_FALSE(IsGainFunction(ActRelu));
}

// The delta e * (1 where the output is above 0, else 0): an error passes
// whole where the neuron is active and as a zero (with the product's sign)
// where it is not.
TEST(ActFunctions, ReluDeltaPassesErrorsOnlyWhereTheOutputIsAboveZero) {
    EXPECT_EQ(DerivativeRuleOf(ActRelu), DerivativeRule::kRelu);
    const struct {
        double e, y, expected;
    } cases[] = {{0.75, 2.0, 0.75}, {-0.75, 1e-300, -0.75}, {0.75, 0.0, 0.0}, {-0.75, 0.0, -0.0}};
    for (const auto& c : cases) {
        EXPECT_EQ(BitsOf(ActivationMath::ReluDelta(c.e, c.y)), BitsOf(c.expected))
            << c.e << " at " << c.y;
    }
    EXPECT_TRUE(std::isnan(ActivationMath::ReluDelta(NaN, 1.0)));
    // A NaN error survives even where the neuron is inactive, because the delta is a product, not
    // a branch that returns zero.
    EXPECT_TRUE(std::isnan(ActivationMath::ReluDelta(NaN, 0.0)));  // NaN * 0 is NaN
}

TEST(ActFunctions, SigmoidAtThresholdUsesTheFormula) {
    // 1 / (1 + e^500) is about 7.1e-218, far above the 1e-300 floor; e^500
    // rounded correctly is 0x1.45ba2a9f7e439p+721 (MPFR).
    double out = Evaluate(ActSigmoid, -500.0);
    // Exact equality ties the result to the formula evaluated with a correctly rounded e^500; the
    // two bounds check its magnitude on their own.
    EXPECT_EQ(out, 1.0 / (1.0 + 0x1.45ba2a9f7e439p+721));
    EXPECT_GT(out, 7.0e-218);
    EXPECT_LT(out, 7.2e-218);
}

TEST(ActFunctions, GainFunctionsWithGainOneMatchPlainOnes) {
    // The inputs include the -500 sigmoid threshold and 40, where sigmoid is within rounding of 1,
    // so agreement is checked at the edges too.
    for (double x : {-500.0, -2.5, -0.1, 0.0, 0.7, 3.0, 40.0}) {
        EXPECT_EQ(Evaluate(ActLinearGain, x), Evaluate(ActLinear, x)) << x;
        EXPECT_EQ(Evaluate(ActSigmoidGain, x), Evaluate(ActSigmoid, x)) << x;
        EXPECT_EQ(Evaluate(ActTanhGain, x), Evaluate(ActTanh, x)) << x;
    }
    // tanh-gain with gain 2 at 0.5 is tanh(1), correctly rounded (MPFR).
    EXPECT_EQ(Evaluate(ActTanhGain, 0.5, 2.0), 0x1.85efab514f394p-1);
}

TEST(ActFunctions, OnlyTheThreeGainFunctionsNeedAGain) {
    const ActFunction gainFns[] = {ActLinearGain, ActSigmoidGain, ActTanhGain};
    const ActFunction plainFns[] = {ActError,           ActNull,    ActBias, ActLinear,
                                    ActSaturatedLinear, ActSigmoid, ActTanh, ActRelu};
    for (ActFunction fn : gainFns) EXPECT_TRUE(IsGainFunction(fn));
    for (ActFunction fn : plainFns) EXPECT_FALSE(IsGainFunction(fn));
}

TEST(ActFunctionsDeathTest, ErrorAndNullStopTheProgram) {
    // EXPECT_DEATH searches the child's standard error for a regular expression, so a leading part
    // of the assertion message is enough.
    EXPECT_DEATH(Evaluate(ActError, 1.0), "Assertion failed: neuron evaluated before");
    EXPECT_DEATH(Evaluate(ActNull, 1.0), "Assertion failed: ActNull is never evaluated");
}

TEST(FnRegistry, DefaultsInOrderAndLookupIgnoresCase) {
    TFnRegistry registry;
    registry.RegisterDefaults();
    // Eleven entries: the ten original functions plus relu.
    EXPECT_EQ(registry.GetCount(), 11);
    // The original ten keep their places; relu comes after them.
    const char* const order[] = {
        "error",       "null",         "bias",      "linear", "saturated-linear", "sigmoid", "tanh",
        "linear-gain", "sigmoid-gain", "tanh-gain", "relu"};
    // The registry's default entries are expected in the order of the kBuiltInFunctions table.
    for (int i = 0; i < 11; ++i) EXPECT_STREQ(kBuiltInFunctions[i].name, order[i]);
    EXPECT_EQ(registry.GetFunction("ReLU"), ActRelu);
    EXPECT_STREQ(registry.GetName(ActRelu), "relu");
    EXPECT_EQ(registry.GetFunction("TANH"), ActTanh);
    EXPECT_EQ(registry.GetFunction("Tanh"), ActTanh);
    EXPECT_EQ(registry.GetFunction("sIgMoId-GAIN"), ActSigmoidGain);
    EXPECT_STREQ(registry.GetName(ActTanh), "tanh");
    EXPECT_STREQ(registry.GetName(ActSaturatedLinear), "saturated-linear");
    EXPECT_STREQ(registry.GetName(ActError), "error");
    // An unknown name is reported to the caller, not guessed.
    EXPECT_EQ(registry.GetFunction("softmax"), nullptr);
    EXPECT_EQ(registry.GetFunction(""), nullptr);
}

// Extra does nothing; it serves only as a distinct function pointer to register.
void Extra(TBasicNeuron*, double) {}

// The 11 defaults plus f12 to f16 make 16 entries, which exactly fills a capacity of 16; the
// seventeenth entry doubles it to 32.
TEST(FnRegistry, GrowsByDoublingAndKeepsEarlierEntries) {
    TFnRegistry registry;
    registry.RegisterDefaults();
    const char* tanhName = registry.GetName(ActTanh);
    const std::string names[] = {"f12", "f13", "f14", "f15", "f16"};
    for (const std::string& name : names) registry.Register(Extra, name.c_str());
    EXPECT_EQ(registry.GetCapacity(), 16);
    registry.Register(Extra, "f17");  // the seventeenth entry
    EXPECT_EQ(registry.GetCount(), 17);
    EXPECT_EQ(registry.GetCapacity(), 32);
    EXPECT_EQ(registry.GetFunction("linear"), ActLinear);
    EXPECT_EQ(registry.GetFunction("F17"), Extra);
    // Pointer equality shows that the stored name strings are not reallocated when the entry array
    // grows.
    EXPECT_EQ(registry.GetName(ActTanh), tanhName);  // names do not move when the array grows
    EXPECT_STREQ(tanhName, "tanh");
}

TEST(FnRegistry, IndexOperatorFindsOrAppendsANullEntry) {
    TFnRegistry registry;
    registry.RegisterDefaults();
    // Looking up an existing name through the index operator adds nothing, so the count stays at
    // 11.
    EXPECT_EQ(registry["SIGMOID"], ActSigmoid);
    EXPECT_EQ(registry.GetCount(), 11);
    // An unknown name appends an entry with a null function and returns a reference to it, which
    // the next line assigns through.
    EXPECT_EQ(registry["custom"], nullptr);
    EXPECT_EQ(registry.GetCount(), 12);
    registry["custom"] = Extra;
    EXPECT_EQ(registry.GetFunction("CUSTOM"), Extra);
}

TEST(FnRegistryDeathTest, DuplicatesAndUnknownFunctionsAreProgrammingErrors) {
    TFnRegistry registry;
    registry.RegisterDefaults();
    // "LINEAR" differs from the registered name only in case and still trips the duplicate
    // assertion, so the duplicate check ignores case as lookup does. Parentheses are escaped
    // because the pattern is a regular expression.
    EXPECT_DEATH(registry.Register(Extra, "LINEAR"), "Assertion failed: Find\\(name\\) < 0");
    // Asking for the name of a function that was never registered is an assertion failure, not a
    // null result.
    EXPECT_DEATH(registry.GetName(Extra), "Assertion failed: found >= 0");
}

TEST(Random, FifteenBitGeneratorSequence) {
    SetRandomState(1);
    // 1 * 214013 + 2531011 = 2745024; 2745024 >> 16 = 41.
    // 2745024 * 214013 + 2531011 = 3357800067 (mod 2^32); >> 16 = 51235;
    // & 0x7FFF = 18467.
    const int expected[] = {41, 18467, 6334, 26500, 19169};
    // Each KRandom call advances the state once and yields bits 16 to 30 of the new state.
    for (int value : expected) EXPECT_EQ(KRandom(), value);
}

TEST(Random, DrawFormula) {
    SetRandomState(1);
    // r = 41: -1 + (41 / 32767) * 2 = -1 + 82 / 32767.
    EXPECT_DOUBLE_EQ(KRandomDraw(-1.0, 1.0), -1.0 + 82.0 / 32767.0);

    // From state 0xF01BF641 the next state is 0x7FFF0000, so r = 32767, which
    // reduces to 0: the draw is exactly lo and never hi.
    SetRandomState(0xF01BF641u);
    EXPECT_EQ(KRandomDraw(2.0, 5.0), 2.0);

    // Equal bounds give lo and leave the sequence untouched.
    SetRandomState(77);
    EXPECT_EQ(KRandomDraw(0.5, 0.5), 0.5);
    EXPECT_EQ(GetRandomState(), 77u);
}

TEST(NeuronFunctionGuards, GainLayersAcceptGainFunctionsEvenWhenEmpty) {
    // An empty gain layer still accepts a gain function: HasGainNeurons depends on the kind of
    // layer, not on its neuron count.
    LayerHolder gain(new TGainLayer(nullptr, 0, 0, 1.0));
    gain->SetActFunction(ActSigmoidGain);
    EXPECT_EQ(gain->GetActFunction(), ActSigmoidGain);
    EXPECT_TRUE(gain->HasGainNeurons());
    LayerHolder simple(new TSimpleLayer(nullptr, 0, 0));
    EXPECT_FALSE(simple->HasGainNeurons());
}

TEST(NeuronFunctionGuardsDeathTest, PlainNeuronsNeverHoldGainOrNullFunctions) {
    LayerHolder simple(new TSimpleLayer(nullptr, 0, 2));
    // The layer-level setter and the neuron-level setter each guard on their own, so both paths
    // are checked for gain functions and for nullptr.
    EXPECT_DEATH(simple->SetActFunction(ActSigmoidGain),
                 "Assertion failed: !IsGainFunction\\(fn\\) \\|\\| gainNeurons");
    EXPECT_DEATH(simple->GetNeuron(1)->SetActFunction(ActTanhGain),
                 "Assertion failed: !IsGainFunction\\(fn\\) \\|\\| GetNumParameters\\(\\) > 0");
    EXPECT_DEATH(simple->SetActFunction(nullptr), "Assertion failed: fn != nullptr");
    EXPECT_DEATH(simple->GetNeuron(0)->SetActFunction(nullptr), "Assertion failed: fn != nullptr");
    // An empty simple layer refuses too: a neuron inserted later would lack a gain.
    LayerHolder empty(new TSimpleLayer(nullptr, 0, 0));
    EXPECT_DEATH(empty->SetActFunction(ActLinearGain), "Assertion failed");
}

}  // namespace
