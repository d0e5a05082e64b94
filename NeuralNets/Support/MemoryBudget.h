#ifndef NEURALNETS_MEMORYBUDGET_H
#define NEURALNETS_MEMORYBUDGET_H

#include <string>

// How much memory the program may still take, and what the large parts of
// a run cost, so that sizes declared by a file are checked before anything
// is allocated for them. A file of a few words can declare a layer of two
// billion neurons or a network whose inverse Hessian needs terabytes; such
// a size is refused with its cost and the memory available instead of
// being granted by the allocator and then killed by the kernel.

// The memory still available: the machine's available physical memory
// (what the system can hand out without swapping), lowered by the
// process's address-space and data-size limits (ulimit -v, ulimit -d)
// less what it maps already, and by the memory limit of its control group.
unsigned long long AvailableMemory();

// A program may narrow what AvailableMemory answers by defining this
// function (a fuzzing harness gives the checks a budget of its own, so that
// they, not the allocator, meet the large sizes of its inputs). The
// library declares it weak: without a definition nothing changes.
extern "C" unsigned long long KestranMemoryCeiling();

// Sizes that add and multiply without wrapping around: a result that does
// not fit stays at the largest value, which no memory can hold.
inline unsigned long long BytesPlus(unsigned long long a, unsigned long long b) {
    return a > ~0ULL - b ? ~0ULL : a + b;
}
inline unsigned long long BytesTimes(unsigned long long a, unsigned long long b) {
    return b != 0 && a > ~0ULL / b ? ~0ULL : a * b;
}

// The allocator's bookkeeping of one block on the heap (header and
// rounding), and the least it hands out.
constexpr unsigned long long kHeapOverhead = 16;
constexpr unsigned long long kHeapMinimum = 32;
inline unsigned long long HeapBlockBytes(unsigned long long size) {
    return size + kHeapOverhead > kHeapMinimum ? size + kHeapOverhead : kHeapMinimum;
}

// A size in bytes for messages: "512 bytes", "12.3 KB", "943.6 MB", "96.0 GB"
// (powers of 1000).
std::string FormatBytes(unsigned long long bytes);

// The estimated cost of a data set table of rows rows holding the given
// numbers of values per row (and a label list per row when labels).
unsigned long long DataSetBytes(long long rows, long long valuesPerRow, bool labels);

#endif
