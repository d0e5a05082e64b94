// Training: the objective's evaluation, the minimiser's work per iteration
// and a whole training iteration, on two workloads:
//   W2  a 64-32-10 sigmoid MLP with bias over 1797 rows (the size of the
//       handwritten digits set), 2410 weights;
//   W3  a 100-64-10 sigmoid MLP with bias over 20000 rows, 7114 weights.
// Inputs come from a fixed generator, targets are one-hot. Every
// evaluation runs on the per-row path and on each instruction set this
// processor runs, with one thread and with all of them; bench_main prints
// the ratios of the same run at the end.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "DataObject/Data.h"
#include "KQmessage/TKQstructure.h"
#include "NeuralNets/Library/ParameterTree.h"
#include "NeuralNets/Support/TRandom.h"
#include "NeuralNets/Support/TThreadTeam.h"
#include "NeuralNets/TMLPNetwork.h"
#include "NeuralNets/Training/TBFGSModule.h"

namespace {

struct Workload {
    const char* name;
    int rows;
    int sizes[3];
};

const Workload kW2 = {"W2", 1797, {64, 32, 10}};
const Workload kW3 = {"W3", 20000, {100, 64, 10}};

// Inputs in [0, 1), one-hot targets.
std::unique_ptr<Data> MakeData(const Workload& w) {
    const int inputs = w.sizes[0], outputs = w.sizes[2];
    auto data = std::make_unique<Data>(w.rows, inputs, outputs, false);
    data->RewindCursor();
    uint64_t state = 2024;
    std::vector<double> in(static_cast<size_t>(inputs));
    std::vector<double> target(static_cast<size_t>(outputs));
    for (int r = 0; r < w.rows; ++r) {
        for (double& v : in) {
            state = state * 6364136223846793005ULL + 1442695040888963407ULL;
            v = static_cast<double>(state >> 11) / 9007199254740992.0;
        }
        for (int k = 0; k < outputs; ++k)
            target[static_cast<size_t>(k)] = k == r % outputs ? 1.0 : 0.0;
        data->AppendRow(in.data(), target.data(), nullptr);
    }
    return data;
}

// The network, its data set and a trainer, made once per workload.
struct Setup {
    explicit Setup(const Workload& w) : net(3, w.sizes, true), data(MakeData(w)) {
        SetRandomState(1);
        net.Randomize(-0.5, 0.5);
        start.resize(static_cast<size_t>(net.GetNumWeights(0)));
        net.GetWeights(start.data(), 0);
    }
    TMLPNetwork net;
    std::unique_ptr<Data> data;
    std::vector<double> start;
};

Setup& SetupOf(const Workload& w) {
    static std::map<std::string, std::unique_ptr<Setup>> setups;
    auto& s = setups[w.name];
    if (!s) s = std::make_unique<Setup>(w);
    return *s;
}

void Params(TKQstructure* params, const char* evaluator, int threads) {
    params->SetString("ErrorFunction", "MeanSquaredError");
    params->SetString("Evaluator", evaluator);
    params->SetString("Threads", std::to_string(threads).c_str());
}

void Evaluation(benchmark::State& state, const Workload& w, const char* evaluator, int threads,
                bool withGradient) {
    Setup& s = SetupOf(w);
    s.net.SetWeights(s.start.data(), 0);
    TKQstructure params("Params");
    Params(&params, evaluator, threads);
    TBFGSModule module(&s.net);
    auto objective = module.MakeObjective(s.data.get(), ReadTrainingOptions(&params));
    std::vector<double> x = s.start;
    std::vector<double> gradient(x.size());
    objective->Evaluate(x.data(), gradient.data());  // compiles the plan
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            objective->Evaluate(x.data(), withGradient ? gradient.data() : nullptr));
        benchmark::ClobberMemory();
    }
    // Time per row and weight.
    state.counters["per_row_weight"] = benchmark::Counter(
        static_cast<double>(w.rows) * static_cast<double>(x.size()),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// H = identity and a step equal to the gradient change: every product and
// the whole rank-two update run, and H stays the identity (the two
// corrections cancel exactly), so every iteration does the same work.
struct HessianWork {
    explicit HessianWork(int n) : n(n), size(static_cast<size_t>(n)), H(size * size, 0.0) {
        for (size_t i = 0; i < size; ++i) H[i * size + i] = 1.0;
        g.resize(size);
        step.resize(size);
        dg.resize(size);
        hdg.resize(size);
        xi.resize(size);
        scratch.resize(4 * size);
        SetRandomState(5);
        for (size_t i = 0; i < size; ++i) {
            step[i] = KRandomDraw(-1.0, 1.0);
            g[i] = KRandomDraw(-1.0, 1.0);
        }
    }
    int n;
    size_t size;
    std::vector<double> H, g, step, dg, hdg, xi, scratch;
};

HessianWork& HessianOf(int n) {
    static std::map<int, std::unique_ptr<HessianWork>> work;
    auto& w = work[n];
    if (!w) w = std::make_unique<HessianWork>(n);
    return *w;
}

void UpdateH(benchmark::State& state, int n, int threads) {
    HessianWork& h = HessianOf(n);
    TThreadTeam team(threads);
    TMinimizerOptions options;
    options.team = &team;
    for (auto _ : state) {
        h.xi = h.step;
        h.dg = h.step;
        UpdateInverseHessian(n, h.H.data(), h.g.data(), h.dg.data(), h.hdg.data(), h.xi.data(),
                             h.scratch.data(), options);
        benchmark::DoNotOptimize(h.xi.data());
        benchmark::ClobberMemory();
    }
}

// What memory allows: one read pass over a matrix of H's size and one
// read-write pass (its own matrix, so that the writes change nothing the
// other benchmarks use and cannot be optimised away).
void MemoryPass(benchmark::State& state, int n) {
    const size_t cells = static_cast<size_t>(n) * static_cast<size_t>(n);
    std::vector<double> m(cells, 1.0);
    double* H = m.data();
    for (auto _ : state) {
        // Eight independent sums, so that the read runs at memory speed.
        double sums[8] = {0.0};
        for (size_t i = 0; i + 8 <= cells; i += 8) {
            for (int k = 0; k < 8; ++k) sums[k] += H[i + static_cast<size_t>(k)];
        }
        benchmark::DoNotOptimize(sums);
        for (size_t i = 0; i < cells; ++i) H[i] = H[i] + 1.0;
        benchmark::ClobberMemory();
    }
}

// Standard output swallowed while it lives (the progress lines of Train).
class QuietOutput {
public:
    QuietOutput() : saved(std::cout.rdbuf(&sink)) {}
    ~QuietOutput() { std::cout.rdbuf(saved); }

private:
    struct Sink : std::streambuf {
        int overflow(int c) override { return c; }
    } sink;
    std::streambuf* saved;
};

// One whole training iteration from the start weights: the start
// evaluation with gradient, the line search, the gradient at the new point
// and the update of H.
void Iteration(benchmark::State& state, const Workload& w, int threads) {
    Setup& s = SetupOf(w);
    TKQstructure params("Params");
    Params(&params, "AVX512", threads);
    if (!IsSupported(InstructionSet::kAVX512)) Params(&params, "Baseline", threads);
    TBFGSModule module(&s.net);
    QuietOutput quiet;
    for (auto _ : state) {
        s.net.SetWeights(s.start.data(), 0);
        int iterations = 1;
        benchmark::DoNotOptimize(module.Train(s.data.get(), &params, &iterations));
    }
}

std::vector<const char*> Paths() {
    std::vector<const char*> paths = {"PerRow", "Baseline"};
    if (IsSupported(InstructionSet::kAVX2)) paths.push_back("AVX2");
    if (IsSupported(InstructionSet::kAVX512)) paths.push_back("AVX512");
    return paths;
}

std::vector<int> ThreadCounts() {
    const int all = TThreadTeam::Processors();
    if (all == 1) return {1};
    return {1, all};
}

int Register() {
    for (const Workload* w : {&kW2, &kW3}) {
        for (const char* path : Paths()) {
            for (int threads : ThreadCounts()) {
                // The per-row path runs on one thread whatever the setting.
                if (std::string(path) == "PerRow" && threads != 1) continue;
                for (bool gradient : {true, false}) {
                    const std::string name = std::string("Evaluate/") + w->name + "/" +
                                             (gradient ? "gradient" : "value") + "/" + path +
                                             "/threads:" + std::to_string(threads);
                    benchmark::RegisterBenchmark(name.c_str(), Evaluation, *w, path, threads,
                                                 gradient)
                        ->Unit(benchmark::kMillisecond)
                        ->UseRealTime();
                }
            }
        }
    }
    for (int n : {2410, 7114}) {
        benchmark::RegisterBenchmark(("MemoryPass/n:" + std::to_string(n)).c_str(), MemoryPass, n)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        for (int threads : ThreadCounts()) {
            benchmark::RegisterBenchmark(
                ("UpdateH/n:" + std::to_string(n) + "/threads:" + std::to_string(threads)).c_str(),
                UpdateH, n, threads)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
    }
    for (int threads : ThreadCounts()) {
        benchmark::RegisterBenchmark(("Iteration/W3/threads:" + std::to_string(threads)).c_str(),
                                     Iteration, kW3, threads)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    return 0;
}

const int registered = Register();

}  // namespace
