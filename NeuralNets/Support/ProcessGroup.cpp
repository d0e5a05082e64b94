#include "NeuralNets/Support/ProcessGroup.h"

#include <cstddef>

#include "KQmessage/KAssert.h"
#include "NeuralNets/Support/TThreadTeam.h"
#include "NeuralNets/Support/TreeSum.h"

long long TRowShare::FirstRow() const { return firstBlock * kSummationBlockRows; }

long long TRowShare::Rows() const {
    const long long end = (firstBlock + blocks) * kSummationBlockRows;
    return (end < totalRows ? end : totalRows) - FirstRow();
}

TRowShare ShareOfRows(long long rows, int rank, int processes) {
    KASSERT(rows >= 0 && processes >= 1 && rank >= 0 && rank < processes);
    TRowShare share;
    share.totalRows = rows;
    share.totalBlocks = (rows + kSummationBlockRows - 1) / kSummationBlockRows;
    std::size_t begin = 0, end = 0;
    ShareOf(static_cast<std::size_t>(share.totalBlocks), rank, processes, &begin, &end);
    share.firstBlock = static_cast<long long>(begin);
    share.blocks = static_cast<long long>(end - begin);
    return share;
}

namespace {

void Collect(long long lo, long long hi, long long first, long long last,
             std::vector<TTreeNode>* nodes) {
    if (hi <= first || lo >= last) return;  // outside the range
    if (lo >= first && hi <= last) {
        nodes->push_back({lo, hi});
        return;
    }
    const long long h = TreeSplit(lo, hi);
    Collect(lo, lo + h, first, last, nodes);
    Collect(lo + h, hi, first, last, nodes);
}

// T(lo, hi) into out, taking a given subtree's values where it is met.
void Combine(long long lo, long long hi, const std::vector<TTreeNode>& nodes,
             const std::vector<const double*>& values, std::size_t n, double* out,
             std::vector<double>* scratch, std::size_t depth) {
    for (std::size_t k = 0; k < nodes.size(); ++k) {
        if (nodes[k].lo == lo && nodes[k].hi == hi) {
            for (std::size_t i = 0; i < n; ++i) out[i] = values[k][i];
            return;
        }
    }
    KASSERT(hi - lo >= 2);  // a single block is always one of the given subtrees
    const long long h = TreeSplit(lo, hi);
    // The right half goes to the scratch space of this depth (sized for the
    // tree's depth before the recursion starts).
    KASSERT(scratch->size() >= (depth + 1) * n);
    Combine(lo, lo + h, nodes, values, n, out, scratch, depth + 1);
    Combine(lo + h, hi, nodes, values, n, scratch->data() + depth * n, scratch, depth + 1);
    const double* right = scratch->data() + depth * n;
    for (std::size_t i = 0; i < n; ++i) out[i] = out[i] + right[i];
}

}  // namespace

std::vector<TTreeNode> NodesInside(long long totalBlocks, long long first, long long count) {
    std::vector<TTreeNode> nodes;
    if (count > 0 && totalBlocks > 0) Collect(0, totalBlocks, first, first + count, &nodes);
    return nodes;
}

void CombineNodes(long long totalBlocks, const std::vector<TTreeNode>& nodes,
                  const std::vector<const double*>& values, std::size_t n, double* out) {
    KASSERT(nodes.size() == values.size());
    if (totalBlocks == 0) {
        for (std::size_t i = 0; i < n; ++i) out[i] = 0.0;
        return;
    }
    std::size_t depth = 1;  // the tree's depth: one more than the bits of totalBlocks
    for (long long b = totalBlocks; b > 0; b >>= 1) ++depth;
    std::vector<double> scratch(depth * n);
    Combine(0, totalBlocks, nodes, values, n, out, &scratch, 0);
}
