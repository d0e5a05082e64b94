// The hidden layer's activation function on the image workload: one
// evaluation of the objective, with and without gradient, of a 784-100-10
// network with a softmax output layer (cross-entropy) over 6000 rows of
// pixel-like inputs, once with logistic (sigmoid) hidden neurons and once
// with relu ones, on the best instruction set with one thread and with all
// of them. bench_main prints relu's time over the logistic function's from
// the same run.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "DataObject/Data.h"
#include "NeuralNets/Kernels/InstructionSet.h"
#include "NeuralNets/Support/TRandom.h"
#include "NeuralNets/Support/TThreadTeam.h"
#include "NeuralNets/TBasicNetwork.h"
#include "NeuralNets/Training/TBFGSModule.h"

namespace {

constexpr int kRows = 6000;
constexpr int kInputs = 784;
constexpr int kHidden = 100;
constexpr int kClasses = 10;

// Inputs in [0, 1), a quarter of them 0 as in images; one-hot targets.
std::unique_ptr<Data> ImageRows() {
    auto data = std::make_unique<Data>(kRows, kInputs, kClasses, false);
    data->RewindCursor();
    uint64_t state = 77;
    std::vector<double> in(kInputs), target(kClasses);
    for (int r = 0; r < kRows; ++r) {
        for (double& v : in) {
            state = state * 6364136223846793005ULL + 1442695040888963407ULL;
            const double u = static_cast<double>(state >> 11) / 9007199254740992.0;
            v = u < 0.25 ? 0.0 : u;
        }
        for (int k = 0; k < kClasses; ++k) target[k] = k == r % kClasses ? 1.0 : 0.0;
        data->AppendRow(in.data(), target.data(), nullptr);
    }
    return data;
}

// Bias, inputs, hidden layer of fn, softmax output; the same weights for
// either function.
std::unique_ptr<TBasicNetwork> ImageNetwork(ActFunction fn) {
    auto net = std::make_unique<TBasicNetwork>(4);
    TBasicNetwork* n = net.get();
    n->SetLayer(0, new TSimpleLayer(n, 0, 1));
    n->GetLayer(0)->SetActFunction(ActBias);
    n->SetLayer(1, new TSimpleInputLayer(n, 1, kInputs));
    n->SetLayer(2, new TSimpleLayer(n, 2, kHidden));
    n->GetLayer(2)->SetActFunction(fn);
    n->SetLayer(3, new TSoftmaxLayer(n, 3, kClasses));
    n->GetLayer(3)->SetActFunction(ActLinear);
    for (auto [from, to] : {std::pair{0, 2}, {1, 2}, {0, 3}, {2, 3}}) n->Connect(from, to);
    n->SetInLayer(1);
    n->SetOutLayer(3);
    SetRandomState(3);
    n->Randomize(-0.08, 0.08);
    return net;
}

Data* Rows() {
    static std::unique_ptr<Data> rows = ImageRows();
    return rows.get();
}

void Evaluation(benchmark::State& state, ActFunction fn, int threads, bool withGradient) {
    std::unique_ptr<TBasicNetwork> net = ImageNetwork(fn);
    TTrainingOptions options;
    options.errorFunction = ErrorFunction::kCrossEntropy;
    options.threads = threads;
    TBFGSModule module(net.get());
    auto objective = module.MakeObjective(Rows(), options);
    std::vector<double> x(static_cast<size_t>(net->GetNumWeights(0)));
    net->GetWeights(x.data(), 0);
    std::vector<double> gradient(x.size());
    objective->Evaluate(x.data(), gradient.data());  // compiles the plan
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            objective->Evaluate(x.data(), withGradient ? gradient.data() : nullptr));
        benchmark::ClobberMemory();
    }
}

int Register() {
    const int all = TThreadTeam::Processors();
    for (int threads : all == 1 ? std::vector<int>{1} : std::vector<int>{1, all}) {
        for (bool gradient : {true, false}) {
            for (auto [name, fn] : {std::pair{"logistic", ActSigmoid}, {"relu", ActRelu}}) {
                const std::string label = std::string("Activation/images/") +
                                          (gradient ? "gradient/" : "value/") + name +
                                          "/threads:" + std::to_string(threads);
                benchmark::RegisterBenchmark(label.c_str(), Evaluation, fn, threads, gradient)
                    ->Unit(benchmark::kMillisecond)
                    ->UseRealTime();
            }
        }
    }
    return 0;
}

const int registered = Register();

}  // namespace
