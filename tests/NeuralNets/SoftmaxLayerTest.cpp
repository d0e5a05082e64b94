// The softmax output layer: its outputs, the categorical cross-entropy of a
// row and the output errors back-propagation starts from, against values
// worked out by hand, on the per-row path. (The blocked evaluator is held to
// the per-row path's bits in BlockedEvaluatorTest, the gradient to central
// differences in GradientCheckTest.)

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "NeuralNets/TBasicNetwork.h"
#include "NeuralNets/TErrorObj.h"
#include "NeuralNets/Training/TTrainModule.h"

namespace {

// 3 inputs fed one to one into a softmax layer of 3: the softmax's net
// inputs are the inputs.
std::unique_ptr<TBasicNetwork> IdentitySoftmax() {
    auto net = std::make_unique<TBasicNetwork>(2);
    net->SetLayer(0, new TSimpleInputLayer(net.get(), 0, 3));
    net->SetLayer(1, new TSoftmaxLayer(net.get(), 1, 3));
    net->SetInLayer(0);
    net->SetOutLayer(1);
    net->Connect(0, 1);
    for (int k = 0; k < 3; ++k) *net->GetConnections(0, 1)->GetWeight(k, k) = 1.0;
    return net;
}

void ExpectNear(const std::vector<double>& expected, const double* actual) {
    for (size_t k = 0; k < expected.size(); ++k) {
        EXPECT_NEAR(expected[k], actual[k], 1e-15 * std::max(1.0, std::fabs(expected[k])))
            << "neuron " << k;
    }
}

TEST(SoftmaxLayer, OutputsErrorAndDerivativeAgainstHandComputedValues) {
    // a = (1, 2, 3): m = 3, s = e^-2 + e^-1 + 1 = 1.5032147244080551,
    // log(s) = 0.4076059644443804, y = (e^-2, e^-1, 1) / s.
    const std::vector<double> y123 = {0.09003057317038046, 0.24472847105479764, 0.6652409557748218};
    struct Case {
        const char* name;
        std::vector<double> a;      // net inputs
        std::vector<double> t;      // targets
        std::vector<double> y;      // outputs
        double error;               // E = sum of t(k) * (log(s) - (a(k) - m))
        std::vector<double> delta;  // y(k) * T - t(k)
    } cases[] = {
        // E = log(s) - (2 - 3); T = 1: delta = y - t.
        {"one-hot",
         {1, 2, 3},
         {0, 1, 0},
         y123,
         1.4076059644443804,
         {y123[0], y123[1] - 1, y123[2]}},
        // a - m is the same as above to the last bit: no overflow, same
        // outputs, where exp(1003) alone would be infinite.
        {"large net inputs",
         {1001, 1002, 1003},
         {0, 1, 0},
         y123,
         1.4076059644443804,
         {y123[0], y123[1] - 1, y123[2]}},
        // T = 0.6: E = 0.2 (log s + 2) + 0.3 (log s + 1) + 0.1 log s
        //           = 0.6 log s + 0.7; delta = 0.6 y - t.
        {"targets not adding up to 1",
         {1, 2, 3},
         {0.2, 0.3, 0.1},
         y123,
         0.9445635786666283,
         {-0.14598165609777175, -0.1531629173671214, 0.2991445734648931}},
        // m = 1000; exp(-1000) and exp(-2000) underflow to 0, s = 1: y(0) is
        // 0, but E = log(1) - (-1000 - 1000) = 2000 stays finite.
        {"an output that underflows", {-1000, 0, 1000}, {1, 0, 0}, {0, 0, 1}, 2000, {-1, 0, 1}},
        // Ties: m = 5 (the first), s = 2 + e^-4; E = log(s) - (1 - 5).
        {"equal net inputs",
         {5, 5, 1},
         {0, 0, 1},
         {0.4954626425778431, 0.4954626425778431, 0.009074714844313747},
         4.702263321439095,
         {0.4954626425778431, 0.4954626425778431, 0.009074714844313747 - 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto net = IdentitySoftmax();
        std::vector<double> y(3);
        net->Recall(c.a.data(), y.data());
        ExpectNear(c.y, y.data());
        EXPECT_NEAR(1.0, y[0] + y[1] + y[2], 1e-15);
        const auto* softmax = SoftmaxOutputLayer(net.get());
        ASSERT_NE(softmax, nullptr);
        EXPECT_EQ(c.a, std::vector<double>(softmax->GetNetInputs(), softmax->GetNetInputs() + 3));

        // The row through back-propagation's forward step: the measure gets
        // E, gradientNet's output layer the derivative.
        TTrainModule module(net.get());
        TErrorCategoricalCrossEntropyObj err(3);
        module.CalcOutputErrors(c.a.data(), c.t.data(), &err);
        EXPECT_NEAR(c.error, err.GetError(), 1e-15 * c.error);
        ExpectNear(c.delta, module.GetGradientNet()->GetLayer(1)->GetValues());
        EXPECT_STREQ("Softmax", module.GetGradientNet()->GetLayer(1)->GetLayerType());
    }
}

TEST(SoftmaxLayer, MeasureAddsRowErrorsAndPenalty) {
    // Two rows of a = (1, 2, 3): E = 1.4076059644443804 (t = (0, 1, 0)) and
    // log(s) + 2 = 2.4076059644443804 (t = (1, 0, 0)); weight decay 0.5 on the
    // weight 2 adds 0.5 * 4 = 2.
    const double a[] = {1, 2, 3};
    const double first[] = {0, 1, 0};
    const double second[] = {1, 0, 0};
    const double y[] = {0, 0, 0};  // not read by this measure
    TErrorCategoricalCrossEntropyObj err(3);
    EXPECT_NEAR(1.4076059644443804, err.RowError(first, a), 1e-15);
    err.AddSoftmaxPattern(first, y, a);
    err.AddSoftmaxPattern(second, y, a);
    EXPECT_NEAR(3.8152119288887608, err.GetError(), 4e-15);
    TWeightPenalty decay;
    decay.kind = TWeightPenalty::Kind::kQuadratic;
    decay.epsilon2 = 0.5;
    const double w = 2.0;
    err.AddPenalty(1, &w, decay);
    EXPECT_NEAR(5.8152119288887608, err.GetError(), 4e-15);
    err.Reset();
    EXPECT_EQ(0.0, err.GetError());
    // Measures of the outputs alone read the outputs of a softmax row:
    // sqrt((0.25 + 0.25 + 0.25) / 3 / 1) = 0.5.
    TErrorRMSObj rms(3);
    const double target[] = {0, 1, 0};
    const double output[] = {0.5, 0.5, 0.5};
    rms.AddSoftmaxPattern(target, output, a);
    EXPECT_EQ(0.5, rms.GetError());
}

}  // namespace
