#include "NeuralNets/Support/TreeSum.h"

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
    : n(values), maxBlocks(blocks), entries(Depth(blocks) * values, 0.0) {
    KASSERT(blocks >= 0);
}

void TTreeSum::Fold(long long block, const double* partial, std::size_t begin, std::size_t end) {
    KASSERT(block >= 0 && block < maxBlocks && end <= n && begin <= end);
    // block b has popcount(b) entries below it; its carries take the top
    // TrailingOnes(b) of them: acc = E[d] + acc from the top down.
    const int depth = SetBits(block);
    const int carries = TrailingOnes(block);
    double* const target = Entry(depth - carries);
    for (std::size_t i = begin; i < end; ++i) {
        double acc = partial[i];
        for (int d = depth - 1; d >= depth - carries; --d) acc = Entry(d)[i] + acc;
        target[i] = acc;
    }
}

void TTreeSum::Total(long long blocks, double* out, std::size_t begin, std::size_t end) const {
    KASSERT(blocks >= 0 && blocks <= maxBlocks && end <= n && begin <= end);
    const int depth = SetBits(blocks);
    for (std::size_t i = begin; i < end; ++i) {
        if (depth == 0) {
            out[i] = 0.0;
            continue;
        }
        double acc = Entry(depth - 1)[i];
        for (int d = depth - 2; d >= 0; --d) acc = Entry(d)[i] + acc;
        out[i] = acc;
    }
}

long long TreeSplit(long long lo, long long hi) {
    KASSERT(hi - lo >= 2);
    long long h = 1;
    while (h * 2 < hi - lo) h *= 2;
    return h;
}
