#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "NeuralNets/TErrorObj.h"
#include "NeuralNets/Training/TBFGSModule.h"
#include "NeuralNets/Training/TrainTestTools.h"

namespace {

// A bias neuron and one input feed one sigmoid output: the weight vector is
// (bias weight, input weight), the bias weight first since it leaves layer
// 0. One row, input 2, target 1.
class PenaltyRangeTest : public ::testing::Test {
protected:
    PenaltyRangeTest() {
        BuildNetwork(net,
                     {{"Simple", 1, ActBias}, {"Input", 1, ActLinear}, {"Simple", 1, ActSigmoid}},
                     {{0, 2}, {1, 2}});
        module = std::make_unique<TBFGSModule>(&net);
    }

    double Evaluate(const TWeightPenalty& penalty, const std::vector<double>& x,
                    std::vector<double>* gradient) {
        TTrainingOptions options;
        options.errorFunction = ErrorFunction::kCrossEntropy;
        options.penalty = penalty;
        gradient->assign(2, 0.0);
        return module->MakeObjective(data.get(), options)->Evaluate(x.data(), gradient->data());
    }

    TBasicNetwork net{3};
    std::unique_ptr<Data> data = MakeData(1, 1, {{2.0}}, {{1.0}});
    std::unique_ptr<TBFGSModule> module;
};

// Weight decay 0.5 from the second weight on adds 0.5 * w^2 = 0.5 * 9 = 4.5
// to the value and 2 * 0.5 * w = 3 to the second component of the gradient;
// the bias weight is neither penalised nor given a term.
TEST_F(PenaltyRangeTest, WeightsBeforeTheFirstPenalisedOneCarryNoPenalty) {
    const std::vector<double> x = {-4.0, 3.0};
    std::vector<double> plain;
    std::vector<double> penalised;
    const double without = Evaluate(TWeightPenalty(), x, &plain);
    TWeightPenalty penalty = WeightDecayPenalty(0.5);
    penalty.firstPenalized = 1;
    EXPECT_EQ(without + 4.5, Evaluate(penalty, x, &penalised));
    EXPECT_EQ(plain[0], penalised[0]);
    EXPECT_EQ(plain[1] + 3.0, penalised[1]);
    // From the first weight on (the default) the bias counts too: 0.5 * 16.
    penalty.firstPenalized = 0;
    EXPECT_EQ(without + 4.5 + 8.0, Evaluate(penalty, x, &penalised));
    EXPECT_EQ(plain[0] - 4.0, penalised[0]);

    TErrorCrossEntropyObj measure(1);
    penalty.firstPenalized = 1;
    EXPECT_EQ(4.5, measure.CalcPenalty(2, x.data(), penalty, 1.0));
    penalty.firstPenalized = 2;  // none left
    EXPECT_EQ(0.0, measure.CalcPenalty(2, x.data(), penalty, 1.0));
}

// The progress lines go where SetProgress says, and nowhere with null;
// standard output stays empty either way.
TEST_F(PenaltyRangeTest, ProgressLinesGoWhereTheModuleIsTold) {
    TTrainingOptions options;
    options.errorFunction = ErrorFunction::kCrossEntropy;
    for (bool silent : {false, true}) {
        SetWeightVector(net, {0.0, 0.0});
        std::ostringstream lines;
        module->SetProgress(silent ? nullptr : &lines);
        CaptureCout out;
        int iterations = 2;
        module->Train(data.get(), options, &iterations);
        EXPECT_EQ("", out.Text());
        const std::string text = lines.str();
        EXPECT_EQ(silent ? "" : "Iteration 1:  Error = ", text.substr(0, silent ? 0 : 22));
        EXPECT_EQ(silent ? 0 : 2, std::count(text.begin(), text.end(), '\n'));
    }
}

}  // namespace
