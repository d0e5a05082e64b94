#ifndef NEURALNETS_MEMORYBUDGET_H
#define NEURALNETS_MEMORYBUDGET_H

#include <string>

class TBasicNetwork;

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

// A size in bytes for messages: "512 bytes", "12.3 KB", "943.6 MB", "96.0 GB"
// (powers of 1000).
std::string FormatBytes(unsigned long long bytes);

// The estimated cost of the parts of a network: a layer of neurons (the
// neuron object and its value cell each), a weight block between layers of
// the given sizes (a block keeps every possible weight with its flag byte,
// and an index entry per row), and a whole network (layers, blocks, the
// matrix of blocks).
unsigned long long LayerBytes(long long neurons, bool gainNeurons);
unsigned long long BlockBytes(long long fromNeurons, long long toNeurons);
unsigned long long BlockMatrixBytes(long long numLayers);
unsigned long long NetworkBytes(TBasicNetwork* network);

// The estimated cost of a data set table of rows rows holding the given
// numbers of values per row (and a label list per row when labels).
unsigned long long DataSetBytes(long long rows, long long valuesPerRow, bool labels);

#endif
