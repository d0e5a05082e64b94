/*
 * Sums row weights in one of two orders and builds TRowWeights from a whole data set's weights or
 * from a process's share of them. In both builders the total covers every row.
 */
#include "NeuralNets/Training/RowWeights.h"

#include <algorithm>
#include <cstddef>

#include "KQmessage/KAssert.h"

double SumRowWeights(const double* weights, long long rows, SummationOrder order) {
    if (order == SummationOrder::kSequential) {
        double total = 0.0;
        for (long long r = 0; r < rows; ++r) total += weights[r];
        return total;
    }
    // Blocks are rounded up: kSummationBlockRows + 1 rows give two blocks, the second holding one
    // row.
    const long long blocks = (rows + kSummationBlockRows - 1) / kSummationBlockRows;
    // No rows: +0.0 without building a tree.
    if (blocks == 0) return 0.0;
    TTreeSum tree(1, blocks);
    for (long long block = 0; block < blocks; ++block) {
        const long long first = block * kSummationBlockRows;
        const long long end = std::min<long long>(first + kSummationBlockRows, rows);
        double partial = 0.0;
        for (long long r = first; r < end; ++r) partial += weights[r];
        tree.Fold(block, &partial, 0, 1);
    }
    double total = 0.0;
    tree.Total(blocks, &total, 0, 1);
    return total;
}

TRowWeights RowWeightsOf(std::vector<double> all, SummationOrder order) {
    TRowWeights weights;
    // Summed before the move below, which leaves all empty.
    weights.total = SumRowWeights(all.data(), static_cast<long long>(all.size()), order);
    weights.values = std::move(all);
    return weights;
}

TRowWeights RowWeightsOf(const std::vector<double>& all, const TRowShare& share,
                         SummationOrder order) {
    KASSERT(static_cast<long long>(all.size()) == share.totalRows);
    KASSERT(share.FirstRow() + share.Rows() <= share.totalRows);
    TRowWeights weights;
    // Summed over every row, not just the share, so every process gets the same W.
    weights.total = SumRowWeights(all.data(), static_cast<long long>(all.size()), order);
    const auto first = all.begin() + static_cast<std::ptrdiff_t>(share.FirstRow());
    weights.values.assign(first, first + static_cast<std::ptrdiff_t>(share.Rows()));
    return weights;
}
