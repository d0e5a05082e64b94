// The blocked evaluator against the per-row path, bit for bit: values,
// gradients and the gradient network, for every network feature the trainer
// accepts (a softmax output layer and relu layers too), both error functions,
// both arithmetics, row weights, every instruction set this processor runs,
// 1, 2 and 3 threads, feature selection, and row counts that are not a
// multiple of a lane block or a chunk.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "KQmessage/TKQstructure.h"
#include "NeuralNets/Library/ParameterTree.h"
#include "NeuralNets/NetTestTools.h"
#include "NeuralNets/Support/TRandom.h"
#include "NeuralNets/TMLPNetwork.h"
#include "NeuralNets/TestNetworks.h"
#include "NeuralNets/Training/TBFGSModule.h"
#include "NeuralNets/Training/TrainTestTools.h"

namespace {

// Bits, so that -0.0 and 0.0 (and NaNs) are told apart.
std::vector<uint64_t> Bits(const std::vector<double>& v) {
    // memcpy copies each double's bytes unchanged; it is only called on nonempty vectors, since
    // data() of an empty vector may be null.
    std::vector<uint64_t> bits(v.size());
    if (!v.empty()) std::memcpy(bits.data(), v.data(), v.size() * sizeof(double));
    return bits;
}

uint64_t Bits(double x) {
    // The same byte copy for a single value.
    uint64_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

// A bias, 5 inputs, a saturated-linear and a tanh hidden layer, sigmoid
// outputs; an MLP built from sizes, then a few weights pruned and frozen.
std::unique_ptr<TBasicNetwork> DeepMLP() {
    const int sizes[] = {5, 7, 6, 3};
    auto net = std::make_unique<TMLPNetwork>(4, sizes, true);
    // Layers 2 and 3 are switched to tanh; the other layers keep what TMLPNetwork gives them.
    net->GetLayer(2)->SetActFunction(ActTanh);
    net->GetLayer(3)->SetActFunction(ActTanh);
    // The weights come from the global generator, so each build depends on the random state set
    // before it.
    net->Randomize(-1.0, 1.0);
    return net;
}

// Wide enough for every register block of the kernels, with a remainder:
// bias, 37 inputs, 21 sigmoid hidden, 9 sigmoid outputs.
std::unique_ptr<TBasicNetwork> WideMLP() {
    const int sizes[] = {37, 21, 9};
    auto net = std::make_unique<TMLPNetwork>(3, sizes, true);
    net->Randomize(-0.5, 0.5);
    return net;
}

// Without a bias layer, a linear output; some input weights frozen.
std::unique_ptr<TBasicNetwork> NoBiasNetwork() {
    auto net = std::make_unique<TBasicNetwork>(3);
    // Layers are given as kind, size and activation, and connections as (from, to); {0, 2} is a
    // skip from the inputs straight to the output.
    BuildNetwork(*net,
                 {{"Input", 4, ActLinear}, {"Simple", 5, ActSigmoid}, {"Simple", 2, ActLinear}},
                 {{0, 1}, {1, 2}, {0, 2}});
    net->SetInLayer(0);
    net->Randomize(-1.0, 1.0);
    // Freezes the weight from input 3 to hidden neuron 2, and prunes the skip weight from input 1
    // to output 1.
    net->GetConnections(0, 1)->SetUntrainable(3, 2);
    net->GetConnections(0, 2)->Prune(1, 1);
    return net;
}

struct NetworkCase {
    // Names the case in the scoped trace.
    const char* name;
    std::function<std::unique_ptr<TBasicNetwork>()> build;
    // Cases with this false run the mean squared error alone.
    bool sigmoidOutput;       // cross-entropy needs one (or a softmax layer)
    bool meanSquared = true;  // a softmax layer trains on the cross-entropy alone
};

// A wider classifier: bias, 37 inputs, 21 tanh hidden, 9 softmax outputs.
std::unique_ptr<TBasicNetwork> WideSoftmax() {
    auto net = std::make_unique<TBasicNetwork>(4);
    // The bias feeds both the hidden layer and the softmax layer, while the inputs feed only the
    // hidden layer.
    BuildNetwork(*net,
                 {{"Simple", 1, ActBias},
                  {"Input", 37, ActLinear},
                  {"Simple", 21, ActTanh},
                  {"Softmax", 9, ActLinear}},
                 {{0, 2}, {1, 2}, {0, 3}, {2, 3}});
    net->Randomize(-0.5, 0.5);
    return net;
}

// Every test walks this table; each entry builds a fresh network per case, so its weights follow
// the seed set just before.
const NetworkCase kNetworks[] = {
    {"skip, absent and frozen", [] { return SkipNetwork(ActSigmoid); }, true},
    {"skip, linear output", [] { return SkipNetwork(ActLinear); }, false},
    {"frozen top", FrozenTopNetwork, true},
    {"frozen scaling layer", FrozenScalingNetwork, true},
    {"gain layers", GainNetwork, false},
    {"fully connected", ConnectedNetwork, true},
    {"deep MLP", DeepMLP, true},
    {"wide MLP", WideMLP, true},
    {"no bias", NoBiasNetwork, false},
    {"softmax MLP", SoftmaxMLP, true, false},
    {"softmax, skip, absent and frozen", SoftmaxSkipNetwork, true, false},
    {"wide softmax", WideSoftmax, true, false},
    {"relu layers", [] { return ReluNetwork(ActSigmoid); }, true},
    {"relu layers, linear output", [] { return ReluNetwork(ActLinear); }, false},
};

// rows rows of random inputs (extra columns when features select among
// them) and targets in (0, 1).
std::unique_ptr<Data> RandomData(int rows, int inputs, int outputs, bool select) {
    // With select, two extra columns are added, and the features pick columns - 1 down to 2, which
    // is exactly `inputs` columns. For 4 inputs that means 6 columns and features 5, 4, 3, 2.
    const int columns = select ? inputs + 2 : inputs;
    auto data = std::make_unique<Data>(rows, columns, outputs, false);
    data->RewindCursor();
    std::vector<double> in(static_cast<size_t>(columns)), out(static_cast<size_t>(outputs));
    for (int r = 0; r < rows; ++r) {
        for (double& v : in) v = KRandomDraw(-2.0, 2.0);
        // Targets stay strictly between 0 and 1.
        for (double& v : out) v = KRandomDraw(0.02, 0.98);
        data->AppendRow(in.data(), out.data(), nullptr);
    }
    if (select) {
        // Every input but the first two, in reverse order.
        std::vector<int> features;
        for (int c = columns - 1; c >= 2; --c) features.push_back(c);
        data->SetInputFeatures(static_cast<int>(features.size()), features.data());
    }
    return data;
}

struct Outcome {
    // The objective value and the gradient at the starting weights.
    double value;
    std::vector<double> gradient;
    // The value at the moved point, computed without a gradient.
    double valueOnly;
    // Whether the objective chose the blocked evaluator.
    bool blocked;
};

Outcome Evaluate(TBasicNetwork& net, Data& data, TKQstructure& params,
                 const TRowWeights* weights = nullptr) {
    TBFGSModule module(&net);
    auto objective = module.MakeObjective(&data, ReadTrainingOptions(&params), true, weights);
    // The point is the mask-0 weight vector, meaning the existing trainable weights.
    std::vector<double> x = WeightVector(net, 0);
    Outcome o;
    o.gradient.assign(x.size(), 0.0);
    o.value = objective->Evaluate(x.data(), o.gradient.data());
    // A second evaluation at a moved point, without gradient.
    for (double& w : x) w = w * 0.75 + 0.125;
    o.valueOnly = objective->Evaluate(x.data(), nullptr);
    o.blocked = objective->IsBlocked();
    return o;
}

std::vector<const char*> SupportedSets() {
    std::vector<const char*> sets = {"Baseline"};
    // Baseline is always tested; the other instruction sets only when the processor supports them.
    if (IsSupported(InstructionSet::kAVX2)) sets.push_back("AVX2");
    if (IsSupported(InstructionSet::kAVX512)) sets.push_back("AVX512");
    return sets;
}

}  // namespace

TEST(BlockedEvaluator, EqualsThePerRowPathBitForBit) {
    const int rowCounts[] = {1, 17, 300};
    for (const NetworkCase& network : kNetworks)
        for (int rows : rowCounts)
            for (bool crossEntropy : {false, true})
                for (bool legacy : {false, true}) {
                    if (crossEntropy && !network.sigmoidOutput) continue;
                    if (!crossEntropy && !network.meanSquared) continue;
                    // Feature selection is exercised only with the 300-row data.
                    const bool select = rows == 300;
                    SCOPED_TRACE(std::string(network.name) + ", " + std::to_string(rows) + " rows" +
                                 (crossEntropy ? ", cross-entropy" : ", mean squared error") +
                                 (legacy ? ", legacy" : ""));
                    // The same seed builds the same network and data for every run within one
                    // case.
                    SetRandomState(static_cast<uint32_t>(rows) + 3u);
                    std::unique_ptr<TBasicNetwork> net = network.build();
                    const int inputs = net->GetLayer(net->GetInLayer())->GetNumNeurons();
                    const int outputs = net->GetLayer(net->GetOutLayer())->GetNumNeurons();
                    std::unique_ptr<Data> data = RandomData(rows, inputs, outputs, select);
                    const std::vector<double> start = WeightVector(*net, 0);

                    auto run = [&](const char* evaluator, int threads) {
                        TKQstructure params("Params");
                        params.SetString("ErrorFunction",
                                         crossEntropy ? "CrossEntropy" : "MeanSquaredError");
                        if (legacy) params.SetString("Compatibility", "Legacy");
                        params.SetString("Evaluator", evaluator);
                        params.SetString("Threads", std::to_string(threads).c_str());
                        // Resetting the start weights makes every run begin from the same point,
                        // whatever the previous run left in the network.
                        net->SetWeights(start.data(), 0);
                        return Evaluate(*net, *data, params);
                    };
                    // The reference is the single-threaded per-row path.
                    const Outcome reference = run("PerRow", 1);
                    ASSERT_FALSE(reference.blocked);
                    for (const char* set : SupportedSets()) {
                        for (int threads : {1, 2, 3}) {
                            SCOPED_TRACE(std::string(set) + ", " + std::to_string(threads) +
                                         " threads");
                            const Outcome blocked = run(set, threads);
                            // Asserting blocked ensures the comparison really exercises the
                            // blocked kernels.
                            ASSERT_TRUE(blocked.blocked);
                            EXPECT_EQ(Bits(reference.value), Bits(blocked.value));
                            EXPECT_EQ(Bits(reference.gradient), Bits(blocked.gradient));
                            EXPECT_EQ(Bits(reference.valueOnly), Bits(blocked.valueOnly));
                        }
                    }
                }
}

// The tree order (blocks of 256 rows combined in a fixed tree) on both
// paths: equal bits for every instruction set and thread count, the
// sequential order's bits while the rows fit one block, other bits (on this
// data) beyond.
TEST(BlockedEvaluator, TreeOrderEqualsThePerRowPathBitForBit) {
    // 200 rows fit one 256-row block, while 1100 span several.
    const int rowCounts[] = {200, 1100};
    for (const NetworkCase& network : kNetworks)
        for (int rows : rowCounts) {
            // Cross-entropy where the network allows it; otherwise the mean squared error.
            const bool crossEntropy = network.sigmoidOutput;
            SCOPED_TRACE(std::string(network.name) + ", " + std::to_string(rows) + " rows");
            SetRandomState(static_cast<uint32_t>(rows) + 5u);
            std::unique_ptr<TBasicNetwork> net = network.build();
            const int inputs = net->GetLayer(net->GetInLayer())->GetNumNeurons();
            const int outputs = net->GetLayer(net->GetOutLayer())->GetNumNeurons();
            std::unique_ptr<Data> data = RandomData(rows, inputs, outputs, true);
            const std::vector<double> start = WeightVector(*net, 0);
            auto run = [&](const char* evaluator, int threads, const char* summation) {
                TKQstructure params("Params");
                params.SetString("ErrorFunction",
                                 crossEntropy ? "CrossEntropy" : "MeanSquaredError");
                params.SetString("Evaluator", evaluator);
                params.SetString("Threads", std::to_string(threads).c_str());
                params.SetString("Summation", summation);
                net->SetWeights(start.data(), 0);
                return Evaluate(*net, *data, params);
            };
            const Outcome reference = run("PerRow", 1, "Tree");
            const Outcome sequential = run("PerRow", 1, "Sequential");
            if (rows <= 256) {
                EXPECT_EQ(Bits(sequential.value), Bits(reference.value));
                EXPECT_EQ(Bits(sequential.gradient), Bits(reference.gradient));
            } else {
                // Over several blocks the two orders round differently on this data, so the tree
                // order is really in effect.
                EXPECT_NE(Bits(sequential.gradient), Bits(reference.gradient));
            }
            for (const char* set : SupportedSets()) {
                // One thread and three threads split the tree differently; neither split may
                // change the bits.
                for (int threads : {1, 3}) {
                    SCOPED_TRACE(std::string(set) + ", " + std::to_string(threads) + " threads");
                    const Outcome blocked = run(set, threads, "Tree");
                    ASSERT_TRUE(blocked.blocked);
                    EXPECT_EQ(Bits(reference.value), Bits(blocked.value));
                    EXPECT_EQ(Bits(reference.gradient), Bits(blocked.gradient));
                    EXPECT_EQ(Bits(reference.valueOnly), Bits(blocked.valueOnly));
                }
            }
        }
}

// Row weights on both paths: weighted rows (some of weight 0) give the
// per-row path's bits on every instruction set and thread count, in both
// orders of summation; every weight 1 gives the bits of no weights.
TEST(BlockedEvaluator, RowWeightsEqualThePerRowPathBitForBit) {
    for (const NetworkCase& network : kNetworks)
        for (int rows : {17, 1100})
            for (bool crossEntropy : {false, true})
                for (const char* summation : {"Sequential", "Tree"}) {
                    if (crossEntropy && !network.sigmoidOutput) continue;
                    if (!crossEntropy && !network.meanSquared) continue;
                    // Seventeen rows fit one block, so the tree order would repeat the sequential
                    // case.
                    if (rows == 17 && std::string(summation) == "Tree") continue;  // one block
                    SCOPED_TRACE(std::string(network.name) + ", " + std::to_string(rows) + " rows" +
                                 (crossEntropy ? ", cross-entropy, " : ", mean squared error, ") +
                                 summation);
                    SetRandomState(static_cast<uint32_t>(rows) + 7u);
                    std::unique_ptr<TBasicNetwork> net = network.build();
                    const int inputs = net->GetLayer(net->GetInLayer())->GetNumNeurons();
                    const int outputs = net->GetLayer(net->GetOutLayer())->GetNumNeurons();
                    std::unique_ptr<Data> data = RandomData(rows, inputs, outputs, true);
                    const std::vector<double> start = WeightVector(*net, 0);
                    const SummationOrder order = std::string(summation) == "Tree"
                                                     ? SummationOrder::kTree
                                                     : SummationOrder::kSequential;
                    std::vector<double> drawn;
                    for (int r = 0; r < rows; ++r) {
                        // Rows 2, 7, 12 and so on get weight 0.
                        drawn.push_back(r % 5 == 2 ? 0.0 : KRandomDraw(0.0, 3.0));
                    }
                    // The row weights are prepared for the summation order the run uses.
                    const TRowWeights weights = RowWeightsOf(drawn, order);
                    const TRowWeights ones =
                        RowWeightsOf(std::vector<double>(static_cast<size_t>(rows), 1.0), order);
                    auto run = [&](const char* evaluator, int threads, const TRowWeights* w) {
                        TKQstructure params("Params");
                        params.SetString("ErrorFunction",
                                         crossEntropy ? "CrossEntropy" : "MeanSquaredError");
                        params.SetString("Evaluator", evaluator);
                        params.SetString("Threads", std::to_string(threads).c_str());
                        params.SetString("Summation", summation);
                        net->SetWeights(start.data(), 0);
                        return Evaluate(*net, *data, params, w);
                    };
                    const Outcome reference = run("PerRow", 1, &weights);
                    const Outcome unweighted = run("PerRow", 1, nullptr);
                    // The weights change the sums.
                    EXPECT_NE(Bits(reference.gradient), Bits(unweighted.gradient));
                    // All-one weights must reproduce the bits of the unweighted run.
                    const Outcome perRowOnes = run("PerRow", 1, &ones);
                    EXPECT_EQ(Bits(unweighted.value), Bits(perRowOnes.value));
                    EXPECT_EQ(Bits(unweighted.gradient), Bits(perRowOnes.gradient));
                    EXPECT_EQ(Bits(unweighted.valueOnly), Bits(perRowOnes.valueOnly));
                    for (const char* set : SupportedSets()) {
                        for (int threads : {1, 3}) {
                            SCOPED_TRACE(std::string(set) + ", " + std::to_string(threads) +
                                         " threads");
                            const Outcome blocked = run(set, threads, &weights);
                            ASSERT_TRUE(blocked.blocked);
                            EXPECT_EQ(Bits(reference.value), Bits(blocked.value));
                            EXPECT_EQ(Bits(reference.gradient), Bits(blocked.gradient));
                            EXPECT_EQ(Bits(reference.valueOnly), Bits(blocked.valueOnly));
                            // The blocked path must also reproduce the unweighted bits with
                            // all-one weights.
                            const Outcome blockedOnes = run(set, threads, &ones);
                            EXPECT_EQ(Bits(unweighted.value), Bits(blockedOnes.value));
                            EXPECT_EQ(Bits(unweighted.gradient), Bits(blockedOnes.gradient));
                            EXPECT_EQ(Bits(unweighted.valueOnly), Bits(blockedOnes.valueOnly));
                        }
                    }
                }
}
