// The objective's gradient against central differences of the value it
// returns (the sound arithmetic), for both error functions (the cross-entropy
// also of a softmax output layer), both penalty kinds and row weights, on
// relu layers and on networks with
// skip connections, absent weights and frozen weights that leave hidden
// neurons; and the legacy arithmetic's gradient against
// what it is the gradient of: one half of the summed squared differences
// (or the cross-entropy sum) plus the weight penalty.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "KQmessage/TKQstructure.h"
#include "NeuralNets/Library/ParameterTree.h"
#include "NeuralNets/NetTestTools.h"
#include "NeuralNets/Support/TRandom.h"
#include "NeuralNets/TConnectedNetwork.h"
#include "NeuralNets/TestNetworks.h"
#include "NeuralNets/Training/TBFGSModule.h"
#include "NeuralNets/Training/TrainTestTools.h"

namespace {

struct GradientCase {
    std::string name;
    std::function<std::unique_ptr<TBasicNetwork>()> build;
    bool crossEntropy;
    const char* penalty;  // null, "QUADPENALTY" or "LWF"
    bool legacy;
    bool weighted = false;  // rows of weights 0.5, 0, 2.25, 1, 3.7
};

// What the legacy gradient is the gradient of, at the network's current
// weights: one half of the summed squared differences, or the cross-entropy
// sum (for a softmax output layer -sum of t log y), plus the penalty.
double LegacyReference(TBasicNetwork& net, Data& data, bool crossEntropy,
                       const TKQstructure* penalty) {
    const int inputs = net.GetLayer(net.GetInLayer())->GetNumNeurons();
    const int outputs = net.GetLayer(net.GetOutLayer())->GetNumNeurons();
    std::vector<double> in(static_cast<size_t>(inputs)), target(static_cast<size_t>(outputs));
    std::vector<double> out(static_cast<size_t>(outputs));
    const bool softmax = SoftmaxOutputLayer(&net) != nullptr;
    double total = 0.0;
    for (int row = 0; row < data.GetNumRows(); ++row) {
        data.GetInputRow(row, in.data());
        data.GetOutputRow(row, target.data());
        net.Recall(in.data(), out.data());
        for (int k = 0; k < outputs; ++k) {
            const double t = target[static_cast<size_t>(k)], y = out[static_cast<size_t>(k)];
            if (softmax) {
                total += -t * std::log(y);
            } else {
                total += crossEntropy ? -t * std::log(y) - (1 - t) * std::log(1 - y)
                                      : 0.5 * (t - y) * (t - y);
            }
        }
    }
    const std::vector<double> w = WeightVector(net, 0);
    return total +
           TErrorRMSObj(outputs).CalcPenalty(static_cast<int>(w.size()), w.data(), penalty, 1.0);
}

TEST(GradientCheck, GradientMatchesCentralDifferences) {
    auto linearSkip = [] { return SkipNetwork(ActLinear); };
    auto sigmoidSkip = [] { return SkipNetwork(ActSigmoid); };
    const GradientCase setups[] = {
        {"skip, absent and frozen weights", linearSkip, false, nullptr, false},
        {"skip, quadratic penalty", linearSkip, false, "QUADPENALTY", false},
        {"skip, LWF penalty", linearSkip, false, "LWF", false},
        {"skip, cross-entropy", sigmoidSkip, true, nullptr, false},
        {"skip, cross-entropy, LWF penalty", sigmoidSkip, true, "LWF", false},
        {"frozen top", FrozenTopNetwork, false, nullptr, false},
        {"frozen top, cross-entropy", FrozenTopNetwork, true, nullptr, false},
        {"gain layers", GainNetwork, false, nullptr, false},
        {"fully connected, cross-entropy", ConnectedNetwork, true, nullptr, false},
        {"fully connected, cross-entropy, quadratic penalty", ConnectedNetwork, true, "QUADPENALTY",
         false},
        {"legacy: fully connected, mean squared error", ConnectedNetwork, false, nullptr, true},
        {"legacy: gain layers, quadratic penalty", GainNetwork, false, "QUADPENALTY", true},
        {"legacy: fully connected, cross-entropy, quadratic penalty", ConnectedNetwork, true,
         "QUADPENALTY", true},
        // The categorical cross-entropy; the targets do not add up to 1, so
        // the output errors y * T - t are checked for any T.
        {"softmax MLP", SoftmaxMLP, true, nullptr, false},
        {"softmax, skip, absent and frozen weights", SoftmaxSkipNetwork, true, nullptr, false},
        {"softmax, skip, quadratic penalty", SoftmaxSkipNetwork, true, "QUADPENALTY", false},
        {"legacy: softmax MLP, quadratic penalty", SoftmaxMLP, true, "QUADPENALTY", true},
        {"relu layers", [] { return ReluNetwork(ActLinear); }, false, nullptr, false},
        {"relu layers, cross-entropy", [] { return ReluNetwork(ActSigmoid); }, true, nullptr,
         false},
        // Row weights: the weighted value's derivative, the penalty unscaled.
        {"skip, row weights", linearSkip, false, nullptr, false, true},
        {"skip, row weights, quadratic penalty", linearSkip, false, "QUADPENALTY", false, true},
        {"skip, cross-entropy, row weights", sigmoidSkip, true, nullptr, false, true},
        {"softmax, skip, row weights", SoftmaxSkipNetwork, true, nullptr, false, true},
        {"relu layers, row weights", [] { return ReluNetwork(ActLinear); }, false, nullptr, false,
         true},
    };
    for (const GradientCase& setup : setups) {
        SCOPED_TRACE(setup.name);
        SetRandomState(11);
        std::unique_ptr<TBasicNetwork> net = setup.build();
        const int inputs = net->GetLayer(net->GetInLayer())->GetNumNeurons();
        const int outputs = net->GetLayer(net->GetOutLayer())->GetNumNeurons();
        Data data(5, inputs, outputs, false);
        data.RewindCursor();
        for (int row = 0; row < 5; ++row) {
            std::vector<double> in, target;
            for (int i = 0; i < inputs; ++i) in.push_back(KRandomDraw(-1.0, 1.0));
            for (int k = 0; k < outputs; ++k) {
                target.push_back(setup.crossEntropy ? KRandomDraw(0.05, 0.95)
                                                    : KRandomDraw(-1.0, 1.0));
            }
            data.AppendRow(in.data(), target.data(), nullptr);
        }
        TKQstructure params("Params");
        params.SetString("ErrorFunction", setup.crossEntropy ? "CrossEntropy" : "MeanSquaredError");
        if (setup.legacy) params.SetString("Compatibility", "Legacy");
        TKQstructure* penalty = nullptr;
        if (setup.penalty != nullptr) {
            penalty = new TKQstructure(setup.penalty);
            penalty->SetString("EPSILON1", "0.03");
            penalty->SetString("EPSILON2", "0.002");
            penalty->SetString("BETA", "2.5");
            penalty->SetString("LEARNINGRATE", "0.2");
            penalty->SetString("FORGETTINGRATE", "0.05");
            params.AddValue("WEIGHTPENALTY", penalty);
        }

        const TRowWeights weights =
            RowWeightsOf({0.5, 0.0, 2.25, 1.0, 3.7}, SummationOrder::kSequential);
        TBFGSModule module(net.get());
        auto objective = module.MakeObjective(&data, ReadTrainingOptions(&params), true,
                                              setup.weighted ? &weights : nullptr);
        std::vector<double> x = WeightVector(*net, 0);
        ASSERT_EQ(static_cast<int>(x.size()), objective->GetNumParams());
        std::vector<double> gradient(x.size());
        objective->Evaluate(x.data(), gradient.data());

        // The value whose derivative the gradient is, at probe.
        auto value = [&](const std::vector<double>& probe) {
            if (!setup.legacy) return objective->Evaluate(probe.data(), nullptr);
            net->SetWeights(probe.data(), 0);
            return LegacyReference(*net, data, setup.crossEntropy, penalty);
        };
        const double h = 1e-5;
        int nonZero = 0;
        for (size_t i = 0; i < x.size(); ++i) {
            std::vector<double> probe = x;
            probe[i] = x[i] + h;
            const double up = value(probe);
            probe[i] = x[i] - h;
            const double down = value(probe);
            const double difference = (up - down) / (2 * h);
            EXPECT_NEAR(difference, gradient[i], 1e-8 * std::max(1.0, std::fabs(difference)))
                << "weight " << i;
            if (std::fabs(gradient[i]) > 1e-6) ++nonZero;
        }
        // Every trainable weight of these networks has an influence, but
        // for those into relu neurons that no row makes active, whose
        // gradient is 0 exactly as their central difference.
        if (setup.name.find("relu") == std::string::npos) {
            EXPECT_EQ(nonZero, static_cast<int>(x.size()));
        } else {
            EXPECT_GT(nonZero, static_cast<int>(x.size()) / 2);
        }
    }
}

}  // namespace
