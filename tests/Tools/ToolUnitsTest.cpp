#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "DataObject/Data.h"
#include "FileHandler/NetworkFile.h"
#include "NeuralNets/Support/TRandom.h"
#include "NeuralNets/TMLPNetwork.h"
#include "ProgramSupport/ProgramErrorOf.h"
#include "Tools/Common/CommandLine.h"
#include "Tools/Create/NetworkBuilder.h"
#include "Tools/Eval/Evaluation.h"
#include "Tools/Plot/ProgressChart.h"

namespace {

// A data set of rows of inputs and outputs.
std::unique_ptr<Data> MakeData(const std::vector<std::vector<double>>& inputs,
                               const std::vector<std::vector<double>>& outputs) {
    const int in = static_cast<int>(inputs.front().size());
    const int out = outputs.empty() ? 0 : static_cast<int>(outputs.front().size());
    auto data = std::make_unique<Data>(static_cast<int>(inputs.size()), in, out, false);
    for (size_t r = 0; r < inputs.size(); ++r) {
        data->AppendRow(inputs[r].data(), out > 0 ? outputs[r].data() : nullptr, nullptr);
    }
    return data;
}

bool Connected(TBasicNetwork& network, int from, int to) {
    return network.GetConnections(from, to)->IsConnected();
}

double Output(TBasicNetwork& network, std::vector<double> input) {
    double out = 0.0;
    network.Recall(input.data(), &out);
    return out;
}

}  // namespace

TEST(NetworkBuilder, PlainNetworkLayersAndBlocks) {
    NetworkShape shape;
    shape.sizes = {3, 4, 2};
    shape.hidden = ActTanh;
    shape.output = ActLinear;
    std::unique_ptr<TMLPNetwork> network = BuildNetwork(shape);
    ASSERT_EQ(network->GetNumLayers(), 4);
    EXPECT_EQ(network->GetInLayer(), 1);
    EXPECT_EQ(network->GetOutLayer(), 3);
    EXPECT_TRUE(network->HasBias());
    EXPECT_EQ(network->GetLayer(0)->GetActFunction(), ActBias);
    EXPECT_EQ(network->GetLayer(2)->GetActFunction(), ActTanh);
    EXPECT_EQ(network->GetLayer(3)->GetActFunction(), ActLinear);
    // 3x4 + 4x2 + 4 + 2 bias weights.
    EXPECT_EQ(network->GetNumWeights(0), 26);
    EXPECT_TRUE(Connected(*network, 1, 2) && Connected(*network, 2, 3));
    EXPECT_TRUE(Connected(*network, 0, 2) && Connected(*network, 0, 3));
    EXPECT_FALSE(Connected(*network, 1, 3));

    shape.bias = false;
    shape.skip = true;
    network = BuildNetwork(shape);
    EXPECT_EQ(network->GetLayer(0)->GetNumNeurons(), 0);
    EXPECT_FALSE(Connected(*network, 0, 2));
    EXPECT_TRUE(Connected(*network, 1, 3));
    EXPECT_EQ(network->GetNumWeights(0), 12 + 8 + 6);

    // A softmax output layer of linear neurons, connected as any output layer.
    shape.softmax = true;
    network = BuildNetwork(shape);
    EXPECT_NE(SoftmaxOutputLayer(network.get()), nullptr);
    EXPECT_EQ(network->GetLayer(3)->GetActFunction(), ActLinear);
    EXPECT_EQ(network->GetNumWeights(0), 12 + 8 + 6);
}

TEST(NetworkBuilder, ScaledLayerStandardisesWithFrozenWeights) {
    // Column 0: 1, 3, 5 (mean 3, sd sqrt(8/3)); column 1: constant 7 (sd 0 -> 1).
    std::unique_ptr<Data> data = MakeData({{1, 7}, {3, 7}, {5, 7}}, {});
    InputScaling scaling = MeasureInputs(*data, "train.dat");
    EXPECT_EQ(scaling.mean, (std::vector<double>{3.0, 7.0}));
    EXPECT_EQ(scaling.sd, (std::vector<double>{std::sqrt(8.0 / 3.0), 1.0}));

    NetworkShape shape;
    shape.sizes = {2, 3, 1};
    shape.output = ActLinear;
    shape.skip = true;
    shape.scaling = &scaling;
    std::unique_ptr<TMLPNetwork> network = BuildNetwork(shape);
    ASSERT_EQ(network->GetNumLayers(), 5);
    EXPECT_EQ(network->GetOutLayer(), 4);
    EXPECT_EQ(network->GetLayer(2)->GetActFunction(), ActLinear);
    // The scaled layer, not the input layer, feeds the hidden and the output
    // layer; the trainable weights are those above it.
    EXPECT_FALSE(Connected(*network, 1, 3));
    EXPECT_TRUE(Connected(*network, 2, 3));
    EXPECT_TRUE(Connected(*network, 2, 4));
    EXPECT_FALSE(Connected(*network, 1, 4));
    EXPECT_EQ(network->GetNumWeights(0), 2 * 3 + 3 * 1 + 3 + 1 + 2 * 1);
    // Existing weights: those plus the diagonal and the two bias weights.
    EXPECT_EQ(network->GetNumWeights(FMaskExists), 15 + 2 + 2);
    TBasicConnections* scale = network->GetConnections(1, 2);
    EXPECT_FALSE(scale->Exists(0, 1));
    EXPECT_FALSE(scale->IsTrainable(0, 0));
    EXPECT_EQ(*scale->GetWeight(0, 0), 1.0 / std::sqrt(8.0 / 3.0));
    EXPECT_EQ(*network->GetConnections(0, 2)->GetWeight(0, 0), -3.0 / std::sqrt(8.0 / 3.0));
    EXPECT_EQ(*network->GetConnections(0, 2)->GetWeight(0, 1), -7.0);

    // The scaled layer holds (x - mean) / sd: a weight 1 from scaled input
    // 0 to the output alone shows it.
    network->Randomize(0.0, 0.0);
    *network->GetConnections(2, 4)->GetWeight(0, 0) = 1.0;
    EXPECT_NEAR(Output(*network, {5, 7}), 2.0 / std::sqrt(8.0 / 3.0), 1e-15);
    EXPECT_NEAR(Output(*network, {3, 9}), 0.0, 1e-15);

    // Randomising draws the trainable weights only.
    InitializeWeights(network.get(), 0.5);
    EXPECT_EQ(*scale->GetWeight(0, 0), 1.0 / std::sqrt(8.0 / 3.0));
    EXPECT_FALSE(scale->Exists(1, 0));
}

TEST(NetworkBuilder, DefaultInitialRangeFollowsTheFanIn) {
    EXPECT_EQ(DefaultInitRange(3), 1.0);
    EXPECT_EQ(DefaultInitRange(12), 0.5);

    NetworkShape shape;
    shape.sizes = {11, 2, 1};  // fan-in 12 into the hidden layer, 3 into the output
    std::unique_ptr<TMLPNetwork> network = BuildNetwork(shape);
    SetRandomState(3);
    InitializeWeights(network.get(), 0.0);
    double hidden = 0.0;
    for (int f = 0; f < 11; ++f) {
        for (int t = 0; t < 2; ++t) {
            hidden = std::max(hidden, std::fabs(*network->GetConnections(1, 2)->GetWeight(f, t)));
        }
    }
    EXPECT_LT(hidden, 0.5);
    EXPECT_GT(hidden, 0.3);
    // The same state gives the same weights.
    std::vector<double> first(static_cast<size_t>(network->GetNumWeights(0)));
    network->GetWeights(first.data(), 0);
    SetRandomState(3);
    InitializeWeights(network.get(), 0.0);
    std::vector<double> second(first.size());
    network->GetWeights(second.data(), 0);
    EXPECT_EQ(first, second);
}

// Weights into relu neurons: sqrt(6 / (fan-in + neurons)); the output layer
// above them keeps the default range.
TEST(NetworkBuilder, ReluLayersStartInTheirOwnRange) {
    EXPECT_EQ(ReluInitRange(10, 14), 0.5);  // sqrt(6 / 24)
    EXPECT_EQ(ReluInitRange(4, 2), 1.0);
    NetworkShape shape;
    shape.sizes = {19, 5, 1};  // 20 weights into each of 5 relu neurons: r = sqrt(6/25)
    shape.hidden = ActRelu;
    std::unique_ptr<TMLPNetwork> network = BuildNetwork(shape);
    EXPECT_EQ(network->GetLayer(2)->GetActFunction(), ActRelu);
    SetRandomState(5);
    InitializeWeights(network.get(), 0.0);
    double hidden = 0.0, output = 0.0;
    for (int f = 0; f < 19; ++f) {
        for (int t = 0; t < 5; ++t) {
            hidden = std::max(hidden, std::fabs(*network->GetConnections(1, 2)->GetWeight(f, t)));
        }
    }
    for (int f = 0; f < 5; ++f) {
        output = std::max(output, std::fabs(*network->GetConnections(2, 3)->GetWeight(f, 0)));
    }
    EXPECT_LE(hidden, std::sqrt(6.0 / 25.0));
    EXPECT_GT(hidden, 0.4);                   // beyond sqrt(3/20), the range of other neurons
    EXPECT_LE(output, std::sqrt(3.0 / 6.0));  // fan-in 6 into the sigmoid output
}

TEST(NetworkBuilder, MeasureInputsRejectsWhatCannotBeScaled) {
    EXPECT_EQ(ProgramErrorOf([] {
                  MeasureInputs(*MakeData({{1, 2}, {3, NAN}}, {}), "t.dat");
              }),
              "t.dat: data row 1, input column 1 (both counted from 0) is not finite");
    EXPECT_EQ(ProgramErrorOf([] {
                  MeasureInputs(*MakeData({{1e308}, {-1e308}}, {}), "t.dat");
              }),
              "t.dat: input column 0 spreads too wide to be scaled");
    EXPECT_EQ(ProgramErrorOf([] {
                  MeasureInputs(*MakeData({{1e308}, {1e308}}, {}), "t.dat");
              }),
              "t.dat: input column 0 cannot be scaled within the range of numbers");
}

// A 2-input, 2-output linear network without bias whose outputs are its
// inputs: the outputs of each row are known exactly.
class IdentityEvaluation : public testing::Test {
protected:
    void SetUp() override {
        NetworkShape shape;
        shape.sizes = {2, 2};
        shape.output = ActLinear;
        shape.bias = false;
        network = BuildNetwork(shape);
        *network->GetConnections(1, 2)->GetWeight(0, 0) = 1.0;
        *network->GetConnections(1, 2)->GetWeight(1, 1) = 1.0;
    }
    std::unique_ptr<TMLPNetwork> network;
};

TEST_F(IdentityEvaluation, OneHotTargetsGiveAccuracyConfusionAndPredictions) {
    // Rows 0 and 1 are class 0; row 1 and row 2 are predicted as class 1.
    std::unique_ptr<Data> data =
        MakeData({{0.9, 0.1}, {0.25, 0.75}, {0.5, 0.5}}, {{1, 0}, {1, 0}, {0, 1}});
    ASSERT_EQ(CheckNetworkFitsData(network.get(), data.get()), "");
    std::ostringstream predictions;
    Evaluation evaluation = Evaluate(network.get(), data.get(), {"cat", "dog, big"}, &predictions);
    EXPECT_EQ(evaluation.rows, 3);
    EXPECT_TRUE(evaluation.oneHot);
    EXPECT_TRUE(evaluation.targetsInUnitRange);
    EXPECT_EQ(evaluation.correct, 1);  // equal outputs of row 2 predict the first class
    EXPECT_EQ(evaluation.confusion, (std::vector<std::vector<int>>{{1, 1}, {1, 0}}));
    // Squared differences: 0.01 + 0.01, 0.5625 + 0.5625, 0.25 + 0.25 = 1.645;
    // sqrt(1.645 / 2 / 3).
    EXPECT_DOUBLE_EQ(evaluation.rmsError, std::sqrt(1.645 / 6));
    EXPECT_DOUBLE_EQ(evaluation.crossEntropy,
                     -2 * std::log(0.9) - std::log(0.25) - std::log(0.25) - 2 * std::log(0.5));
    EXPECT_EQ(predictions.str(),
              "cat,\"dog, big\",predicted\n"
              "0.9,0.1,cat\n"
              "0.25,0.75,\"dog, big\"\n"
              "0.5,0.5,cat\n");
    EXPECT_EQ(FormatEvaluation(evaluation),
              "rows            3\n"
              "RMS error       0.523609\n"
              "cross-entropy   4.3696\n"
              "accuracy        33.33 %  (1 of 3 rows)\n"
              "\n"
              "confusion matrix (a row for each true class, a column for each predicted class)\n"
              "               cat  dog, big\n"
              "cat              1         1\n"
              "dog, big         1         0\n");
}

TEST_F(IdentityEvaluation, OtherTargetsGiveTheErrorsOnly) {
    // Targets outside [0, 1]: no cross-entropy; not one-hot: no accuracy.
    std::unique_ptr<Data> data = MakeData({{1, 2}}, {{1, 3}});
    std::ostringstream predictions;
    Evaluation evaluation = Evaluate(network.get(), data.get(), {}, &predictions);
    EXPECT_FALSE(evaluation.targetsInUnitRange);
    EXPECT_FALSE(evaluation.oneHot);
    EXPECT_EQ(predictions.str(), "output0,output1\n1,2\n");
    EXPECT_EQ(FormatEvaluation(evaluation), "rows            1\nRMS error       0.707107\n");

    // Targets in [0, 1] but an output of 2: the cross-entropy is not finite.
    data = MakeData({{0.5, 2}}, {{0.5, 1}});
    evaluation = Evaluate(network.get(), data.get(), {}, nullptr);
    EXPECT_NE(FormatEvaluation(evaluation).find("cross-entropy   not finite"), std::string::npos);

    // A network that does not fit is refused with the trainer's reason.
    data = MakeData({{1, 2, 3}}, {{1, 0}});
    EXPECT_NE(CheckNetworkFitsData(network.get(), data.get()).find("a data row delivers 3 inputs"),
              std::string::npos);
}

// Evaluating takes no minimiser: a network whose dense inverse Hessian no
// machine holds (603,310 weights: 2.9 TB) is evaluated all the same.
TEST(Evaluation, NetworkTooLargeForTheDenseMinimiserFits) {
    NetworkShape shape;
    shape.sizes = {2000, 300, 10};
    shape.softmax = true;
    std::unique_ptr<TMLPNetwork> network = BuildNetwork(shape);
    std::vector<double> in(2000, 0.5), out(10, 0.0);
    out[3] = 1.0;
    Data data(1, 2000, 10, false);
    data.RewindCursor();
    data.AppendRow(in.data(), out.data(), nullptr);
    EXPECT_EQ(CheckNetworkFitsData(network.get(), &data), "");
}

TEST(ProgressChart, ReadsProgressLinesOnly) {
    std::istringstream run(
        "Iteration 1:  Error = 12.5\nsomething else\nIteration 2:  Error = 0.0345\n"
        "  Iteration 3: Error=1e-05  \n2 0.0345\n");
    ProgressCurve curve = ReadProgress(run, "p.txt", "p");
    EXPECT_EQ(curve.iterations, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(curve.errors, (std::vector<double>{12.5, 0.0345, 1e-05}));

    struct Case {
        const char* text;
        const char* message;
    } cases[] = {
        {"no progress here\n",
         "p.txt: no progress line (\"Iteration 1:  Error = ...\") in the file"},
        {"Iteration 1:  Error = 3\nIteration 2:  Error = nan\n",
         "p.txt:2: the error \"nan\" is not a finite number"},
        {"Iteration 2:  Error = 3\nIteration 2:  Error = 1\n",
         "p.txt:2: iteration 2 does not follow iteration 2"},
    };
    for (const Case& c : cases) {
        std::istringstream in(c.text);
        EXPECT_EQ(ProgramErrorOf([&] { ReadProgress(in, "p.txt", "p"); }), c.message) << c.text;
    }
}

// The CSV file of KESTRAN's ProgressFile setting: the training curve, and
// the validation curve beside it when its cells are filled; captured
// standard output is read as before.
TEST(ProgressChart, ReadsProgressFilesWithAndWithoutValidation) {
    std::istringstream withValidation(
        "iteration,error,validation_error,seconds\n1,12.5,13,0.010\n2,0.0345,14.25,0.020\n\n"
        "3,1e-05,15,0.031\n");
    std::vector<ProgressCurve> curves = ReadProgressCurves(withValidation, "p.csv", "p");
    ASSERT_EQ(curves.size(), 2u);
    EXPECT_EQ(curves[0].label, "p");
    EXPECT_EQ(curves[0].iterations, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(curves[0].errors, (std::vector<double>{12.5, 0.0345, 1e-05}));
    EXPECT_EQ(curves[1].label, "p (validation)");
    EXPECT_EQ(curves[1].iterations, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(curves[1].errors, (std::vector<double>{13, 14.25, 15}));
    EXPECT_NE(DrawProgressChart(curves, "").find(">p (validation)</text>"), std::string::npos);

    std::istringstream trainingOnly("iteration,error,validation_error,seconds\r\n1,3,,0.5\r\n");
    curves = ReadProgressCurves(trainingOnly, "p.csv", "p");
    ASSERT_EQ(curves.size(), 1u);
    EXPECT_EQ(curves[0].errors, (std::vector<double>{3}));

    std::istringstream output("Iteration 1:  Error = 2\n1 2\n");
    curves = ReadProgressCurves(output, "p.txt", "p");
    ASSERT_EQ(curves.size(), 1u);
    EXPECT_EQ(curves[0].errors, (std::vector<double>{2}));

    const std::string header = "iteration,error,validation_error,seconds\n";
    struct Case {
        std::string text;
        const char* message;
    } cases[] = {
        {header, "p.csv: no iteration after the header line"},
        {header + "1,3,4\n",
         "p.csv:2: expected 4 cells (iteration,error,validation_error,seconds), "
         "found 3"},
        {header + "1,3,4,0.1\nx,3,4,0.2\n", "p.csv:3: the iteration \"x\" is not a whole number"},
        {header + "2,3,4,0.1\n2,3,4,0.2\n", "p.csv:3: iteration 2 does not follow iteration 2"},
        {header + "1,,4,0.1\n", "p.csv:2: the error \"\" is not a finite number"},
        {header + "1,3,nan,0.1\n", "p.csv:2: the validation error \"nan\" is not a finite number"},
    };
    for (const Case& c : cases) {
        std::istringstream in(c.text);
        EXPECT_EQ(ProgramErrorOf([&] { ReadProgressCurves(in, "p.csv", "p"); }), c.message)
            << c.text;
    }
}

TEST(ProgressChart, ScaleTicksAndDrawing) {
    ProgressCurve a{"run <a>", {1, 2, 3}, {5.0, 1.0, 0.5}};
    ProgressCurve b{"b", {1, 2}, {4.0, 0.04}};
    EXPECT_FALSE(NeedsLogScale({a}));    // 10 times: one decade
    EXPECT_TRUE(NeedsLogScale({a, b}));  // 125 times: more than two decades
    EXPECT_FALSE(NeedsLogScale({ProgressCurve{"c", {1, 2}, {0.0, 500.0}}}));

    EXPECT_EQ(NiceTicks(0, 5, 6), (std::vector<double>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(NiceTicks(1, 57, 8), (std::vector<double>{0, 10, 20, 30, 40, 50, 60}));
    EXPECT_EQ(NiceTicks(0.3, 0.3, 4), (std::vector<double>{0, 0.5, 1, 1.5}));

    const std::string linear = DrawProgressChart({a}, "A & B");
    EXPECT_EQ(linear.rfind("<?xml", 0), 0u);
    EXPECT_NE(linear.find(">A &amp; B</text>"), std::string::npos);
    EXPECT_NE(linear.find(">run &lt;a&gt;</text>"), std::string::npos);
    EXPECT_NE(linear.find(">iteration</text>"), std::string::npos);
    EXPECT_NE(linear.find(">error</text>"), std::string::npos);
    // x from 1 to 3 over 80 .. 620, y from 0 to 5 over 340 .. 40.
    EXPECT_NE(linear.find("points=\"80.00,40.00 350.00,280.00 620.00,310.00\""), std::string::npos);

    const std::string log = DrawProgressChart({a, b}, "");
    EXPECT_NE(log.find(">error (log scale)</text>"), std::string::npos);
    EXPECT_NE(log.find(">0.01</text>"), std::string::npos);
    EXPECT_NE(log.find(">10</text>"), std::string::npos);
    size_t curves = 0;
    for (size_t at = log.find("<polyline"); at != std::string::npos;
         at = log.find("<polyline", at + 1)) {
        ++curves;
    }
    EXPECT_EQ(curves, 2u);
    EXPECT_EQ(DrawProgressChart({a, b}, ""), log);  // deterministic
}
