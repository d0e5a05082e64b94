// The data path of the companion programs at the size of real data sets,
// on CSV files shaped like Fashion-MNIST's training set: a generated one
// (60000 rows of 784 pixels, integers 0 to 255, half of them 0, and a class
// column 0 to 9: about 138 MB) and the real ones where bench/images has
// fetched them (${XDG_CACHE_HOME:-$HOME/.cache}/kestran-bench/images/).
//   Import/<csv>         kestran-import's work (--class): the CSV file read,
//                        its values held, the data set file written.
//   Eval/<data>/<H>/program+value  in each iteration, kestran-eval's work on
//                        a 784-H-10 network as kestran-create --standardize
//                        makes it (inputs scaled in the network, sigmoid
//                        hidden and output layers), with all threads: the
//                        evaluator made, every row run, the report gathered;
//                        then one value evaluation of KESTRAN's objective on
//                        the same network and rows (the blocked evaluator,
//                        made once, no gradient), with all threads. Each is
//                        timed on its own.
//   Eval/<data>/32/per-row  the network's Recall row after row, as
//                        kestran-eval went before, over the first 3000 rows.
// The real training file, once imported, is also read by the data set
// reader and the strtod loop, with the peak memory of reading
// (bench_dataset_files.cpp).

#include "bench_datapath.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "DataObject/Data.h"
#include "FileHandler/Filer.h"
#include "NeuralNets/Evaluator/TBlockedEvaluator.h"
#include "NeuralNets/Support/TRandom.h"
#include "NeuralNets/Support/TThreadTeam.h"
#include "NeuralNets/TErrorObj.h"
#include "NeuralNets/TMLPNetwork.h"
#include "ProgramSupport/ProgramError.h"
#include "Tools/Create/NetworkBuilder.h"
#include "Tools/Eval/Evaluation.h"
#include "Tools/Import/CsvImport.h"
#include "Tools/Import/CsvReader.h"
#include "bench_dataset_files.h"

namespace {

namespace fs = std::filesystem;

constexpr int kRows = 60000;
constexpr int kPixels = 784;
constexpr int kClasses = 10;
constexpr int kHiddenSizes[] = {32, 100};
constexpr int kPerRowRows = 3000;  // the row-by-row recall takes seconds for all rows

struct CsvFile {
    std::string label;      // as the report names it
    std::string path;       // empty until the generated file is written
    bool generated;         // written by this run (and removed at its end)
    std::string dataLabel;  // its data set file's label (bench_dataset_files.cpp)
};

std::vector<CsvFile>& CsvFiles() {
    static std::vector<CsvFile> files;
    return files;
}

// The Fashion-MNIST CSV layout: a header line p0..p783,class, then the
// pixels and the class of each row.
bool WriteFashionCsv(const std::string& path) {
    std::ofstream out(path, std::ios::binary);
    std::string line;
    for (int c = 0; c < kPixels; ++c) line += "p" + std::to_string(c) + ",";
    out << line << "class\n";
    uint64_t state = 20170825;
    auto next = [&state] {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return state >> 33;
    };
    for (int r = 0; r < kRows; ++r) {
        line.clear();
        for (int c = 0; c < kPixels; ++c) {
            const uint64_t draw = next();
            line += std::to_string(draw % 2 == 0 ? 0 : 1 + (draw >> 1) % 255);
            line += ',';
        }
        line += std::to_string(next() % kClasses);
        line += '\n';
        out << line;
    }
    return static_cast<bool>(out.flush());
}

const std::string& CsvPathOf(CsvFile& file) {
    if (file.generated && file.path.empty()) {
        const std::string path = GeneratedPath(file.label + ".csv");
        if (WriteFashionCsv(path)) file.path = path;
    }
    return file.path;
}

int64_t SizeOf(const std::string& path) {
    std::error_code error;
    const auto size = fs::file_size(path, error);
    return error ? 0 : static_cast<int64_t>(size);
}

// What kestran-import does with --class class: the table read, every row
// written to destination. Returns the values held.
long long ImportFile(const std::string& csv, const std::string& destination) {
    std::ifstream in(csv, std::ios::binary);
    CsvReader reader(in, csv, 0);
    ImportColumns columns;
    columns.classColumn = "class";
    const ImportedTable table = ImportCsv(reader, csv, columns);
    std::vector<int> rows(static_cast<size_t>(table.rows));
    for (int r = 0; r < table.rows; ++r) rows[static_cast<size_t>(r)] = r;
    WriteImportedRows(table, rows, csv, destination);
    return static_cast<long long>(table.rows) *
           static_cast<long long>(table.inputNames.size() + table.outputNames.size());
}

void Import(benchmark::State& state, size_t index) {
    CsvFile& file = CsvFiles()[index];
    const std::string& csv = CsvPathOf(file);
    if (csv.empty()) {
        state.SkipWithError("cannot write the file");
        return;
    }
    const std::string destination = GeneratedPath(file.label + "-imported.dat");
    for (auto _ : state) {
        try {
            benchmark::DoNotOptimize(ImportFile(csv, destination));
        } catch (const ProgramError& error) {
            state.SkipWithError(error.what());
            break;
        }
    }
    std::error_code ignored;
    fs::remove(destination, ignored);
    state.SetBytesProcessed(state.iterations() * SizeOf(csv));
}

// The rows of a data set file (one file at a time) and a 784-H-10 network
// as kestran-create --standardize makes it for them.
struct EvalSetup {
    std::string label;
    int hidden = 0;
    std::unique_ptr<Data> data;
    std::unique_ptr<TMLPNetwork> network;
    std::vector<double> weights;
};

EvalSetup* SetupFor(const std::string& label, int hidden) {
    static EvalSetup setup;
    if (setup.label != label || !setup.data) {
        setup = EvalSetup();
        const std::string path = DataSetFile(label);
        if (path.empty()) return nullptr;
        FileTools tools;
        Data* read = nullptr;
        if (ReadDataSet(tools, path.c_str(), &read) != SUCCESS || read == nullptr) return nullptr;
        setup.data.reset(read);
        setup.label = label;
    }
    if (setup.hidden != hidden || !setup.network) {
        InputScaling scaling;
        try {
            scaling = MeasureInputs(*setup.data, label);
        } catch (const ProgramError&) {
            return nullptr;
        }
        NetworkShape shape;
        shape.sizes = {kPixels, hidden, kClasses};
        shape.scaling = &scaling;
        setup.network = BuildNetwork(shape);
        SetRandomState(1);
        InitializeWeights(setup.network.get(), 0.0);
        setup.weights.resize(static_cast<size_t>(setup.network->GetNumWeights(0)));
        setup.network->GetWeights(setup.weights.data(), 0);
        setup.hidden = hidden;
    }
    return &setup;
}

// Seconds of kestran-eval's work and of one value evaluation, summed over
// the iterations of a pair benchmark, by its name.
struct PairTimes {
    double program = 0.0;
    double value = 0.0;
    long iterations = 0;
};

std::map<std::string, PairTimes>& Pairs() {
    static std::map<std::string, PairTimes> pairs;
    return pairs;
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Each iteration runs kestran-eval's work, then one value evaluation, so
// that both see the same load of a shared machine.
void EvalPair(benchmark::State& state, std::string label, int hidden, std::string name) {
    EvalSetup* s = SetupFor(label, hidden);
    if (s == nullptr) {
        state.SkipWithError("no data set");
        return;
    }
    const int threads = TThreadTeam::Processors();
    std::unique_ptr<TBlockedEvaluator> evaluator =
        TBlockedEvaluator::Create(s->network.get(), s->data.get(), BestInstructionSet());
    TThreadTeam team(threads);
    TErrorRMSObj error(kClasses);
    PairTimes times;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        const Evaluation evaluation =
            Evaluate(s->network.get(), s->data.get(), {}, nullptr, threads);
        benchmark::DoNotOptimize(evaluation.rmsError);
        times.program += SecondsSince(start);
        start = std::chrono::steady_clock::now();
        error.Reset();
        evaluator->Run(s->weights.data(), &error, kMeanSquaredError, false, nullptr, &team);
        benchmark::DoNotOptimize(error.GetError());
        times.value += SecondsSince(start);
        ++times.iterations;
    }
    Pairs()[name] = times;
}

void EvalPerRow(benchmark::State& state, std::string label, int hidden) {
    EvalSetup* s = SetupFor(label, hidden);
    if (s == nullptr) {
        state.SkipWithError("no data set");
        return;
    }
    std::vector<double> in(kPixels), target(kClasses), out(kClasses);
    TErrorRMSObj error(kClasses);
    const int rows = std::min(kPerRowRows, s->data->GetNumDataRows());
    for (auto _ : state) {
        error.Reset();
        s->data->RewindCursor();
        for (int r = 0; r < rows; ++r) {
            s->data->GetNextRow(in.data(), target.data(), nullptr);
            s->network->Recall(in.data(), out.data());
            error.AddPattern(target.data(), out.data());
        }
        benchmark::DoNotOptimize(error.GetError());
    }
}

std::string ImportName(const CsvFile& file) { return "Import/" + file.label; }
std::string EvalName(const std::string& data, int hidden, const char* what) {
    return "Eval/" + data + "/" + std::to_string(hidden) + "/" + what;
}

int Register() {
    std::vector<CsvFile>& files = CsvFiles();
    files.push_back({"fashion-shaped-csv", "", true, kFashionShaped});
    const std::string images = BenchCacheFolder().empty()
                                   ? std::string()
                                   : (fs::path(BenchCacheFolder()) / "images").string();
    for (const char* name : {"train-6000.csv", "test.csv"}) {
        const std::string path = images.empty() ? "" : (fs::path(images) / name).string();
        std::error_code error;
        if (path.empty() || !fs::is_regular_file(path, error)) continue;
        const std::string dataLabel = "fashion-mnist-" + fs::path(name).stem().string();
        files.push_back({fs::path(name).stem().string() + "-csv", path, false, dataLabel});
        AddDataSetFile(dataLabel, [path](const std::string& destination) {
            try {
                return ImportFile(path, destination) > 0;
            } catch (const ProgramError&) {
                return false;
            }
        });
    }
    for (size_t i = 0; i < files.size(); ++i) {
        benchmark::RegisterBenchmark(ImportName(files[i]).c_str(), Import, i)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->MinTime(1.0);
    }
    // kestran-eval on the training shapes (the test file has a sixth of the
    // rows: nothing new).
    for (const CsvFile& file : files) {
        if (file.label == "test-csv") continue;
        for (int hidden : kHiddenSizes) {
            const std::string& data = file.dataLabel;
            const std::string pair = EvalName(data, hidden, "program+value");
            benchmark::RegisterBenchmark(pair.c_str(), EvalPair, data, hidden, pair)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime()
                ->MinTime(2.0);
            if (hidden != kHiddenSizes[0]) continue;
            benchmark::RegisterBenchmark(EvalName(data, hidden, "per-row").c_str(), EvalPerRow,
                                         data, hidden)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime()
                ->MinTime(1.0);
        }
    }
    return 0;
}

const int registered = Register();

}  // namespace

int RunImportPeak(const char* csvFile) {
    const long startKB = StatusKilobytes("VmRSS");
    const std::string destination = GeneratedPath("import-peak.dat");
    long long values = 0;
    try {
        values = ImportFile(csvFile, destination);
    } catch (const ProgramError&) {
        return 1;
    }
    const long peakKB = StatusKilobytes("VmHWM");
    std::error_code ignored;
    fs::remove(destination, ignored);
    std::printf("%ld %ld %lld\n", startKB, peakKB, values);
    return 0;
}

void ReportDataPath(const std::map<std::string, double>& realTimes) {
    std::printf(
        "\nData path, this run (MB = 10^6 bytes; rates per second of real time; %d "
        "threads for kestran-eval and the value evaluation):\n",
        TThreadTeam::Processors());
    for (CsvFile& file : CsvFiles()) {
        const double seconds = RateOf(realTimes, ImportName(file)) / 1e3;  // ms per iteration
        if (seconds <= 0 || file.path.empty()) continue;
        const double bytes = static_cast<double>(SizeOf(file.path));
        std::printf("  kestran-import %s, %.1f MB: %.0f MB/s\n", file.label.c_str(),
                    Megabytes(bytes), Megabytes(bytes) / seconds);
        const Peak peak = MeasurePeak(kImportPeakOption, file.path);
        if (peak.peakKB >= 0) {
            const double values = 8.0 * static_cast<double>(peak.values);
            const double importing = 1024.0 * static_cast<double>(peak.peakKB - peak.startKB);
            std::printf(
                "    peak memory of importing %.1f MB: %.1f MB for %.1f MB of values "
                "(8 bytes x %lld) = %.3fx\n",
                Megabytes(1024.0 * static_cast<double>(peak.peakKB)), Megabytes(importing),
                Megabytes(values), peak.values, values > 0 ? importing / values : 0.0);
        }
    }
    for (const CsvFile& file : CsvFiles()) {
        for (int hidden : kHiddenSizes) {
            const std::string& data = file.dataLabel;
            const auto found = Pairs().find(EvalName(data, hidden, "program+value"));
            if (found == Pairs().end() || found->second.iterations == 0) continue;
            const PairTimes& pair = found->second;
            const double program = pair.program / static_cast<double>(pair.iterations);
            const double value = pair.value / static_cast<double>(pair.iterations);
            const double perRow = RateOf(realTimes, EvalName(data, hidden, "per-row")) / 1e3;
            if (program <= 0 || value <= 0) continue;
            std::printf(
                "  kestran-eval %s, %d-%d-%d standardized, %d rows: %.0f rows/s; one "
                "value evaluation %.0f rows/s: kestran-eval takes %.2fx its time\n",
                data.c_str(), kPixels, hidden, kClasses, kRows, kRows / program, kRows / value,
                program / value);
            if (perRow > 0) {
                std::printf(
                    "    row-by-row recall (kestran-eval before) %.0f rows/s: "
                    "kestran-eval %.1fx as fast\n",
                    kPerRowRows / perRow, (kRows / program) / (kPerRowRows / perRow));
            }
        }
    }
    std::error_code ignored;
    for (const CsvFile& file : CsvFiles()) {
        if (file.generated && !file.path.empty()) fs::remove(file.path, ignored);
    }
}
