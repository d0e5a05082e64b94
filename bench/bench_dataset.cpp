// Data set files: writing and reading back a training set of 20000 rows of
// 100 inputs and 10 outputs (about 40 MB), the same file read by a plain
// strtod loop for comparison, and one pass of sequential reads over it.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "FileHandler/Filer.h"
#include "bench_dataset_files.h"

namespace {

constexpr int kRows = 20000;
constexpr int kInputs = 100;
constexpr int kOutputs = 10;

// Values in [-1, 1) with full precision, so every value is written with 15
// significant digits, as normalised training data is.
std::unique_ptr<Data> MakeTrainingSet() {
    auto data = std::make_unique<Data>(kRows, kInputs, kOutputs, false);
    uint64_t state = 12345;
    auto next = [&state] {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(state >> 11) / 9007199254740992.0 * 2.0 - 1.0;
    };
    std::vector<double> inputs(kInputs);
    std::vector<double> outputs(kOutputs);
    for (int r = 0; r < kRows; ++r) {
        for (double& v : inputs) v = next();
        for (double& v : outputs) v = next();
        data->AppendRow(inputs.data(), outputs.data(), nullptr);
    }
    return data;
}

std::string BenchFile() {
    return (std::filesystem::temp_directory_path() /
            ("kestran_bench_dataset_" + std::to_string(::getpid()) + ".dat"))
        .string();
}

void BM_WriteDataSet(benchmark::State& state) {
    std::unique_ptr<Data> data = MakeTrainingSet();
    std::string file = BenchFile();
    FileTools tools;
    for (auto _ : state) {
        if (WriteDataSet(tools, file.c_str(), data.get(), nullptr, nullptr) != SUCCESS) {
            state.SkipWithError("write failed");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() *
                            static_cast<int64_t>(std::filesystem::file_size(file)));
    std::filesystem::remove(file);
}

// The training set written to a file of its own, removed at the end.
class TrainingSetFile {
public:
    TrainingSetFile() : path(BenchFile()) {
        std::unique_ptr<Data> data = MakeTrainingSet();
        FileTools tools;
        written = WriteDataSet(tools, path.c_str(), data.get(), nullptr, nullptr) == SUCCESS;
    }
    ~TrainingSetFile() {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
    }
    TrainingSetFile(const TrainingSetFile&) = delete;
    TrainingSetFile& operator=(const TrainingSetFile&) = delete;

    const char* Name() const { return path.c_str(); }
    bool Written() const { return written; }
    int64_t Bytes() const { return static_cast<int64_t>(std::filesystem::file_size(path)); }

private:
    std::string path;
    bool written = false;
};

// Reads the file whole; the argument is the read-ahead of the rows (0: the
// statement reader alone, byte by byte, as the rows were read before).
void BM_ReadDataSet(benchmark::State& state) {
    TrainingSetFile file;
    if (!file.Written()) {
        state.SkipWithError("write failed");
        return;
    }
    FileTools tools;
    tools.SetReadAhead(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        Data* read = nullptr;
        if (ReadDataSet(tools, file.Name(), &read) != SUCCESS) {
            state.SkipWithError("read failed");
            break;
        }
        delete read;
    }
    state.SetBytesProcessed(state.iterations() * file.Bytes());
}

// The yardstick for the reader: the same file converted by a plain strtod
// loop (StrtodSum).
void BM_StrtodLoop(benchmark::State& state) {
    TrainingSetFile file;
    if (!file.Written()) {
        state.SkipWithError("write failed");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(StrtodSum(file.Name()));
    state.SetBytesProcessed(state.iterations() * file.Bytes());
}

// One training pass: rewind, then GetNextRow for every row.
void BM_WalkRows(benchmark::State& state) {
    std::unique_ptr<Data> data = MakeTrainingSet();
    std::vector<double> inputs(kInputs);
    std::vector<double> outputs(kOutputs);
    for (auto _ : state) {
        data->RewindCursor();
        for (int r = 0; r < kRows; ++r) data->GetNextRow(inputs.data(), outputs.data(), nullptr);
        benchmark::DoNotOptimize(inputs.data());
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

}  // namespace

BENCHMARK(BM_WriteDataSet)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadDataSet)
    ->ArgName("readAhead")
    ->Arg(FileTools::kReadAhead)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StrtodLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WalkRows)->Unit(benchmark::kMicrosecond);
