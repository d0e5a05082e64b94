// Data set files of real shapes: the Fashion-MNIST shape (60000 rows of 784
// pixels, integers 0 to 255, half of them 0, and 10 one-hot outputs: 133 MB
// of text), generated into a folder of the temporary directory, and every
// data set file in ${XDG_CACHE_HOME:-$HOME/.cache}/kestran-bench/ (the real
// Fashion-MNIST files, where a script has fetched them there). Each is read
// by the data set reader and by the strtod loop; after the run, a process
// of its own reads each once more and reports its peak memory.

#include "bench_dataset_files.h"

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "FileHandler/Filer.h"
#include "KQmessage/TKQstructure.h"

// The environment passed to posix_spawn in MeasurePeak, so the child process sees the same
// variables as this one.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// The Fashion-MNIST shape: both the generated file's header and its rows are written from these
// three counts.
constexpr int kFashionRows = 60000;
constexpr int kFashionInputs = 784;
constexpr int kFashionOutputs = 10;

// One entry of Files(); each registered benchmark holds an index into that vector rather than the
// entry itself.
struct BenchFile {
    std::string label;  // as the report names it
    std::string path;   // empty until a file to be made is made
    // Makes the file at the path given, when it is one this run makes (and
    // removes at its end); null for a file that exists.
    std::function<bool(const std::string&)> make;
};

// A function-local static, built on first call, so it exists whenever a registration at static
// initialisation reaches it, whatever the order of the files' initialisers.
std::vector<BenchFile>& Files() {
    static std::vector<BenchFile> files;
    return files;
}

// Named by process id, so two runs at the same time do not write over each other's files.
fs::path GeneratedFolder() {
    return fs::temp_directory_path() / ("kestran_bench_" + std::to_string(::getpid()));
}

// The Fashion-MNIST shape as the data set writer lays rows out: each value
// followed by a blank, two blanks between inputs and outputs.
bool WriteFashionShaped(const std::string& path) {
    // Binary mode keeps each '\n' a single byte, so the file size and bytes per second count
    // exactly what is written.
    std::ofstream out(path, std::ios::binary);
    out << "[FormatVersion = 1.0]\n\n[DataSet]\n[Rows = " << kFashionRows
        << "]\n[Inputs = " << kFashionInputs << "]\n[ExpectedOutputs = " << kFashionOutputs
        << "]\n[GeneratedOutputs = 0]\n[Error = 0]\n\n[Data]\n";
    // A fixed seed: every run generates the same file, so rates are comparable across runs.
    uint64_t state = 20170825;
    auto next = [&state] {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        // The top 31 bits of the 64-bit linear congruential state; its low bits repeat with short
        // periods.
        return state >> 33;
    };
    std::string line;
    for (int r = 0; r < kFashionRows; ++r) {
        line.clear();
        for (int c = 0; c < kFashionInputs; ++c) {
            const uint64_t draw = next();
            // An even draw gives 0, so about half the pixels are 0; an odd one gives 1 + (draw >>
            // 1) % 255, in 1 to 255 (draw 7 gives 1 + 3 = 4).
            line += std::to_string(draw % 2 == 0 ? 0 : 1 + (draw >> 1) % 255);
            line += ' ';
        }
        // The second blank, which with the last input's own blank makes the two between inputs and
        // outputs.
        line += ' ';
        const uint64_t label = next() % kFashionOutputs;
        for (int c = 0; c < kFashionOutputs; ++c)
            line += c == static_cast<int>(label) ? "1 " : "0 ";
        line += '\n';
        // One write per row; line is cleared, not rebuilt, so its capacity is reused across rows.
        out << line;
    }
    out << "[~Data]\n\n[~DataSet]\n";
    // False if any write failed, such as on a full disk, which leaves the path empty in PathOf.
    return static_cast<bool>(out.flush());
}

// The file's path, made first if this run makes it; empty when it cannot
// be made.
const std::string& PathOf(BenchFile& file) {
    // Made at most once, on first use by either benchmark of the file; when make fails the path
    // stays empty and the next call tries again.
    if (file.make && file.path.empty()) {
        const std::string path = GeneratedPath(file.label + ".dat");
        if (file.make(path)) file.path = path;
    }
    return file.path;
}

int64_t SizeOf(const std::string& path) {
    std::error_code error;
    const auto size = fs::file_size(path, error);
    // 0 on error, so a vanished file gives zero bytes processed instead of throwing.
    return error ? 0 : static_cast<int64_t>(size);
}

void ReadFile(benchmark::State& state, size_t index) {
    const std::string& path = PathOf(Files()[index]);
    if (path.empty()) {
        state.SkipWithError("cannot write the file");
        return;
    }
    FileTools tools;
    // One FileTools for all iterations; each iteration deletes what it read, so memory does not
    // grow across iterations.
    for (auto _ : state) {
        Data* read = nullptr;
        if (ReadDataSet(tools, path.c_str(), &read) != SUCCESS) {
            state.SkipWithError("read failed");
            break;
        }
        delete read;
    }
    // The library divides this by CPU time, giving the bytes_per_second counter that the recording
    // reporter keeps and RateOf looks up.
    state.SetBytesProcessed(state.iterations() * SizeOf(path));
}

void StrtodFile(benchmark::State& state, size_t index) {
    const std::string& path = PathOf(Files()[index]);
    if (path.empty()) {
        state.SkipWithError("cannot write the file");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(StrtodSum(path.c_str()));
    state.SetBytesProcessed(state.iterations() * SizeOf(path));
}

// The data set files in the cache, by name.
std::vector<fs::path> CachedDataSets() {
    const std::string cache = BenchCacheFolder();
    if (cache.empty()) return {};
    const fs::path folder = cache;
    std::vector<fs::path> found;
    std::error_code error;
    // The error_code overloads never throw: a missing cache folder or a failed step just ends the
    // loop.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (!it->is_regular_file(error)) continue;
        FileTools tools;
        try {
            // Files IdentifyFile cannot recognise throw FileTools::Error and are skipped;
            // recognised files count only when their head is "data".
            std::unique_ptr<TKQstructure> tree(IdentifyFile(tools, it->path().c_str()));
            if (std::strcmp(tree->GetHead(), "data") == 0) found.push_back(it->path());
        } catch (const FileTools::Error&) {
            // not a data set file
        }
    }
    // Sorted, so registration and report order are the same on every run.
    std::sort(found.begin(), found.end());
    return found;
}

// Shared by registration and report; RateOf matches these names even with the suffix the library
// appends.
std::string ReadName(const std::string& label) { return "DataSetFile/" + label + "/read"; }
std::string StrtodName(const std::string& label) { return "DataSetFile/" + label + "/strtod"; }

void RegisterFile(BenchFile file) {
    std::vector<BenchFile>& files = Files();
    files.push_back(std::move(file));
    // An index, not a reference: later push_back calls can move the vector's elements.
    const size_t i = files.size() - 1;
    // MinTime 2.0 gives each file at least two seconds of iterations.
    benchmark::RegisterBenchmark(ReadName(files[i].label).c_str(), ReadFile, i)
        ->Unit(benchmark::kMillisecond)
        ->MinTime(2.0);
    benchmark::RegisterBenchmark(StrtodName(files[i].label).c_str(), StrtodFile, i)
        ->Unit(benchmark::kMillisecond)
        ->MinTime(2.0);
}

// The generated file first, with no path so it is made lazily; cached files keep their path and a
// null make, so they are never removed.
int Register() {
    RegisterFile({kFashionShaped, "", WriteFashionShaped});
    for (const fs::path& path : CachedDataSets()) {
        RegisterFile({path.filename().string(), path.string(), nullptr});
    }
    return 0;
}

// Runs at static initialisation, before main calls RunSpecifiedBenchmarks.
const int registered = Register();

}  // namespace

long StatusKilobytes(const char* field) {
    std::ifstream status("/proc/self/status");
    const std::string prefix = std::string(field) + ":";
    for (std::string line; std::getline(status, line);) {
        if (line.compare(0, prefix.size(), prefix) == 0) {
            // A line such as "VmHWM:   12345 kB": strtol skips the blanks and stops at " kB".
            return std::strtol(line.c_str() + prefix.size(), nullptr, 10);
        }
    }
    // Also reached when the status file cannot be opened.
    return -1;
}

Peak MeasurePeak(const char* option, const std::string& path) {
    Peak peak;
    int pipeEnds[2];
    // Without a pipe every field stays -1, and the report says "not measured".
    if (::pipe(pipeEnds) != 0) return peak;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    const std::string argument = option + path;
    // This same program: main sees the option and calls RunReadPeak, and as a fresh image its
    // high-water mark counts only its own reading.
    char program[] = "/proc/self/exe";
    char* arguments[] = {program, const_cast<char*>(argument.c_str()), nullptr};
    pid_t child = 0;
    const int spawned = posix_spawn(&child, program, &actions, nullptr, arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    std::string text;
    char buffer[256];
    for (ssize_t got; (got = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;) {
        text.append(buffer, static_cast<size_t>(got));
    }
    ::close(pipeEnds[0]);
    // After a failed spawn the pipe is still drained and closed, but there is no child to wait
    // for.
    if (spawned != 0) return peak;
    int status = 0;
    ::waitpid(child, &status, 0);
    // Parsed only on exit status 0; RunReadPeak returns 1 when the read fails, leaving -1.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        std::sscanf(text.c_str(), "%ld %ld %lld", &peak.startKB, &peak.peakKB, &peak.values);
    }
    return peak;
}

// The first key that starts with name and either ends there or continues with '/':
// "DataSetFile/x/read" matches "DataSetFile/x/read/min_time:2.000" but not
// "DataSetFile/x/readahead".
double RateOf(const std::map<std::string, double>& bytesPerSecond, const std::string& name) {
    for (const auto& entry : bytesPerSecond) {
        const std::string& key = entry.first;
        if (key.compare(0, name.size(), name) == 0 &&
            (key.size() == name.size() || key[name.size()] == '/')) {
            return entry.second;
        }
    }
    return 0.0;
}

double StrtodSum(const char* fileName) {
    std::ifstream in(fileName, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    double sum = 0.0;
    const char* p = text.c_str();
    // The terminating NUL of c_str ends the loop; strtod skips leading blanks itself.
    while (*p != '\0') {
        char* end = nullptr;
        const double value = std::strtod(p, &end);
        // No number starts here (a bracket, a letter), so one byte is skipped.
        if (end == p) {
            ++p;
            continue;
        }
        sum += value;
        p = end;
    }
    return sum;
}

int RunReadPeak(const char* fileName) {
    // Resident memory before reading; VmHWM after it is the process's peak, including the read.
    const long startKB = StatusKilobytes("VmRSS");
    FileTools tools;
    Data* read = nullptr;
    if (ReadDataSet(tools, fileName, &read) != SUCCESS || read == nullptr) return 1;
    const long peakKB = StatusKilobytes("VmHWM");
    // Computed in 64 bits: the Fashion shape gives 60000 x (784 + 10) = 47,640,000 values.
    const long long values =
        static_cast<long long>(read->GetNumRows()) * (read->GetNumInputs() + read->GetNumOutputs());
    delete read;
    std::printf("%ld %ld %lld\n", startKB, peakKB, values);
    return 0;
}

void ReportDataSetFiles(const std::map<std::string, double>& bytesPerSecond) {
    bool header = false;
    for (BenchFile& file : Files()) {
        const double read = RateOf(bytesPerSecond, ReadName(file.label));
        const double loop = RateOf(bytesPerSecond, StrtodName(file.label));
        // Skips files whose read benchmark was filtered out or whose file was never made.
        if (read <= 0 || file.path.empty()) continue;
        if (!header) {
            std::printf("\nData set files, this run (MB = 10^6 bytes; rates per CPU second):\n");
            header = true;
        }
        std::printf("  %s, %.1f MB: read %.0f MB/s", file.label.c_str(),
                    Megabytes(static_cast<double>(SizeOf(file.path))), Megabytes(read));
        if (loop > 0) {
            // Above 1 means the reader is faster than the strtod loop.
            std::printf(" / strtod loop %.0f MB/s = %.2fx", Megabytes(loop), read / loop);
        }
        std::printf("\n");
        // One child per file, after all benchmarks, so this process's own memory does not enter
        // the peak.
        const Peak peak = MeasurePeak(kReadPeakOption, file.path);
        if (peak.peakKB < 0) {
            std::printf("    peak memory of reading: not measured\n");
            continue;
        }
        // Eight bytes per value held as a double: 47,640,000 values are 381.1 MB.
        const double values = 8.0 * static_cast<double>(peak.values);
        // kB to bytes: the growth of memory during the read alone.
        const double reading = 1024.0 * static_cast<double>(peak.peakKB - peak.startKB);
        std::printf(
            "    peak memory of reading %.1f MB (%.1f MB before reading): %.1f MB for %.1f MB of "
            "values (8 bytes x %lld) = %.3fx\n",
            Megabytes(1024.0 * static_cast<double>(peak.peakKB)),
            Megabytes(1024.0 * static_cast<double>(peak.startKB)), Megabytes(reading),
            Megabytes(values), peak.values, values > 0 ? reading / values : 0.0);
    }
    std::error_code ignored;
    for (const BenchFile& file : Files()) {
        // Only files this run made; cached files have a null make and stay.
        if (file.make && !file.path.empty()) fs::remove(file.path, ignored);
    }
    fs::remove_all(GeneratedFolder(), ignored);
}

std::string GeneratedPath(const std::string& name) {
    std::error_code ignored;
    // Errors are ignored here; a folder that cannot be made shows up as a failed write in make.
    fs::create_directories(GeneratedFolder(), ignored);
    return (GeneratedFolder() / name).string();
}

void AddDataSetFile(const std::string& label,
                    const std::function<bool(const std::string& path)>& make) {
    // Registers the read and strtod benchmarks at once, so it must be called before the benchmarks
    // run.
    RegisterFile({label, "", make});
}

std::string DataSetFile(const std::string& label) {
    for (BenchFile& file : Files()) {
        // The first file with this label; a generated file is made here if it is not yet.
        if (file.label == label) return PathOf(file);
    }
    return "";
}

std::string BenchCacheFolder() {
    const char* cache = std::getenv("XDG_CACHE_HOME");
    const char* home = std::getenv("HOME");
    // XDG_CACHE_HOME wins when set and non-empty; an empty value falls through to HOME.
    if (cache != nullptr && *cache != '\0') return (fs::path(cache) / "kestran-bench").string();
    if (home != nullptr && *home != '\0') {
        return (fs::path(home) / ".cache" / "kestran-bench").string();
    }
    return "";
}
