#ifndef BENCH_BENCH_DATAPATH_H
#define BENCH_BENCH_DATAPATH_H

#include <map>
#include <string>

// The companion programs' data path at the size of real data sets
// (bench_datapath.cpp): kestran-import's rate, kestran-eval's rows per
// second beside KESTRAN's own value evaluation, and the peak memory of
// importing.

// The option that makes the benchmark program import the CSV file named
// after it (its last column the class) in a process of its own and print its
// resident memory before and at the peak, and the values imported.
constexpr char kImportPeakOption[] = "--kestran-import-peak=";
int RunImportPeak(const char* csvFile);

// The lines of this run: realTimes holds every benchmark's real time per
// iteration by name.
void ReportDataPath(const std::map<std::string, double>& realTimes);

#endif
