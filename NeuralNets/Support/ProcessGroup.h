#ifndef NEURALNETS_SUPPORT_PROCESSGROUP_H
#define NEURALNETS_SUPPORT_PROCESSGROUP_H

#include <string>
#include <vector>

// The processes of one training run, each holding a contiguous range of the
// blocks of rows (kSummationBlockRows rows each, TreeSum.h). The library
// knows only this interface; the message-passing flavour of the program
// provides one over MPI, and a run of one process needs none.
//
// Every operation is collective: every process of the group calls it, in
// the same order, with arguments of the same shape.
class TProcessGroup {
public:
    virtual ~TProcessGroup() = default;

    virtual int Rank() const = 0;
    virtual int Size() const = 0;

    // Every process's values, in rank order: all[r] holds what process r
    // gave (the counts may differ). Moves bytes only; no arithmetic.
    virtual void AllGather(const std::vector<double>& mine,
                           std::vector<std::vector<double>>* all) = 0;
    // Whether any process gave true.
    virtual bool Any(bool mine) = 0;
    // The bytes this process has sent to the others so far.
    virtual unsigned long long BytesSent() const { return 0; }
    // Process 0 receives the text of the lowest-ranked process that gives a
    // non-empty one (empty when none did); the others receive whether any
    // did, as "" or a non-empty text.
    virtual std::string FirstText(const std::string& mine) = 0;
};

// The rows a process holds: the whole data set's blocks split as equally
// as possible (contiguous, in rank order, shares differing by at most one
// block, the later ranks taking the larger ones).
struct TRowShare {
    long long totalRows = 0;    // rows of the whole data set
    long long totalBlocks = 0;  // its blocks of kSummationBlockRows rows
    long long firstBlock = 0;   // this process's blocks
    long long blocks = 0;
    long long FirstRow() const;
    long long Rows() const;  // the last block may be short
};

// A process's part in a run of several: its group and the rows it holds.
struct TDistribution {
    TProcessGroup* group = nullptr;
    TRowShare share;
};

// The share of process rank among processes for a data set of rows rows.
TRowShare ShareOfRows(long long rows, int rank, int processes);

#endif
