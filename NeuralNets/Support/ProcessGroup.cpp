/*
 * Splits a data set's rows among processes by whole blocks of kSummationBlockRows rows, so every
 * share starts on a block boundary; ShareOf divides the block count by rank, and TRowShare maps
 * blocks back to row numbers.
 */
#include "NeuralNets/Support/ProcessGroup.h"

#include <cstddef>

#include "KQmessage/KAssert.h"
#include "NeuralNets/Support/TThreadTeam.h"
#include "NeuralNets/Support/TreeSum.h"

long long TRowShare::FirstRow() const { return firstBlock * kSummationBlockRows; }

long long TRowShare::Rows() const {
    const long long end = (firstBlock + blocks) * kSummationBlockRows;
    // The end may pass totalRows; clamping there shortens only the share holding the final,
    // partial block.
    return (end < totalRows ? end : totalRows) - FirstRow();
}

TRowShare ShareOfRows(long long rows, int rank, int processes) {
    KASSERT(rows >= 0 && processes >= 1 && rank >= 0 && rank < processes);
    TRowShare share;
    share.totalRows = rows;
    // Rounds up, so a partial last block counts; zero rows give zero blocks and empty shares.
    share.totalBlocks = (rows + kSummationBlockRows - 1) / kSummationBlockRows;
    std::size_t begin = 0, end = 0;
    ShareOf(static_cast<std::size_t>(share.totalBlocks), rank, processes, &begin, &end);
    share.firstBlock = static_cast<long long>(begin);
    share.blocks = static_cast<long long>(end - begin);
    return share;
}
