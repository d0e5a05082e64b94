#ifndef BENCH_BENCH_DATASET_FILES_H
#define BENCH_BENCH_DATASET_FILES_H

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

// The yardstick for the reader: the file read whole into memory, then every
// number in it converted by strtod, skipping one byte wherever no number
// starts (the header, the brackets). No rows, no tables, no checks.
double StrtodSum(const char* fileName);

// One line per file read in this run: the reader's MB/s beside the strtod
// loop's and the peak memory of reading (rates: bytes per second by
// benchmark name). Removes the generated files.
void ReportDataSetFiles(const std::map<std::string, double>& bytesPerSecond);

#endif
