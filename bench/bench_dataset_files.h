#ifndef BENCH_BENCH_DATASET_FILES_H
#define BENCH_BENCH_DATASET_FILES_H

#include <functional>
#include <map>
#include <string>

// Data set files shaped like real ones, read by the data set reader and by
// a plain strtod loop, and the peak memory of reading each in a process of
// its own (bench_dataset_files.cpp).

// The option that makes the benchmark program such a process: it reads the
// file named after it and prints its resident memory before reading, its
// peak (both in kB of 1024 bytes) and the number of values read.
constexpr char kReadPeakOption[] = "--kestran-read-peak=";
int RunReadPeak(const char* fileName);

// What a process of its own reports of its memory: resident before the
// work, the peak (both in kB of 1024 bytes), and the values it held.
struct Peak {
    long startKB = -1;
    long peakKB = -1;
    long long values = 0;
};

// Runs this program with option followed by path in a process of its own
// (a fresh image: its peak is its own) and reads the three numbers it
// prints; -1 where it failed.
Peak MeasurePeak(const char* option, const std::string& path);

// A field of /proc/self/status in its unit, kB of 1024 bytes ("VmRSS",
// "VmHWM"), or -1.
long StatusKilobytes(const char* field);

// The value recorded for the benchmark called name, whatever options the
// benchmark library appends to the name ("/min_time:2.000"); 0 when it did
// not run.
double RateOf(const std::map<std::string, double>& values, const std::string& name);

inline double Megabytes(double bytes) { return bytes / 1e6; }

// The yardstick for the reader: the file read whole into memory, then every
// number in it converted by strtod, skipping one byte wherever no number
// starts (the header, the brackets). No rows, no tables, no checks.
double StrtodSum(const char* fileName);

// The label of the generated file shaped like Fashion-MNIST's training set.
constexpr char kFashionShaped[] = "fashion-shaped";

// Where the files this run makes go (a folder of the temporary directory,
// removed by ReportDataSetFiles): the path for a file called name.
std::string GeneratedPath(const std::string& name);

// ${XDG_CACHE_HOME:-$HOME/.cache}/kestran-bench, or "" without either.
std::string BenchCacheFolder();

// One more data set file for the reader, the strtod loop and the peak
// memory of reading, made by make(path) when first asked for and removed
// at the end of the run; registered before the benchmarks run.
void AddDataSetFile(const std::string& label,
                    const std::function<bool(const std::string& path)>& make);

// The path of the data set file called label (made first if this run makes
// it), or "" when there is none or it cannot be made.
std::string DataSetFile(const std::string& label);

// One line per file read in this run: the reader's MB/s beside the strtod
// loop's and the peak memory of reading (rates: bytes per second by
// benchmark name). Removes the generated files.
void ReportDataSetFiles(const std::map<std::string, double>& bytesPerSecond);

#endif
