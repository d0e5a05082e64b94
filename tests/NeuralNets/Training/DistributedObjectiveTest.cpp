// The objective over rows shared among processes: every process ends each
// evaluation with the bits of one process summing every row in the tree
// order. The processes are threads here, meeting through a group that only
// moves values, as the message-passing one does.

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "KQmessage/TKQstructure.h"
#include "NeuralNets/NetTestTools.h"
#include "NeuralNets/Support/ProcessGroup.h"
#include "NeuralNets/Support/TRandom.h"
#include "NeuralNets/TestNetworks.h"
#include "NeuralNets/Training/TBFGSModule.h"
#include "NeuralNets/Training/TrainTestTools.h"

namespace {

// What the threads of one group share.
struct Meeting {
    // Shared by every thread of a group: a reusable barrier and one slot per rank for gathered
    // values.
    explicit Meeting(int size) : size(size), slots(static_cast<std::size_t>(size)) {}
    // The last thread to arrive resets the count and advances the generation. The others wait
    // until the generation differs from the one they saw, which ignores spurious wakeups and keeps
    // a thread already in the next round from being counted in this one.
    void Wait() {
        std::unique_lock<std::mutex> lock(mutex);
        const long round = generation;
        if (++arrived == size) {
            arrived = 0;
            ++generation;
            turn.notify_all();
        } else {
            turn.wait(lock, [&] { return generation != round; });
        }
    }
    const int size;
    std::mutex mutex;
    std::condition_variable turn;
    int arrived = 0;
    long generation = 0;
    // Indexed by rank and written only in AllGather, between its first and second waits.
    std::vector<std::vector<double>> slots;
};

// The process group for one thread: its rank, plus the meeting it shares with the others.
class ThreadGroup final : public TProcessGroup {
public:
    ThreadGroup(Meeting* meeting, int rank) : meeting(meeting), rank(rank) {}
    int Rank() const override { return rank; }
    int Size() const override { return meeting->size; }
    // Every rank must call this the same number of times, or the barriers never release.
    void AllGather(const std::vector<double>& mine,
                   std::vector<std::vector<double>>* all) override {
        // Nobody writes a slot until every thread has finished copying the previous gather.
        meeting->Wait();
        meeting->slots[static_cast<std::size_t>(rank)] = mine;
        // Every slot is written before anyone copies them.
        meeting->Wait();
        *all = meeting->slots;
        // Every thread has copied before any can return and overwrite its slot in a later gather.
        meeting->Wait();
    }
    bool Any(bool mine) override {
        std::vector<std::vector<double>> all;
        // A collective call like AllGather, so every rank must call Any; each rank gets the same
        // answer.
        AllGather({mine ? 1.0 : 0.0}, &all);
        for (const auto& v : all) {
            if (v[0] != 0.0) return true;
        }
        return false;
    }
    // Returns an empty string whatever is passed.
    std::string FirstText(const std::string&) override { return ""; }

private:
    Meeting* meeting;
    int rank;
};

// Compares raw bits, so the checks below tell -0 from 0 and find any difference of one ulp.
std::vector<uint64_t> Bits(const std::vector<double>& v) {
    std::vector<uint64_t> bits(v.size());
    std::memcpy(bits.data(), v.data(), v.size() * sizeof(double));
    return bits;
}

// rows rows of random inputs (two more columns than the network reads, the
// features selecting the others) and targets in (0, 1).
std::unique_ptr<Data> RandomRows(int rows, int inputs, int outputs) {
    // Two columns more than the network reads; SelectFeatures later picks the columns that are
    // used.
    auto data = std::make_unique<Data>(rows, inputs + 2, outputs, false);
    data->RewindCursor();
    std::vector<double> in(static_cast<std::size_t>(inputs + 2)),
        out(static_cast<std::size_t>(outputs));
    for (int r = 0; r < rows; ++r) {
        for (double& v : in) v = KRandomDraw(-2.0, 2.0);
        for (double& v : out) v = KRandomDraw(0.02, 0.98);
        data->AppendRow(in.data(), out.data(), nullptr);
    }
    return data;
}

void SelectFeatures(Data* data, int inputs) {
    std::vector<int> features;
    // Picks columns inputs + 1 down to 2, skipping 0 and 1. For 3 inputs the features are 4, 3, 2,
    // in that reversed order.
    for (int c = inputs + 1; c >= 2; --c) features.push_back(c);
    data->SetInputFeatures(static_cast<int>(features.size()), features.data());
}

// Rows first .. first+count-1 of source, with its feature selection.
std::unique_ptr<Data> ShareOfData(const Data& source, long long first, long long count,
                                  int inputs) {
    // Copies whole rows, unused columns included, so the share selects its features exactly as the
    // full data does.
    auto share = std::make_unique<Data>(static_cast<int>(count), source.GetNumInputs(),
                                        source.GetNumOutputs(), false);
    share->RewindCursor();
    std::vector<double> in(static_cast<std::size_t>(source.GetNumInputs())),
        out(static_cast<std::size_t>(source.GetNumOutputs()));
    for (long long r = first; r < first + count; ++r) {
        source.GetInputRow(static_cast<int>(r), in.data());
        source.GetOutputRow(static_cast<int>(r), out.data());
        share->AppendRow(in.data(), out.data(), nullptr);
    }
    SelectFeatures(share.get(), inputs);
    return share;
}

struct Result {
    double value;
    std::vector<double> gradient;
    // The value at a second point, taken through the value-only path.
    double valueOnly;
};

// x is taken by value because it is changed below before the second evaluation.
Result Evaluate(TBFGSModule& module, Data* data, const TTrainingOptions& options,
                std::vector<double> x, const TRowWeights* weights) {
    auto objective = module.MakeObjective(data, options, true, weights);
    Result r;
    r.gradient.assign(x.size(), 0.0);
    r.value = objective->Evaluate(x.data(), r.gradient.data());
    // Moves to a different point, so the value-only path is not just repeating the first
    // evaluation.
    for (double& w : x) w = w * 0.5 - 0.25;
    r.valueOnly = objective->Evaluate(x.data(), nullptr);
    return r;
}

}  // namespace

// 1 to 4 processes, on networks with skip connections and absent and frozen
// weights, both error functions, row counts of 1, 3 and 5 blocks (the last
// short), both paths, with and without row weights: every process gets the
// one-process bits.
TEST(DistributedObjective, EveryProcessCountGivesTheBitsOfOneProcess) {
    struct NetworkCase {
        const char* name;
        std::unique_ptr<TBasicNetwork> (*build)();
        ErrorFunction errorFunction;
    } networks[] = {
        {"skip, cross-entropy", [] { return SkipNetwork(ActSigmoid); },
         ErrorFunction::kCrossEntropy},
        {"skip, mean squared error", [] { return SkipNetwork(ActLinear); },
         ErrorFunction::kMeanSquaredError},
        {"frozen scaling layer", FrozenScalingNetwork, ErrorFunction::kCrossEntropy},
    };
    for (const auto& network : networks) {
        // At 256 rows per block, 100 rows make 1 block, 700 make 3, and 1100 make 5, with a last
        // block of 76 rows.
        for (int rows : {100, 700, 1100}) {
            for (bool perRow : {false, true})
                for (bool weighted : {false, true}) {
                    SCOPED_TRACE(std::string(network.name) + ", " + std::to_string(rows) + " rows" +
                                 (perRow ? ", per row" : ", blocked") +
                                 (weighted ? ", row weights" : ""));
                    // Seeded by the row count, so every path, weighting and process count sees the
                    // same network, data and weights.
                    SetRandomState(static_cast<uint32_t>(rows));
                    std::unique_ptr<TBasicNetwork> reference = network.build();
                    const int inputs =
                        reference->GetLayer(reference->GetInLayer())->GetNumNeurons();
                    const int outputs =
                        reference->GetLayer(reference->GetOutLayer())->GetNumNeurons();
                    std::unique_ptr<Data> all = RandomRows(rows, inputs, outputs);
                    std::unique_ptr<Data> selected = ShareOfData(*all, 0, rows, inputs);
                    std::vector<double> allWeights;
                    for (int r = 0; r < rows; ++r) {
                        // Every seventh row, starting at row 3, has weight 0, so zero-weight rows
                        // are part of the test.
                        allWeights.push_back(r % 7 == 3 ? 0.0 : KRandomDraw(0.0, 4.0));
                    }
                    const TRowWeights weights = RowWeightsOf(allWeights, SummationOrder::kTree);
                    TTrainingOptions options;
                    options.errorFunction = network.errorFunction;
                    options.summation = SummationOrder::kTree;
                    options.threads = 1;
                    options.evaluator = perRow ? EvaluatorChoice::kPerRow : EvaluatorChoice::kBest;
                    const std::vector<double> x = WeightVector(*reference, 0);
                    // Copied before any module uses reference; each thread builds its own network
                    // from this copy, so no network is shared between threads.
                    const TBasicNetwork pristine(*reference);  // frozen weights too
                    TBFGSModule single(reference.get());
                    const Result expected =
                        Evaluate(single, selected.get(), options, x, weighted ? &weights : nullptr);

                    for (int processes = 1; processes <= 4; ++processes) {
                        SCOPED_TRACE(std::to_string(processes) + " processes");
                        // A fresh meeting per process count, sized to that count, so the barriers
                        // wait for exactly these threads.
                        Meeting meeting(processes);
                        // Sized before any thread starts, so each thread writes only its own
                        // element and the vector is never reallocated.
                        std::vector<Result> results(static_cast<std::size_t>(processes));
                        std::vector<std::thread> threads;
                        for (int rank = 0; rank < processes; ++rank) {
                            threads.emplace_back([&, rank] {
                                auto own = std::make_unique<TBasicNetwork>(pristine);
                                ThreadGroup group(&meeting, rank);
                                TDistribution distribution{&group,
                                                           ShareOfRows(rows, rank, processes)};
                                std::unique_ptr<Data> share =
                                    ShareOfData(*all, distribution.share.FirstRow(),
                                                distribution.share.Rows(), inputs);
                                // The weights of this share's rows only, taken from the full list.
                                const TRowWeights mine = RowWeightsOf(
                                    allWeights, distribution.share, SummationOrder::kTree);
                                TBFGSModule module(own.get());
                                module.SetDistribution(&distribution);
                                results[static_cast<std::size_t>(rank)] = Evaluate(
                                    module, share.get(), options, x, weighted ? &mine : nullptr);
                            });
                        }
                        // Results are read only after every thread has joined.
                        for (auto& t : threads) t.join();
                        for (const Result& r : results) {
                            EXPECT_EQ(Bits({expected.value}), Bits({r.value}));
                            EXPECT_EQ(Bits(expected.gradient), Bits(r.gradient));
                            EXPECT_EQ(Bits({expected.valueOnly}), Bits({r.valueOnly}));
                        }
                    }
                }
        }
    }
}

// The shares: whole blocks, as equal as possible, in rank order; fewer
// blocks than processes leave the first processes without rows.
TEST(DistributedObjective, SharesAreWholeBlocksAsEqualAsPossible) {
    // 1100 rows are 5 blocks; rank 0 gets blocks 0 and 1 (512 rows), and rank 1 gets blocks 2 to 4
    // (256 + 256 + 76 = 588 rows).
    const TRowShare a = ShareOfRows(1100, 0, 2);  // 5 blocks: 2 and 3
    const TRowShare b = ShareOfRows(1100, 1, 2);
    EXPECT_EQ(0, a.FirstRow());
    EXPECT_EQ(512, a.Rows());
    EXPECT_EQ(512, b.FirstRow());
    EXPECT_EQ(588, b.Rows());
    // 100 rows are a single block, so with 3 processes only the last rank gets rows.
    EXPECT_EQ(0, ShareOfRows(100, 0, 3).Rows());
    EXPECT_EQ(0, ShareOfRows(100, 1, 3).Rows());
    EXPECT_EQ(100, ShareOfRows(100, 2, 3).Rows());
    // The subtrees of T(0, 5) inside blocks 2 .. 4: (p2 + p3) and p4.
    const std::vector<TTreeNode> nodes = NodesInside(5, 2, 3);
    ASSERT_EQ(2u, nodes.size());
    EXPECT_EQ(2, nodes[0].lo);
    EXPECT_EQ(4, nodes[0].hi);
    EXPECT_EQ(4, nodes[1].lo);
    EXPECT_EQ(5, nodes[1].hi);
}
