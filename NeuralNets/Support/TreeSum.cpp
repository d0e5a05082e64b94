#include "NeuralNets/Support/TreeSum.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#include "KQmessage/KAssert.h"

namespace {

int SetBits(long long value) {
    return __builtin_popcountll(static_cast<unsigned long long>(value));
}

// The trailing ones of the block number: the carries, and so the entries
// that a new block's partial is folded into.
int TrailingOnes(long long value) {
    return __builtin_ctzll(~static_cast<unsigned long long>(value));
}

// The entries the stack may need: popcount(b) + 1 for b < maxBlocks, at most
// one more than the bits of maxBlocks.
std::size_t Depth(long long maxBlocks) {
    std::size_t bits = 0;
    while (maxBlocks > 0) {
        ++bits;
        maxBlocks >>= 1;
    }
    return bits + 1;
}

}  // namespace

TTreeSum::TTreeSum(std::size_t values, long long blocks)
    : n(values),
      stride((values + 7) / 8 * 8),
      maxBlocks(blocks),
      depth(static_cast<int>(Depth(blocks))) {
    KASSERT(blocks >= 0);
    const std::size_t bytes = std::max<std::size_t>((depth + 1) * stride, 8) * sizeof(double);
    storage = static_cast<double*>(std::aligned_alloc(64, bytes));
    if (storage == nullptr) throw std::bad_alloc();
}

TTreeSum::~TTreeSum() { std::free(storage); }

double* TTreeSum::Partial(long long block) {
    KASSERT(block >= 0 && block < maxBlocks);
    // Without carries the partial is the new top entry itself.
    return TrailingOnes(block) == 0 ? Entry(SetBits(block)) : Entry(depth);
}

void TTreeSum::Fold(long long block, std::size_t begin, std::size_t end) {
    KASSERT(block >= 0 && block < maxBlocks && end <= n && begin <= end);
    // block b has popcount(b) entries below it; its carries take the top
    // TrailingOnes(b) of them: acc = E[d] + acc from the top down.
    const int top = SetBits(block);
    const int carries = TrailingOnes(block);
    if (carries == 0) return;  // summed in its entry's place
    const double* partial = Entry(depth);
    double* const target = Entry(top - carries);
    for (std::size_t i = begin; i < end; ++i) {
        double acc = partial[i];
        for (int d = top - 1; d >= top - carries; --d) acc = Entry(d)[i] + acc;
        target[i] = acc;
    }
}

void TTreeSum::Fold(long long block, const double* partial, std::size_t begin, std::size_t end) {
    double* place = Partial(block);
    for (std::size_t i = begin; i < end; ++i) place[i] = partial[i];
    Fold(block, begin, end);
}

void TTreeSum::Total(long long blocks, double* out, std::size_t begin, std::size_t end) const {
    KASSERT(blocks >= 0 && blocks <= maxBlocks && end <= n && begin <= end);
    const int entries = SetBits(blocks);
    for (std::size_t i = begin; i < end; ++i) {
        if (entries == 0) {
            out[i] = 0.0;
            continue;
        }
        double acc = Entry(entries - 1)[i];
        for (int d = entries - 2; d >= 0; --d) acc = Entry(d)[i] + acc;
        out[i] = acc;
    }
}

long long TreeSplit(long long lo, long long hi) {
    KASSERT(hi - lo >= 2);
    long long h = 1;
    while (h * 2 < hi - lo) h *= 2;
    return h;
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
