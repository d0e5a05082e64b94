// kestran-eval's evaluation through the blocked evaluator against the
// network's own Recall, row after row: every output bit for bit (the
// predictions hold each output as the text that reads back as the same
// double), the error measures and the confusion matrix, for every network
// feature, every instruction set this processor runs and several thread
// counts; and what evaluating checks before it starts.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "DataObject/Data.h"
#include "NeuralNets/Support/TRandom.h"
#include "NeuralNets/TErrorObj.h"
#include "NeuralNets/TMLPNetwork.h"
#include "NeuralNets/TSoftmaxLayer.h"
#include "NeuralNets/TestNetworks.h"
#include "NeuralNets/Training/TrainingChecks.h"
#include "ProgramSupport/RoundTripText.h"
#include "Tools/Eval/Evaluation.h"

namespace {

uint64_t Bits(double x) {
    uint64_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

// Rows of inputs in [-2, 2) from the library's generator and one-hot
// targets (class r mod outputs), in a data set of capacity rows. With
// extraInputs, the data set has that many more input columns, and every
// other column is selected in reverse order.
std::unique_ptr<Data> RandomRows(int rows, int inputs, int outputs, int extraInputs = 0) {
    const int columns = inputs + extraInputs;
    auto data = std::make_unique<Data>(rows, columns, outputs, false);
    data->RewindCursor();
    std::vector<double> in(static_cast<size_t>(columns));
    std::vector<double> target(static_cast<size_t>(outputs));
    for (int r = 0; r < rows; ++r) {
        for (double& v : in) v = -2.0 + 4.0 * (KRandom() % 32767) / 32767.0;
        for (int k = 0; k < outputs; ++k) target[static_cast<size_t>(k)] = k == r % outputs;
        data->AppendRow(in.data(), target.data(), nullptr);
    }
    if (extraInputs > 0) {
        std::vector<int> selection;
        for (int i = inputs - 1; i >= 0; --i) selection.push_back(2 * i < columns ? 2 * i : i);
        data->SetInputFeatures(inputs, selection.data());
    }
    return data;
}

// Today's recall of kestran-eval: the network's Recall row after row, each
// row into both error measures; the predictions' output columns.
struct Reference {
    std::string outputs;  // one line per row, the outputs separated by commas
    double rms = 0.0;
    double crossEntropy = 0.0;
};

Reference RecallRowByRow(TBasicNetwork& network, Data& data) {
    const int outputs = data.GetNumOutputs();
    std::vector<double> in(static_cast<size_t>(data.GetNumSelectedInputs()) + 1);
    std::vector<double> target(static_cast<size_t>(outputs));
    std::vector<double> out(static_cast<size_t>(outputs));
    TErrorRMSObj rms(outputs);
    // A softmax output layer's cross-entropy is the categorical one, from
    // the net inputs Recall leaves in the layer.
    const TSoftmaxLayer* softmax = SoftmaxOutputLayer(&network);
    std::unique_ptr<TErrorObj> crossEntropy =
        NewErrorMeasure(kCrossEntropy, outputs, softmax != nullptr);
    Reference reference;
    data.RewindCursor();
    for (int r = 0; r < data.GetNumDataRows(); ++r) {
        data.GetNextRow(in.data(), target.data(), nullptr);
        network.Recall(in.data(), out.data());
        rms.AddPattern(target.data(), out.data());
        if (softmax != nullptr) {
            crossEntropy->AddSoftmaxPattern(target.data(), out.data(), softmax->GetNetInputs());
        } else {
            crossEntropy->AddPattern(target.data(), out.data());
        }
        for (int k = 0; k < outputs; ++k) {
            reference.outputs += (k > 0 ? "," : "") + RoundTripText(out[static_cast<size_t>(k)]);
        }
        reference.outputs += "\n";
    }
    reference.rms = rms.GetError();
    reference.crossEntropy = crossEntropy->GetError();
    return reference;
}

// The output columns of predictions written by Evaluate for one-hot data:
// the header line and each line's last field dropped.
std::string OutputColumns(const std::string& predictions) {
    std::istringstream lines(predictions);
    std::string line;
    std::string columns;
    std::getline(lines, line);
    while (std::getline(lines, line)) columns += line.substr(0, line.rfind(',')) + "\n";
    return columns;
}

// 784-x-10 in small: bias, 30 inputs, 17 sigmoid hidden, 10 sigmoid outputs,
// as kestran-create makes them (an MLP of fully connected blocks).
std::unique_ptr<TBasicNetwork> SmallMLP() {
    const int sizes[] = {30, 17, 10};
    auto net = std::make_unique<TMLPNetwork>(3, sizes, true);
    net->Randomize(-0.3, 0.3);
    return net;
}

// A hidden layer whose neurons mix functions: Recall applies each neuron's
// own, the blocked evaluator plans no such layer.
std::unique_ptr<TBasicNetwork> MixedNetwork() {
    auto net = SkipNetwork(ActSigmoid);
    net->GetLayer(2)->GetNeuron(1)->SetActFunction(ActSaturatedLinear);
    return net;
}

struct NetworkCase {
    const char* name;
    std::function<std::unique_ptr<TBasicNetwork>()> build;
    bool inBlocks;  // the blocked evaluator plans it
};

const NetworkCase kNetworks[] = {
    {"skip, absent and frozen", [] { return SkipNetwork(ActSigmoid); }, true},
    {"skip, linear output", [] { return SkipNetwork(ActLinear); }, true},
    {"frozen top", FrozenTopNetwork, true},
    {"frozen scaling layer", FrozenScalingNetwork, true},
    {"gain layers", GainNetwork, true},
    {"fully connected", ConnectedNetwork, true},
    {"MLP", SmallMLP, true},
    {"softmax MLP", SoftmaxMLP, true},
    {"softmax, skip connections", SoftmaxSkipNetwork, true},
    {"mixed functions", MixedNetwork, false},
};

std::vector<InstructionSet> SupportedSets() {
    std::vector<InstructionSet> sets;
    for (InstructionSet set :
         {InstructionSet::kBaseline, InstructionSet::kAVX2, InstructionSet::kAVX512}) {
        if (IsSupported(set)) sets.push_back(set);
    }
    return sets;
}

}  // namespace

// Row counts below a lane block, across lane blocks and chunks, with and
// without a feature selection.
TEST(BlockedEvaluation, EveryOutputBitForBitAsRecallGivesIt) {
    for (const NetworkCase& c : kNetworks) {
        SetRandomState(17);
        std::unique_ptr<TBasicNetwork> network = c.build();
        const int inputs = network->GetLayer(network->GetInLayer())->GetNumNeurons();
        const int outputs = network->GetLayer(network->GetOutLayer())->GetNumNeurons();
        for (int rows : {1, 37, 300}) {
            for (int extra : {0, 3}) {
                std::unique_ptr<Data> data = RandomRows(rows, inputs, outputs, extra);
                ASSERT_EQ(CheckNetworkFitsData(network.get(), data.get()), "") << c.name;
                const Reference reference = RecallRowByRow(*network, *data);
                for (InstructionSet set : SupportedSets()) {
                    for (int threads : {1, 2, 3}) {
                        const std::string where =
                            std::string(c.name) + ", " + std::to_string(rows) + " rows, extra " +
                            std::to_string(extra) + ", " + InstructionSetName(set) + ", threads " +
                            std::to_string(threads);
                        std::ostringstream predictions;
                        const Evaluation evaluation =
                            Evaluate(network.get(), data.get(), {}, &predictions, threads, set);
                        EXPECT_EQ(evaluation.inBlocks, c.inBlocks) << where;
                        ASSERT_EQ(OutputColumns(predictions.str()), reference.outputs) << where;
                        EXPECT_EQ(Bits(evaluation.rmsError), Bits(reference.rms)) << where;
                        EXPECT_EQ(Bits(evaluation.crossEntropy), Bits(reference.crossEntropy))
                            << where;
                        if (!c.inBlocks) break;  // no kernels, no threads
                    }
                }
            }
        }
    }
}

// The report of the same rows is the same text whatever the path: rows the
// cursor does not deliver from the first slot (a data set not yet full)
// take the row-by-row path.
TEST(BlockedEvaluation, SameReportAndConfusionOnEitherPath) {
    SetRandomState(5);
    std::unique_ptr<TBasicNetwork> network = SmallMLP();
    std::unique_ptr<Data> full = RandomRows(200, 30, 10);
    auto partial = std::make_unique<Data>(201, 30, 10, false);
    partial->RewindCursor();
    std::vector<double> in(30), target(10);
    full->RewindCursor();
    for (int r = 0; r < 200; ++r) {
        full->GetNextRow(in.data(), target.data(), nullptr);
        partial->AppendRow(in.data(), target.data(), nullptr);
    }
    const std::vector<std::string> names = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"};
    std::ostringstream blocked, rowByRow;
    const Evaluation a = Evaluate(network.get(), full.get(), names, &blocked, 2);
    const Evaluation b = Evaluate(network.get(), partial.get(), names, &rowByRow, 2);
    EXPECT_TRUE(a.inBlocks);
    EXPECT_FALSE(b.inBlocks);
    EXPECT_EQ(blocked.str(), rowByRow.str());
    EXPECT_EQ(FormatEvaluation(a), FormatEvaluation(b));
    EXPECT_EQ(a.confusion, b.confusion);
    EXPECT_EQ(a.correct, b.correct);
}

// Evaluating counts its own memory: no minimiser, no training copies. A
// 784-100-10 network (79510 weights, whose inverse Hessian would take
// 50.6 GB) fits; what training alone refuses (functions without a
// derivative, mixed functions) is evaluated; what no evaluation can use is
// refused with the subject it concerns.
TEST(BlockedEvaluation, ChecksWhatEvaluatingNeeds) {
    const int sizes[] = {784, 100, 10};
    TMLPNetwork wide(3, sizes, true);
    std::unique_ptr<Data> rows = RandomRows(2, 784, 10);
    TrainingCheckSubject subject = TrainingCheckSubject::kNetwork;
    EXPECT_EQ(CheckEvaluationSetup(&wide, rows.get(), &subject), "");
    EXPECT_EQ(subject, TrainingCheckSubject::kNone);

    std::unique_ptr<TBasicNetwork> mixed = MixedNetwork();
    std::unique_ptr<Data> data = RandomRows(3, 3, 2);
    EXPECT_EQ(CheckEvaluationSetup(mixed.get(), data.get()), "");
    std::unique_ptr<TBasicNetwork> saturated = SkipNetwork(ActSaturatedLinear);
    EXPECT_EQ(CheckEvaluationSetup(saturated.get(), data.get()), "");
    EXPECT_NE(CheckTrainingSetup(saturated.get(), data.get(), "MeanSquaredError"), "");

    std::unique_ptr<TBasicNetwork> broken = SkipNetwork(ActSigmoid);
    broken->GetLayer(2)->GetNeuron(3)->SetActFunction(ActError);
    EXPECT_EQ(CheckEvaluationSetup(broken.get(), data.get(), &subject),
              "Layer 2 has no usable activation function: neuron 3 holds \"error\"");
    EXPECT_EQ(subject, TrainingCheckSubject::kNetwork);

    std::unique_ptr<Data> narrow = RandomRows(3, 2, 2);
    EXPECT_EQ(CheckEvaluationSetup(mixed.get(), narrow.get(), &subject),
              "The network's input layer (layer 1) has 3 neurons, but a data row delivers 2 "
              "inputs");
    EXPECT_EQ(subject, TrainingCheckSubject::kNetworkAndDataSet);

    data->SetInputDatum(2, 1, std::nan(""));
    EXPECT_EQ(CheckEvaluationSetup(mixed.get(), data.get(), &subject),
              "Data row 2, input column 1 (both counted from 0) is not finite: nan");
    EXPECT_EQ(subject, TrainingCheckSubject::kDataSet);

    Data empty(4, 3, 2, false);
    EXPECT_EQ(CheckEvaluationSetup(mixed.get(), &empty, &subject), "The data set has no rows");
}
