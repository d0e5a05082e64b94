/*
 * Tests the error measures. TErrorRMSObj adds squared differences and reports the root of that sum
 * divided by the outputs and then by the patterns. TErrorCrossEntropyObj reports its total without
 * averaging, and uses a fixed term of 1000000 where an output is exactly 1 and its target is not.
 * Penalties read from TKQstructure trees (QUADPENALTY, LWF) come from CalcPenalty, and AddPenalty
 * puts them into the same sum before GetError reduces it. Feed drives a measure through AddPattern
 * and then reads GetError, so repeated Feeds on one measure accumulate until Reset.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "KQmessage/TKQstructure.h"
#include "NeuralNets/TErrorObj.h"

namespace {

// One row for a measure: AddPattern reads both vectors through their data pointers, so each must
// hold at least as many values as the measure has outputs.
struct Pattern {
    std::vector<double> target;
    std::vector<double> output;
};

// Patterns are added in the given order, so sums keep that order's rounding. The result reflects
// everything added since construction or Reset, not just these patterns.
double Feed(TErrorObj& err, const std::vector<Pattern>& patterns) {
    for (const Pattern& p : patterns) err.AddPattern(p.target.data(), p.output.data());
    return err.GetError();
}

// A penalty tree: head plus keyword/number-text pairs.
TKQstructure Penalty(const char* head,
                     std::initializer_list<std::pair<const char*, const char*>> coefficients) {
    // Coefficients are stored as text and parsed only when a penalty is computed, so a malformed
    // value fails at AddPenalty or CalcPenalty, not here.
    TKQstructure tree(head);
    for (const auto& c : coefficients) tree.SetString(c.first, c.second);
    return tree;
}

}  // namespace

TEST(TErrorRMSObj, RootOfMeanOverPatternsAndOutputs) {
    struct Case {
        const char* name;
        int numOutputs;
        std::vector<Pattern> patterns;
        double expected;
    };
    const std::vector<Case> cases = {
        // (1-0.5)^2 + (0-0.5)^2 = 0.5; sqrt(0.5 / 2 / 1) = 0.5
        {"one pattern", 2, {{{1, 0}, {0.5, 0.5}}}, 0.5},
        // 0.04+0.16 = 0.2 and 0.25+0.25+0.09+0.01 = 0.6; sqrt(0.8 / 4 / 2) = sqrt(0.1)
        {"two patterns",
         4,
         {{{0, 0, 0, 0}, {0.2, 0.4, 0, 0}}, {{0.5, 0.5, 0.3, 0.1}, {0, 0, 0, 0}}},
         std::sqrt(0.1)},
    };
    for (const Case& c : cases) {
        // A fresh measure per case, so no sum carries over from the previous case.
        TErrorRMSObj err(c.numOutputs);
        const double error = Feed(err, c.patterns);
        EXPECT_DOUBLE_EQ(c.expected, error) << c.name;
        // Exact equality: a second GetError must return the same bits, so reading leaves the sum
        // and count as they were.
        EXPECT_EQ(error, err.GetError()) << c.name << ": reading does not change the state";
    }
}

TEST(TErrorRMSObj, DividesByOutputsThenByPatterns) {
    TErrorRMSObj err(3);
    // 33 + 12 + 4 = 49: sqrt((49/3)/3) rounds to 2.333333333333333, one ulp
    // below sqrt(49/9) = 2.3333333333333335.
    const double error =
        Feed(err, {{{4, 4, 1}, {0, 0, 0}}, {{0, 0, 0}, {2, 2, 2}}, {{2, 0, 0}, {0, 0, 0}}});
    // EXPECT_EQ rather than EXPECT_DOUBLE_EQ, because the one-ulp gap is the thing checked and
    // EXPECT_DOUBLE_EQ would accept it.
    EXPECT_EQ(2.333333333333333, error);
}

TEST(TErrorRMSObj, EmptyMeasureReportsZero) {
    TErrorRMSObj err(3);
    // With no patterns the count is zero, and the measure reports 0 rather than dividing by it.
    EXPECT_EQ(0.0, err.GetError());
    // A penalty without any pattern still has nothing to average over.
    TKQstructure decay = Penalty("QUADPENALTY", {{"EPSILON2", "1"}});
    const double w = 2.0;
    // A penalty of 1 * 2^2 = 4 enters the sum, yet the result stays 0 because the pattern count is
    // still zero.
    err.AddPenalty(1, &w, &decay);
    EXPECT_EQ(0.0, err.GetError());
    TErrorRMSObj noOutputs(0);
    // Null pointers are accepted here only because zero outputs means no element is read; the
    // result is 0, not a division by zero outputs.
    noOutputs.AddPattern(nullptr, nullptr);
    EXPECT_EQ(0.0, noOutputs.GetError());
}

TEST(TErrorRMSObj, PenaltyLiesInsideTheRoot) {
    TErrorRMSObj err(2);
    Feed(err, {{{1, 0}, {0.5, 0.5}}});  // sum 0.5
    // QUADPENALTY 0.01 * (1^2 + 3^2) = 0.1; sqrt((0.5 + 0.1) / 2 / 1) = sqrt(0.3)
    TKQstructure decay = Penalty("QUADPENALTY", {{"EPSILON2", "0.01"}});
    const double weights[] = {1.0, -3.0};
    // The penalty goes into the sum before the division by outputs and patterns, which is why it
    // lies under the root.
    err.AddPenalty(2, weights, &decay);
    EXPECT_DOUBLE_EQ(std::sqrt(0.3), err.GetError());
}

TEST(TErrorCrossEntropyObj, TermsPerOutput) {
    struct Case {
        double t, y, expected;
    };
    const double ln2 = std::log(2.0);
    const std::vector<Case> cases = {
        {1.0, 1.0, 0.0},        // certain and right
        {0.0, 1.0, 1000000.0},  // certain and wrong: the fixed term
        {0.5, 1.0, 1000000.0},  // any target other than exactly 1
        {0.5, 0.5, ln2},        // -0.5 ln 0.5 - 0.5 ln 0.5
        {1.0, 0.5, ln2},        // -ln 0.5
        {0.0, 0.25, -std::log(0.75)},
        // Not exactly 1: the logarithm, -ln(1e-10) = 23.0258..., not the fixed term.
        {0.0, 0.9999999999, -std::log(1.0 - 0.9999999999)},
    };
    for (const Case& c : cases) {
        // One output and one pattern per case, so GetError is exactly that output's term.
        TErrorCrossEntropyObj err(1);
        err.AddPattern(&c.t, &c.y);
        EXPECT_DOUBLE_EQ(c.expected, err.GetError()) << "t=" << c.t << " y=" << c.y;
    }
    // The table above compares against the same formula; this repeats the near-1 case against the
    // number itself, 23.0258509.
    TErrorCrossEntropyObj err(1);
    const double t = 0.0, y = 0.9999999999;
    err.AddPattern(&t, &y);
    EXPECT_NEAR(23.0258509, err.GetError(), 1e-6);
}

TEST(TErrorCrossEntropyObj, TotalIsNotAveraged) {
    TErrorCrossEntropyObj err(2);
    // ln2 + 0 for the first pattern, 1000000 + ln2 for the second.
    const double total = Feed(err, {{{1, 1}, {0.5, 1}}, {{0, 0.5}, {1, 0.5}}});
    EXPECT_DOUBLE_EQ(1000000.0 + 2 * std::log(2.0), total);
    // A penalty is part of the total: LWF 0.5 * 0.2 * (1 + 2) = 0.3.
    TKQstructure lwf = Penalty("LWF", {{"LEARNINGRATE", "0.5"}, {"FORGETTINGRATE", "0.2"}});
    const double weights[] = {1.0, -2.0};
    // The LWF penalty is added to the cross-entropy total as it is, with no averaging, just as the
    // pattern terms are.
    err.AddPenalty(2, weights, &lwf);
    EXPECT_DOUBLE_EQ(total + 0.3, err.GetError());
}

TEST(TErrorCrossEntropyObj, OutputsOutsideTheRangeFollowTheFormula) {
    struct Case {
        double t, y;
        bool isNan;
    };
    // y = 0, t = 1: -ln 0 = +inf. y = 0, t = 0: 0 * -inf = NaN. y > 1: ln of a
    // negative number. Nothing is clamped; the caller keeps outputs in (0, 1].
    const std::vector<Case> cases = {{1.0, 0.0, false}, {0.0, 0.0, true}, {0.5, 1.5, true}};
    for (const Case& c : cases) {
        TErrorCrossEntropyObj err(1);
        err.AddPattern(&c.t, &c.y);
        if (c.isNan) {
            EXPECT_TRUE(std::isnan(err.GetError())) << "t=" << c.t << " y=" << c.y;
        } else {
            // HUGE_VAL is positive infinity, the value of -ln 0 with a target of 1.
            EXPECT_EQ(HUGE_VAL, err.GetError()) << "t=" << c.t << " y=" << c.y;
        }
    }
}

TEST(TErrorObj, ResetGivesTheFreshMeasure) {
    const std::vector<Pattern> patterns = {{{1, 0}, {0.25, 0.5}}, {{0, 1}, {0.75, 0.125}}};
    // Each row pairs two measures of one kind, both handled through the TErrorObj base. The first
    // is used and reset, the second stays untouched.
    std::unique_ptr<TErrorObj> measures[][2] = {
        {std::make_unique<TErrorRMSObj>(2), std::make_unique<TErrorRMSObj>(2)},
        {std::make_unique<TErrorCrossEntropyObj>(2), std::make_unique<TErrorCrossEntropyObj>(2)},
    };
    for (auto& pair : measures) {
        TErrorObj& used = *pair[0];
        Feed(used, {{{0, 0}, {0.5, 0.5}}, {{1, 1}, {0.5, 0.5}}});
        used.Reset();
        // Exact equality: after Reset the used measure must give the same bits as one that was
        // never fed.
        EXPECT_EQ(Feed(*pair[1], patterns), Feed(used, patterns));
    }
}

TEST(TErrorObj, PenaltyValues) {
    struct Case {
        const char* name;
        TKQstructure penalty;
        std::vector<double> weights;
        double scale;
        double expected;
    };
    // From the cases, QUADPENALTY gives scale * (EPSILON1 * BETA * w^2 / (BETA * w^2 + 1) +
    // EPSILON2 * w^2) per weight, with absent coefficients as 0 and BETA as 1. LWF gives
    // LEARNINGRATE * FORGETTINGRATE * sum |w| and ignores scale. Keywords and heads match in any
    // case.
    const std::vector<Case> cases = {
        // 0.1*1*1/(1*1 + 1) + 0.01*1 = 0.05 + 0.01
        {"quad",
         Penalty("QUADPENALTY", {{"EPSILON1", "0.1"}, {"EPSILON2", "0.01"}, {"BETA", "1"}}),
         {1.0},
         1.0,
         0.06},
        {"quad scaled",
         Penalty("QUADPENALTY", {{"EPSILON1", "0.1"}, {"EPSILON2", "0.01"}}),
         {1.0},
         2.0,
         0.12},
        // BETA defaults to 1: 0.1*1*4/(4+1) = 0.08
        {"quad default beta", Penalty("QUADPENALTY", {{"EPSILON1", "0.1"}}), {-2.0}, 1.0, 0.08},
        // BETA 2, w = 1: 0.5*2*1/(2+1) = 1/3
        {"quad beta",
         Penalty("quadpenalty", {{"epsilon1", "0.5"}, {"beta", "2"}}),
         {1.0},
         1.0,
         1.0 / 3.0},
        {"quad without keywords", Penalty("QUADPENALTY", {}), {1.0, 2.0}, 1.0, 0.0},
        // 0.5*0.2*(1 + 2); the scale does not enter
        {"lwf",
         Penalty("LWF", {{"LEARNINGRATE", "0.5"}, {"FORGETTINGRATE", "0.2"}}),
         {1.0, -2.0},
         2.0,
         0.3},
        {"lwf without learning rate",
         Penalty("Lwf", {{"FORGETTINGRATE", "0.2"}}),
         {1.0, -2.0},
         1.0,
         0.0},
        {"none", Penalty("none", {{"EPSILON2", "1"}}), {1.0}, 1.0, 0.0},
    };
    // One measure serves every case; only CalcPenalty's return value is checked.
    TErrorRMSObj err(1);
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(c.expected, err.CalcPenalty(static_cast<int>(c.weights.size()),
                                                     c.weights.data(), &c.penalty, c.scale))
            << c.name;
    }
    const double w = 5.0;
    // A null penalty tree contributes nothing.
    EXPECT_EQ(0.0, err.CalcPenalty(1, &w, nullptr, 1.0));

    // Left to right: (0.1*0.1)*2.25 / (0.1*2.25 + 1) = 0.018367346938775515;
    // 0.1*(0.1*2.25) would round to 0.018367346938775512.
    const TKQstructure elimination = Penalty("QUADPENALTY", {{"EPSILON1", "0.1"}, {"BETA", "0.1"}});
    const double w15 = 1.5;
    // Exact bits: the expected value holds only if 0.1 * 0.1 is formed first and then multiplied
    // by w^2.
    EXPECT_EQ(0.018367346938775515, err.CalcPenalty(1, &w15, &elimination, 1.0));
}

TEST(TErrorObj, MalformedCoefficientThrowsAndLeavesTheMeasure) {
    TErrorRMSObj err(1);
    const double t = 1.0, y = 0.0;
    err.AddPattern(&t, &y);  // sum 1
    TKQstructure bad = Penalty("QUADPENALTY", {{"EPSILON2", "0.1"}, {"BETA", "abc"}});
    const double w = 1.0;
    // BETA "abc" cannot be parsed, so AddPenalty throws TKQstructure::Error.
    EXPECT_THROW(err.AddPenalty(1, &w, &bad), TKQstructure::Error);
    // The sum is still 1: even the well-formed EPSILON2 part was not added before the throw.
    EXPECT_EQ(1.0, err.GetError());
}

TEST(TErrorObjDeathTest, UnknownPenaltyKindIsAnInternalError) {
    TErrorRMSObj err(1);
    TKQstructure unknown("DECAY");
    const double w = 1.0;
    // A head that names no penalty kind, not even "none", trips an assertion inside CalcPenalty.
    EXPECT_DEATH(err.CalcPenalty(1, &w, &unknown, 1.0), "Assertion failed: false");
}

// Weight decay as a number is the penalty a tree gives with the number
// written in every digit it needs ("%.17g"): the same double comes back, so
// a run that takes the number directly trains with the same bits.
TEST(TErrorObj, WeightDecayEqualsItsTreeWrittenWithEveryDigit) {
    // Magnitudes from the least subnormal to the largest finite double, all of which "%.17g" must
    // carry through text unchanged.
    const double decays[] = {0.01,
                             0.1,
                             1.0 / 3.0,
                             2.5e-7,
                             123456.789,
                             1e-300,
                             4.9406564584124654e-324,  // the least subnormal
                             2.2250738585072014e-308,
                             1.7976931348623157e308,
                             0.30000000000000004};
    for (double decay : decays) {
        char text[32];
        // 17 significant digits are enough for any double to read back as the same value.
        std::snprintf(text, sizeof text, "%.17g", decay);
        auto tree = std::make_unique<TKQstructure>("QUADPENALTY");
        tree->SetString("EPSILON2", text);
        // The tree path and the number path must agree in every field, not just in the penalty
        // they produce.
        const TWeightPenalty read = ReadWeightPenalty(tree.get());
        const TWeightPenalty direct = WeightDecayPenalty(decay);
        EXPECT_EQ(read.kind, direct.kind) << text;
        EXPECT_EQ(read.epsilon1, direct.epsilon1) << text;
        EXPECT_EQ(read.epsilon2, direct.epsilon2) << text;
        EXPECT_EQ(read.beta, direct.beta) << text;
    }
    // A decay of zero, whether +0 or -0, gives no penalty at all rather than a quadratic one with
    // zero coefficients.
    EXPECT_EQ(WeightDecayPenalty(0.0).kind, TWeightPenalty::Kind::kNone);
    EXPECT_EQ(WeightDecayPenalty(-0.0).kind, TWeightPenalty::Kind::kNone);
}

// A weighted row: each output's term (the softmax row's E as a whole) times
// the weight, added in its place; weight 1 adds exactly what AddPattern adds.
TEST(TErrorObj, WeightedRowsMultiplyEveryTermInItsPlace) {
    // a holds the softmax row's activations, which the categorical measure uses in place of y.
    const double t[] = {1.0, 0.0}, y[] = {0.7, 0.2}, a[] = {0.3, -1.1};
    const double w = 2.7;
    TErrorRMSObj rms(2);
    rms.AddWeightedPattern(t, y, w);
    // (1-0.7)^2 * 2.7 + (0-0.2)^2 * 2.7, each product added to the sum.
    EXPECT_EQ(rms.GetSum(),
              (0.0 + ((1.0 - 0.7) * (1.0 - 0.7)) * w) + ((0.0 - 0.2) * (0.0 - 0.2)) * w);
    TErrorCrossEntropyObj ce(2);
    ce.AddWeightedPattern(t, y, w);
    // The same formula the measure applies, written out; the (1 - t) factor makes the first term's
    // second part zero.
    const double term0 = -1.0 * std::log(0.7) - (1.0 - 1.0) * std::log(1.0 - 0.7);
    const double term1 = -0.0 * std::log(0.2) - (1.0 - 0.0) * std::log(1.0 - 0.2);
    EXPECT_EQ(ce.GetSum(), (0.0 + term0 * w) + term1 * w);
    const double certain[] = {1.0}, wrong[] = {0.0};
    TErrorCrossEntropyObj miss(1);
    // Target 0 with output exactly 1 gives the fixed 1000000, halved by the weight.
    miss.AddWeightedPattern(wrong, certain, 0.5);
    EXPECT_EQ(miss.GetSum(), 500000.0);  // the fixed term, weighted too
    TErrorCategoricalCrossEntropyObj categorical(2);
    categorical.AddWeightedSoftmaxPattern(t, y, a, w);
    EXPECT_EQ(categorical.GetSum(), 0.0 + categorical.RowError(t, a) * w);
    // The categorical measure, like plain cross-entropy, reports its sum unaveraged.
    EXPECT_EQ(categorical.GetError(), categorical.GetSum());

    // Weight 1 is no weight, bit for bit; weight 0 adds a zero.
    for (int mode : {kMeanSquaredError, kCrossEntropy}) {
        // NewErrorMeasure builds the measure for a mode, so both modes go through the same base
        // interface.
        auto plain = NewErrorMeasure(mode, 2), one = NewErrorMeasure(mode, 2);
        auto none = NewErrorMeasure(mode, 2);
        const double rows[][2] = {{0.31, 0.62}, {0.77, 0.05}, {0.5, 0.999}};
        for (const auto& row : rows) {
            plain->AddPattern(t, row);
            one->AddWeightedPattern(t, row, 1.0);
            // Every output in the rows is below 1 and above 0, so each term is finite and weight 0
            // adds an exact zero.
            none->AddWeightedPattern(t, row, 0.0);
        }
        EXPECT_EQ(plain->GetSum(), one->GetSum()) << mode;
        EXPECT_EQ(plain->GetError(), one->GetError()) << mode;
        EXPECT_EQ(none->GetSum(), 0.0) << mode;
    }
}
