#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "DataObject/Data.h"
#include "DataObject/TDataColumns.h"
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
              "balanced accuracy  25.00 %\n"
              "\n"
              "confusion matrix (a row for each true class, a column for each predicted class)\n"
              "               cat  dog, big\n"
              "cat              1         1\n"
              "dog, big         1         0\n"
              "\n"
              "              precision     recall   f1-score    support\n"
              "cat              0.5000     0.5000     0.5000          2\n"
              "dog, big         0.0000     0.0000     0.0000          1\n"
              "macro avg        0.2500     0.2500     0.2500          3\n"
              "weighted avg     0.3333     0.3333     0.3333          3\n");
}

// The class report of a fixed table against scikit-learn's numbers for it
// (1.2.1: classification_report(y_true, y_pred, zero_division=0) and
// balanced_accuracy_score), computed once:
//   y_true = 0 0 0 0 0 1 1 1 1 2 2 2 0 1 2 2 0 1
//   y_pred = 0 0 1 0 3 1 1 2 1 2 0 2 0 1 3 2 0 0
// Class 3 is predicted but has no row; class 4 neither, so scikit-learn
// does not know it and it stays out of the averages.
TEST(ClassReport, ScoresAsScikitLearnGivesThem) {
    const std::vector<std::vector<int>> confusion = {
        {5, 1, 0, 1, 0}, {1, 4, 1, 0, 0}, {1, 0, 3, 1, 0}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}};
    const ClassReport report = ReportClasses(confusion);
    struct Expected {
        double precision, recall, f1;
        int support;
    } expected[] = {
        {0.7142857142857143, 0.7142857142857143, 0.7142857142857143, 7},
        {0.8, 0.6666666666666666, 0.7272727272727272, 6},
        {0.75, 0.6, 0.6666666666666665, 5},
        {0.0, 0.0, 0.0, 0},
        {0.0, 0.0, 0.0, 0},
        {0.5660714285714286, 0.49523809523809526, 0.527056277056277, 18},  // macro avg
        {0.7527777777777778, 0.6666666666666666, 0.7053872053872053, 18},  // weighted avg
    };
    std::vector<ClassReport::Scores> got = report.classes;
    got.push_back(report.macro);
    got.push_back(report.weighted);
    ASSERT_EQ(got.size(), std::size(expected));
    for (size_t k = 0; k < got.size(); ++k) {
        EXPECT_NEAR(got[k].precision, expected[k].precision, 1e-15) << k;
        EXPECT_NEAR(got[k].recall, expected[k].recall, 1e-15) << k;
        EXPECT_NEAR(got[k].f1, expected[k].f1, 1e-15) << k;
        EXPECT_EQ(got[k].support, expected[k].support) << k;
    }
    EXPECT_NEAR(report.balancedAccuracy, 0.6603174603174603, 1e-15);
}

// A network that names its numeric targets and scales them: the RMS error
// against the scaled targets (what KESTRAN trains on), RMSE, MAE and R2 in
// the targets' units, the predictions too.
TEST_F(IdentityEvaluation, RegressionInTheTargetsUnits) {
    auto columns = std::make_unique<TDataColumns>();
    columns->targets = {"price", "tax"};
    columns->targetMean = {100.0, 0.0};
    columns->targetScale = {10.0, 1.0};
    network->SetDataColumns(std::move(columns));
    // Outputs 1 and 2 stand for 110 and 2, then -1 and 0.5 for 90 and 0.5.
    std::unique_ptr<Data> data = MakeData({{1, 2}, {-1, 0.5}}, {{114, 2}, {90, 1.5}});
    std::ostringstream predictions;
    Evaluation evaluation = Evaluate(network.get(), data.get(), {}, &predictions);
    EXPECT_TRUE(evaluation.regression);
    EXPECT_EQ(predictions.str(), "price,tax\n110,2\n90,0.5\n");
    // Scaled targets 1.4, 2 and -1, 1.5: squared errors 0.16 + 0 + 0 + 1.
    EXPECT_DOUBLE_EQ(evaluation.rmsError, std::sqrt(1.16 / 4));
    // In units: errors -4, 0, 0, -1: RMSE sqrt(17 / 4), MAE 5 / 4; R2: price
    // 1 - 16 / 288 (deviations 12 and 12 from 102), tax 1 - 1 / 0.125.
    EXPECT_DOUBLE_EQ(evaluation.rmse, std::sqrt(17.0 / 4));
    EXPECT_DOUBLE_EQ(evaluation.mae, 1.25);
    EXPECT_DOUBLE_EQ(evaluation.r2, ((1 - 16.0 / 288) + (1 - 1 / 0.125)) / 2);
    EXPECT_EQ(FormatEvaluation(evaluation),
              "rows            2\n"
              "RMS error       0.538516\n"
              "RMSE            2.06155\n"
              "MAE             1.25\n"
              "R2              -3.02778\n");
}

// Class names of any length keep the report's columns narrow.
TEST_F(IdentityEvaluation, LongClassNamesAreCutWithTheirLength) {
    std::unique_ptr<Data> data = MakeData({{0.9, 0.1}, {0.2, 0.8}}, {{1, 0}, {0, 1}});
    const std::string huge(10 << 20, 'x');
    const std::string report =
        FormatEvaluation(Evaluate(network.get(), data.get(), {huge, "b"}, nullptr));
    EXPECT_LT(report.size(), 2000u);  // not 10 MB: bounded columns
    EXPECT_NE(report.find("xxxxxxxxxxxxxxxxxxxx... (10485760 bytes)"), std::string::npos);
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
        {"Iteration 1:  Error = 3\nIteration 2:  Error = 4x\n",
         "p.txt:2: the error \"4x\" is not a number"},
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
        {header + "1,x,4,0.1\n", "p.csv:2: the error \"x\" is not a number"},
        {header + "1,3,nan3,0.1\n", "p.csv:2: the validation error \"nan3\" is not a number"},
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
    EXPECT_NE(linear.find("d=\"M80.00,40.00 L350.00,280.00 L620.00,310.00\""), std::string::npos);

    const std::string log = DrawProgressChart({a, b}, "");
    EXPECT_NE(log.find(">error (log scale)</text>"), std::string::npos);
    EXPECT_NE(log.find(">0.01</text>"), std::string::npos);
    EXPECT_NE(log.find(">10</text>"), std::string::npos);
    size_t curves = 0;
    for (size_t at = log.find("<path"); at != std::string::npos; at = log.find("<path", at + 1)) {
        ++curves;
    }
    EXPECT_EQ(curves, 2u);
    EXPECT_EQ(DrawProgressChart({a, b}, ""), log);  // deterministic
}

// What KESTRAN writes, the plot reads: a nan or inf error, or an empty
// cell, is a gap in its curve; a point between gaps is a dot.
TEST(ProgressChart, ErrorsThatAreNoNumbersLeaveGaps) {
    std::istringstream text(
        "Iteration 1:  Error = 4\nIteration 2:  Error = nan\nIteration 3:  Error = -inf\n"
        "Iteration 4:  Error = 2\nIteration 5:  Error = 1\n");
    const ProgressCurve curve = ReadProgress(text, "p.txt", "p");
    ASSERT_EQ(curve.errors.size(), 5u);
    EXPECT_TRUE(std::isnan(curve.errors[1]) && std::isnan(curve.errors[2]));
    std::istringstream csv(
        "iteration,error,validation_error,seconds\n1,4,5,0.1\n2,,NaN,0.2\n3,3,7,0.3\n"
        "4,2,,0.4\n5,1,8,0.5\n");
    const std::vector<ProgressCurve> curves = ReadProgressCurves(csv, "p.csv", "p");
    ASSERT_EQ(curves.size(), 2u);
    EXPECT_TRUE(std::isnan(curves[0].errors[1]));
    EXPECT_TRUE(std::isnan(curves[1].errors[3]));
    const std::string svg = DrawProgressChart(curves, "");
    // Training: 1, then 3 to 5 joined; validation: 1, 3 alone (a dot), 5
    // alone (a dot). x from 1 to 5 over 80 .. 620, y from 0 to 8 over 340 .. 40.
    EXPECT_NE(svg.find("d=\"M80.00,190.00 M350.00,227.50 L485.00,265.00 L620.00,302.50\""),
              std::string::npos)
        << svg;
    EXPECT_NE(svg.find("<circle cx=\"350.00\" cy=\"77.50\""), std::string::npos);
    EXPECT_NE(svg.find("<circle cx=\"620.00\" cy=\"40.00\""), std::string::npos);
    EXPECT_NE(svg.find("<circle cx=\"80.00\" cy=\"190.00\""), std::string::npos);  // training
    // A curve of gaps only draws nothing and breaks nothing.
    EXPECT_EQ(DrawProgressChart({ProgressCurve{"g", {1, 2}, {NAN, NAN}}}, "").find("<path"),
              std::string::npos);
}

// The legend runs under the chart, one line per curve, and cuts what does
// not fit; curves that coincide differ in width and dashes.
TEST(ProgressChart, LegendFitsAndCoincidingCurvesStayVisible) {
    const std::string longName = std::string(70, 'v') + " (validation)";
    const std::string utf8Name = std::string(67, 'a') + "\xC3\xA9\xC3\xA9";
    std::vector<ProgressCurve> curves = {{"run", {1, 2}, {2.0, 1.0}},
                                         {longName, {1, 2}, {2.0, 1.0}},
                                         {utf8Name, {1, 2}, {2.0, 1.0}}};
    const std::string svg = DrawProgressChart(curves, "");
    // The picture grows by a line per curve; every legend line lies in it.
    EXPECT_NE(svg.find("height=\"466\" viewBox=\"0 0 640 466\""), std::string::npos) << svg;
    EXPECT_NE(svg.find("<text x=\"118.00\" y=\"458.00\">"), std::string::npos);
    // Labels of at most 68 characters: 67 and an ellipsis, a UTF-8
    // character kept whole.
    EXPECT_NE(svg.find(">" + std::string(67, 'v') + "\u2026</text>"), std::string::npos);
    EXPECT_NE(svg.find(">" + std::string(67, 'a') + "\u2026</text>"), std::string::npos);
    EXPECT_NE(svg.find(">run</text>"), std::string::npos);
    // 118 units for the sample and 68 characters of at most 7 units: 594 < 640.
    EXPECT_LE(118 + 7 * kLegendCharacters, 640u);
    // Three strokes, all different.
    std::vector<std::string> strokes;
    for (size_t at = svg.find("<path"); at != std::string::npos; at = svg.find("<path", at + 1)) {
        const size_t from = svg.find("stroke=", at);
        strokes.push_back(svg.substr(from, svg.find(" d=", at) - from));
    }
    ASSERT_EQ(strokes.size(), 3u);
    EXPECT_EQ(strokes[0], "stroke=\"#1f77b4\" stroke-width=\"3\"");
    EXPECT_NE(strokes[1], strokes[2]);
    EXPECT_NE(strokes[1].find("stroke-dasharray"), std::string::npos);
}

// A parameter file names the progress file, the data sets and the error
// function: a cross-entropy is drawn per row of each data set.
TEST(ProgressChart, ErrorsPerRowFromTheParameterFile) {
    std::istringstream parameters(
        "WeightFile : w.wgt  ProgressFile : p.csv remarks\n"
        "// ValidationFile : not.dat\n"
        "errorfunction = CrossEntropy TrainingFile:t.dat ValidationFile : v.dat\n");
    const ProgressRun run = ReadProgressRun(parameters);
    EXPECT_EQ(run.progressFile, "p.csv");
    EXPECT_EQ(run.trainingFile, "");  // "TrainingFile:t.dat" is one word, no keyword
    EXPECT_EQ(run.validationFile, "v.dat");
    EXPECT_EQ(run.errorFunction, "CrossEntropy");
    std::vector<ProgressCurve> curves = {{"p", {1, 2}, {540.0, 270.0}},
                                         {"p (validation)", {1, 2}, {60.0, NAN}}};
    EXPECT_EQ(PerRow(&curves, "crossentropy", 54, 6), "cross-entropy per row");
    EXPECT_EQ(curves[0].errors, (std::vector<double>{10.0, 5.0}));
    EXPECT_EQ(curves[1].errors[0], 10.0);
    EXPECT_EQ(PerRow(&curves, "MeanSquaredError", 54, 6), "root mean squared error");
    EXPECT_EQ(curves[0].errors, (std::vector<double>{10.0, 5.0}));
    EXPECT_NE(DrawProgressChart(curves, "", "cross-entropy per row")
                  .find(">cross-entropy per row</text>"),
              std::string::npos);
}
