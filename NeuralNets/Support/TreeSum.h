#ifndef NEURALNETS_SUPPORT_TREESUM_H
#define NEURALNETS_SUPPORT_TREESUM_H

#include <cstddef>
#include <vector>

// How sums over the rows of a data set are formed: one running sum in row
// order (kSequential, the order of earlier versions), or in blocks of
// kSummationBlockRows rows combined by the left-complete tree below (kTree),
// whose digits do not depend on how many threads or processes share the
// rows.
enum class SummationOrder { kSequential, kTree };

// Rows per block of the tree order: a multiple of the blocked evaluator's
// chunk of rows, large enough that a block's work dwarfs folding its
// partial (one addition per weight), small enough that a data set of a few
// thousand rows still shares out among a handful of processes.
constexpr int kSummationBlockRows = 256;

// Sums over many blocks combined in a fixed tree, so that the digits do not
// depend on how the blocks were shared out (among threads, or among
// processes that each hold a range of them).
//
// The partials p0, p1, ..., p(k-1) of k consecutive blocks (each a vector of
// n values, element by element independent) are combined by the
// left-complete tree
//   T(lo, hi) = p(lo)                          when hi - lo = 1
//             = T(lo, lo + h) + T(lo + h, hi)  otherwise,
// h the largest power of two strictly less than hi - lo: two blocks give
// p0 + p1, three (p0 + p1) + p2, five ((p0 + p1) + (p2 + p3)) + p4.
//
// Blocks arrive in order. After b blocks the complete subtrees formed so far
// are held as a stack, one entry per set bit of b (the largest first):
// block b is folded into the entries its carries consume, and the total is
// the right fold of the stack, so that every sum is that of the tree. Which
// entries take part depends only on b, so members of a team may each fold
// their own range of elements without further bookkeeping. A block without
// carries (every other one) becomes a stack entry as it stands: it is summed
// in that entry's place (Partial), and folding it costs nothing.
class TTreeSum {
public:
    // Vectors of n values, for up to maxBlocks blocks: log2(maxBlocks) + 2
    // vectors of storage, each aligned to 64 bytes (and so each of its
    // elements at a multiple of 8 from the start).
    TTreeSum(std::size_t n, long long maxBlocks);
    ~TTreeSum();
    TTreeSum(const TTreeSum&) = delete;
    TTreeSum& operator=(const TTreeSum&) = delete;

    std::size_t Size() const { return n; }

    // Where block number block (0 for the first) must hold its partial
    // before Fold: a stack entry or a scratch vector, n values.
    double* Partial(long long block);
    // Folds block's partial, for the elements [begin, end); every block from
    // 0 up must be folded, in order, for the whole range.
    void Fold(long long block, std::size_t begin, std::size_t end);
    // The same with the partial given: copied to Partial(block) first.
    void Fold(long long block, const double* partial, std::size_t begin, std::size_t end);
    // out[i] for i in [begin, end) := T(0, blocks) of the blocks folded
    // (0.0 for none).
    void Total(long long blocks, double* out, std::size_t begin, std::size_t end) const;

private:
    double* Entry(int depth) const { return storage + static_cast<std::size_t>(depth) * stride; }

    std::size_t n;
    std::size_t stride;  // n rounded up to 8 values: every entry 64-byte aligned
    long long maxBlocks;
    int depth;  // the stack's entries; the one after them is the scratch
    double* storage;
};

// The left-complete tree's split of [lo, hi): the largest power of two
// strictly less than hi - lo (hi - lo >= 2).
long long TreeSplit(long long lo, long long hi);

// A subtree of the tree order over all blocks: the blocks [lo, hi).
struct TTreeNode {
    long long lo;
    long long hi;
};

// The largest subtrees of T(0, totalBlocks) that lie wholly inside the
// blocks [first, first + count), in block order: what a process holding
// those blocks sums by itself. Their union is the range.
std::vector<TTreeNode> NodesInside(long long totalBlocks, long long first, long long count);

// T(0, totalBlocks) of vectors of n values, from the values of subtrees
// that cover every block once (nodes[k] with values[k], in block order):
// each subtree is taken as given where the recursion meets it.
void CombineNodes(long long totalBlocks, const std::vector<TTreeNode>& nodes,
                  const std::vector<const double*>& values, std::size_t n, double* out);

#endif
