// The benchmark program: runs every registered benchmark, then prints the
// ratios the speed targets are stated in, each from the same run:
//   blocked / per-row      the per-row path's time over each instruction
//                          set's (with one thread and with all), per
//                          workload, with and without gradient;
//   H work / memory pass   the minimiser's O(n^2) work per iteration over one
//                          read pass plus one read-write pass over H;
//   threads                one thread's time over all threads' time;
//   data set file          the reader's bytes per second beside a plain
//                          strtod loop's over the same file;
//   data set files         the same for files of real shapes, with the peak
//                          memory of reading each (bench_dataset_files.cpp);
//   logistic / relu       a logistic hidden layer's evaluation time over a
//                          relu one's on the image workload
//                          (bench_activation.cpp; at least 1 is the target);
//   data path              kestran-import's MB/s and peak memory,
//                          kestran-eval's rows per second beside one value
//                          evaluation of KESTRAN's objective
//                          (bench_datapath.cpp).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "FileHandler/ParseTools.h"
#include "bench_datapath.h"
#include "bench_dataset_files.h"

namespace {

// Remembers every result's real time per iteration while the console
// reporter prints it.
class RecordingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && run.iterations > 0) {
                std::string name = run.benchmark_name();
                const std::string suffix = "/real_time";
                if (name.size() > suffix.size() &&
                    name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
                    name.resize(name.size() - suffix.size());
                }
                times[name] = run.GetAdjustedRealTime();
                auto rate = run.counters.find("bytes_per_second");
                if (rate != run.counters.end()) bytesPerSecond[name] = rate->second.value;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
    std::map<std::string, double> bytesPerSecond;
};

void Ratio(const std::map<std::string, double>& t, const std::string& label,
           const std::string& slow, const std::string& fast) {
    auto a = t.find(slow);
    auto b = t.find(fast);
    if (a == t.end() || b == t.end() || b->second <= 0) return;
    std::printf("  %-58s %7.2fx\n", label.c_str(), a->second / b->second);
}

// The data set reader against the strtod loop, in MB/s (10^6 bytes per
// second of CPU time).
void DataSetLine(const std::map<std::string, double>& rates) {
    auto reader = rates.find("BM_ReadDataSet/readAhead:" + std::to_string(FileTools::kReadAhead));
    auto loop = rates.find("BM_StrtodLoop");
    if (reader == rates.end() || loop == rates.end() || loop->second <= 0) return;
    char label[96];
    std::snprintf(label, sizeof label, "data set read %.0f MB/s / strtod loop %.0f MB/s",
                  reader->second / 1e6, loop->second / 1e6);
    std::printf("  %-58s %7.2fx\n", label, reader->second / loop->second);
}

void PrintRatios(const std::map<std::string, double>& t,
                 const std::map<std::string, double>& rates) {
    std::printf("\nRatios from this run (larger is faster):\n");
    DataSetLine(rates);
    for (const auto& entry : t) {
        const std::string& name = entry.first;
        // Evaluate/<W>/<mode>/<path>/threads:<k>
        if (name.rfind("Evaluate/", 0) == 0 && name.find("/PerRow/") == std::string::npos) {
            const size_t path = name.find('/', name.find('/', 9) + 1) + 1;
            const std::string perRow = name.substr(0, path) + "PerRow/threads:1";
            Ratio(t, "per-row / " + name.substr(9), perRow, name);
        }
        // UpdateH/n:<n>/threads:<k>
        if (name.rfind("UpdateH/", 0) == 0) {
            const std::string n = name.substr(8, name.find('/', 8) - 8);
            Ratio(t, "H work / memory pass, " + name.substr(8), name, "MemoryPass/" + n);
            if (name.find("/threads:1") == std::string::npos) {
                Ratio(t, "threads: H work, " + n + ", 1 / " + name.substr(name.rfind(':') + 1),
                      "UpdateH/" + n + "/threads:1", name);
            }
        }
        // Activation/images/<mode>/relu/threads:<k>: logistic's time over relu's.
        if (name.rfind("Activation/", 0) == 0 && name.find("/relu/") != std::string::npos) {
            std::string logistic = name;
            logistic.replace(name.find("/relu/"), 6, "/logistic/");
            std::string label = name.substr(11);
            label.replace(label.find("/relu/"), 6, "/");
            Ratio(t, "logistic / relu, " + label, logistic, name);
        }
        if (name.rfind("Iteration/", 0) == 0 && name.find("/threads:1") == std::string::npos) {
            const std::string base = name.substr(0, name.rfind('/'));
            Ratio(t, "threads: " + base + ", 1 / " + name.substr(name.rfind(':') + 1),
                  base + "/threads:1", name);
        }
        if (name.rfind("Evaluate/", 0) == 0 && name.find("/threads:1") == std::string::npos) {
            const std::string base = name.substr(0, name.rfind('/'));
            Ratio(t,
                  "threads: " + name.substr(9, name.rfind('/') - 9) + ", 1 / " +
                      name.substr(name.rfind(':') + 1),
                  base + "/threads:1", name);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    const size_t optionLength = sizeof kReadPeakOption - 1;
    if (argc == 2 && std::strncmp(argv[1], kReadPeakOption, optionLength) == 0) {
        return RunReadPeak(argv[1] + optionLength);
    }
    const size_t importLength = sizeof kImportPeakOption - 1;
    if (argc == 2 && std::strncmp(argv[1], kImportPeakOption, importLength) == 0) {
        return RunImportPeak(argv[1] + importLength);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintRatios(reporter.times, reporter.bytesPerSecond);
    ReportDataPath(reporter.times);
    ReportDataSetFiles(reporter.bytesPerSecond);
    benchmark::Shutdown();
    return 0;
}
