// Row weights in the objective, against a plain re-computation written out
// here one sum at a time, bit for bit: every output's term (a softmax row's
// error E as a whole) multiplied by its row's weight in its place, the
// output deltas multiplied by the weight after the derivative factor and
// before they pass down, W summed in row order, f = 0.5 * ((S / K) / W) and
// the gradient (G / K) / W for the mean squared error. Networks with skip
// connections, absent and frozen weights, a frozen block, relu layers and a
// softmax layer; rows of weight 0 among them.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "NeuralNets/NetTestTools.h"
#include "NeuralNets/Support/TRandom.h"
#include "NeuralNets/TestNetworks.h"
#include "NeuralNets/Training/OptionNames.h"
#include "NeuralNets/Training/RowWeights.h"
#include "NeuralNets/Training/TBFGSModule.h"

namespace {

std::vector<uint64_t> Bits(const std::vector<double>& v) {
    std::vector<uint64_t> bits(v.size());
    if (!v.empty()) std::memcpy(bits.data(), v.data(), v.size() * sizeof(double));
    return bits;
}

struct Sums {
    double value;
    std::vector<double> gradient;
};

// The delta of an error e through the derivative of fn at output y.
double Delta(ActFunction fn, double e, double y) {
    if (fn == ActSigmoid) return e * (y * (1.0 - y));
    if (fn == ActTanh) return e * (1.0 - y * y);
    if (fn == ActRelu) return e * (y > 0.0 ? 1.0 : 0.0);
    return e;  // linear, bias
}

// The weighted objective of net over data at the network's weights, plainly.
Sums PlainWeighted(TBasicNetwork& net, Data& data, const std::vector<double>& w,
                   bool crossEntropy) {
    const int layers = net.GetNumLayers();
    const int in = net.GetInLayer();
    const int out = net.GetOutLayer();
    const int outputs = net.GetLayer(out)->GetNumNeurons();
    const TSoftmaxLayer* softmax = SoftmaxOutputLayer(&net);
    std::vector<double> input(static_cast<size_t>(net.GetLayer(in)->GetNumNeurons()));
    std::vector<double> target(static_cast<size_t>(outputs)), y(static_cast<size_t>(outputs));
    std::map<std::tuple<int, int, int, int>, double> g;  // (from, to, f, t)
    double s = 0.0, total = 0.0;
    for (int row = 0; row < data.GetNumRows(); ++row) {
        data.GetInputRow(row, input.data());
        data.GetOutputRow(row, target.data());
        net.Recall(input.data(), y.data());
        const double weight = w[static_cast<size_t>(row)];
        total += weight;
        if (softmax != nullptr) {
            const double* a = softmax->GetNetInputs();
            double m = a[0], sum = 0.0, e = 0.0;
            for (int k = 1; k < outputs; ++k) m = a[k] > m ? a[k] : m;
            for (int k = 0; k < outputs; ++k) sum += std::exp(a[k] - m);
            const double logS = std::log(sum);
            for (int k = 0; k < outputs; ++k) e += target[k] * (logS - (a[k] - m));
            s += e * weight;
        } else {
            for (int k = 0; k < outputs; ++k) {
                const double t = target[k], o = y[k];
                if (!crossEntropy) {
                    s += ((t - o) * (t - o)) * weight;
                } else if (o == 1.0) {
                    s += (t == 1.0 ? 0.0 : 1000000.0) * weight;
                } else {
                    s += (-t * std::log(o) - (1.0 - t) * std::log(1.0 - o)) * weight;
                }
            }
        }
        std::vector<std::vector<double>> err(static_cast<size_t>(layers));
        for (int l = 0; l < layers; ++l) {
            err[l].assign(static_cast<size_t>(net.GetLayer(l)->GetNumNeurons()), 0.0);
        }
        double targetSum = 0.0;
        for (int k = 0; k < outputs; ++k) targetSum += target[k];
        for (int k = 0; k < outputs; ++k) {
            err[out][k] = softmax != nullptr ? y[k] * targetSum - target[k] : y[k] - target[k];
        }
        for (int l = layers - 1; l >= 0; --l) {
            const double* v = net.GetLayer(l)->GetValues();
            const ActFunction fn = net.GetLayer(l)->GetActFunction();
            for (size_t t = 0; t < err[l].size(); ++t) {
                if (!(l == out && crossEntropy)) err[l][t] = Delta(fn, err[l][t], v[t]);
                if (l == out) err[l][t] = err[l][t] * weight;
            }
            for (int k = l - 1; k >= 0; --k) {
                TBasicConnections* block = net.GetConnections(k, l);
                if (!block->IsConnected()) continue;
                const double* below = net.GetLayer(k)->GetValues();
                for (size_t t = 0; t < err[l].size(); ++t) {
                    for (size_t f = 0; f < err[k].size(); ++f) {
                        const int fi = static_cast<int>(f), ti = static_cast<int>(t);
                        if (!block->Exists(fi, ti)) continue;
                        err[k][f] += *block->GetWeight(fi, ti) * err[l][t];
                        if (block->IsTrainable(fi, ti)) g[{k, l, fi, ti}] += err[l][t] * below[f];
                    }
                }
            }
        }
    }
    Sums sums;
    sums.gradient.assign(static_cast<size_t>(net.GetNumWeights(0)), 0.0);
    net.ForEachWeight(0, [&](const TWeightPlace& p) {
        sums.gradient[static_cast<size_t>(p.position)] =
            g[{p.fromLayer, p.toLayer, p.fromNode, p.toNode}];
    });
    if (crossEntropy) {
        sums.value = s;
        return sums;
    }
    const double k = outputs;
    for (double& component : sums.gradient) component = (component / k) / total;
    sums.value = 0.5 * ((s / k) / total);
    return sums;
}

struct WeightCase {
    const char* name;
    std::function<std::unique_ptr<TBasicNetwork>()> build;
    bool crossEntropy;
};

}  // namespace

TEST(RowWeights, ObjectiveEqualsAPlainRecomputationBitForBit) {
    const WeightCase cases[] = {
        {"skip, absent and frozen, linear output", [] { return SkipNetwork(ActLinear); }, false},
        {"skip, absent and frozen, sigmoid output", [] { return SkipNetwork(ActSigmoid); }, false},
        {"skip, cross-entropy", [] { return SkipNetwork(ActSigmoid); }, true},
        {"frozen block, cross-entropy", FrozenTopNetwork, true},
        {"frozen block, mean squared error", FrozenTopNetwork, false},
        {"softmax, skip, absent and frozen", SoftmaxSkipNetwork, true},
        {"relu layers, linear output", [] { return ReluNetwork(ActLinear); }, false},
        {"relu layers, cross-entropy", [] { return ReluNetwork(ActSigmoid); }, true},
    };
    // Few rows too: in a long sum a product's last bit is lost in the
    // sum's rounding, in a short one it shows.
    for (const WeightCase& c : cases)
        for (int rows : {1, 2, 3, 37}) {
            SetRandomState(23 + static_cast<uint32_t>(rows));
            std::unique_ptr<TBasicNetwork> net = c.build();
            const int inputs = net->GetLayer(net->GetInLayer())->GetNumNeurons();
            const int outputs = net->GetLayer(net->GetOutLayer())->GetNumNeurons();
            Data data(rows, inputs, outputs, false);
            data.RewindCursor();
            std::vector<double> w;
            for (int r = 0; r < rows; ++r) {
                std::vector<double> in, target;
                for (int i = 0; i < inputs; ++i) in.push_back(KRandomDraw(-1.5, 1.5));
                for (int k = 0; k < outputs; ++k) target.push_back(KRandomDraw(0.05, 0.95));
                data.AppendRow(in.data(), target.data(), nullptr);
                // Weights of every size, not powers of two, and some rows of none.
                w.push_back(r % 4 == 2 ? 0.0 : KRandomDraw(0.01, 7.0));
            }
            const std::vector<double> x = WeightVector(*net, 0);
            const Sums plain = PlainWeighted(*net, data, w, c.crossEntropy);
            for (const char* evaluator : {"PerRow", "Baseline", "AVX2", "AVX512"}) {
                for (SummationOrder order : {SummationOrder::kSequential, SummationOrder::kTree}) {
                    TTrainingOptions options;
                    options.errorFunction = c.crossEntropy ? ErrorFunction::kCrossEntropy
                                                           : ErrorFunction::kMeanSquaredError;
                    if (!ChoiceOf(evaluator, kEvaluatorNames, &options.evaluator)) FAIL();
                    if (!IsSupported(InstructionSetOf(options.evaluator))) continue;
                    options.summation = order;
                    options.threads = 2;
                    SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(rows) + " rows, " +
                                 evaluator + (order == SummationOrder::kTree ? ", tree" : ""));
                    const TRowWeights weights = RowWeightsOf(w, order);
                    TBFGSModule module(net.get());
                    auto objective = module.MakeObjective(&data, options, true, &weights);
                    std::vector<double> gradient(x.size());
                    const double value = objective->Evaluate(x.data(), gradient.data());
                    EXPECT_EQ(Bits({plain.value}), Bits({value}));
                    EXPECT_EQ(Bits(plain.gradient), Bits(gradient));
                    EXPECT_EQ(Bits({plain.value}), Bits({objective->Evaluate(x.data(), nullptr)}));
                }
            }
        }
}

// W in the order of the error sums: row order from +0.0, or blocks of 256
// rows combined in the tree.
TEST(RowWeights, TotalFollowsTheOrderOfSummation) {
    std::vector<double> w(600, 0.1);
    w[0] = 1e16;  // absorbs what follows it in row order
    double sequential = 0.0;
    for (double v : w) sequential += v;
    double blocks[3] = {0.0, 0.0, 0.0};
    for (size_t r = 0; r < w.size(); ++r) blocks[r / 256] += w[r];
    const double tree = (blocks[0] + blocks[1]) + blocks[2];
    EXPECT_EQ(SumRowWeights(w.data(), 600, SummationOrder::kSequential), sequential);
    EXPECT_EQ(SumRowWeights(w.data(), 600, SummationOrder::kTree), tree);
    EXPECT_NE(sequential, tree);
    // A share keeps its own rows and the total of all of them.
    const TRowShare share = ShareOfRows(600, 1, 2);
    const TRowWeights mine = RowWeightsOf(w, share, SummationOrder::kTree);
    EXPECT_EQ(mine.total, tree);
    ASSERT_EQ(static_cast<long long>(mine.values.size()), share.Rows());
    EXPECT_EQ(mine.values.front(), w[static_cast<size_t>(share.FirstRow())]);
    // Every weight 1: W is the number of rows, exactly.
    const std::vector<double> ones(1000, 1.0);
    EXPECT_EQ(SumRowWeights(ones.data(), 1000, SummationOrder::kSequential), 1000.0);
    EXPECT_EQ(SumRowWeights(ones.data(), 1000, SummationOrder::kTree), 1000.0);
}
