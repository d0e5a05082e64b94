/*
 * Stores one kind of row values for a data set in fixed-size blocks, each allocated only when one
 * of its slots is first written. The constructor derives the block geometry from the slot count
 * and the row width. WritableRow grows the block table and allocates on demand, while Row only
 * looks up and returns null for unallocated storage. The copy constructor duplicates only the
 * blocks the source has allocated, and AllocatedValues sums their sizes.
 */
#include "DataObject/RowBlocks.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "KQmessage/KAssert.h"

// Example: width 10 gives 1048576 / 8 / 10 = 13107 slots per block, and 100000 slots need 8
// blocks, the last holding 8251. A width above 131072 doubles still gets one slot per block.
TRowBlocks::TRowBlocks(int slotCount, int rowWidth)
    : slots(slotCount > 0 ? static_cast<size_t>(slotCount) : 0),
      width(rowWidth > 0 ? static_cast<size_t>(rowWidth) : 0),
      slotsPerBlock(width > 0 ? std::max<size_t>(1, kBlockBytes / sizeof(double) / width) : 1),
      blockCount(width > 0 ? (slots + slotsPerBlock - 1) / slotsPerBlock : 0) {}

TRowBlocks::TRowBlocks(const TRowBlocks& other)
    : slots(other.slots),
      width(other.width),
      slotsPerBlock(other.slotsPerBlock),
      blockCount(other.blockCount) {
    blocks.reserve(other.blocks.size());
    for (size_t b = 0; b < other.blocks.size(); ++b) {
        blocks.emplace_back();
        if (!other.blocks[b]) continue;
        const size_t values = BlockValues(b);
        blocks[b] = Allocate(values);
        std::memcpy(blocks[b].get(), other.blocks[b].get(), values * sizeof(double));
    }
}

size_t TRowBlocks::BlockValues(size_t b) const {
    const size_t first = b * slotsPerBlock;
    // Only called for b below blockCount, so slots - first does not wrap.
    return std::min(slotsPerBlock, slots - first) * width;
}

size_t TRowBlocks::AllocatedValues() const {
    size_t values = 0;
    for (size_t b = 0; b < blocks.size(); ++b) {
        if (blocks[b]) values += BlockValues(b);
    }
    return values;
}

// calloc takes fresh pages from the system already zeroed, so a block
// costs no pass over its memory before the rows are written.
TRowBlocks::Block TRowBlocks::Allocate(size_t values) {
    Block block(static_cast<double*>(std::calloc(values, sizeof(double))));
    if (!block) throw std::bad_alloc();
    return block;
}

const double* TRowBlocks::Row(int slot) const {
    const size_t s = static_cast<size_t>(slot);
    const size_t b = s / slotsPerBlock;
    if (b >= blocks.size() || !blocks[b]) return nullptr;
    return blocks[b].get() + (s - b * slotsPerBlock) * width;
}

double* TRowBlocks::WritableRow(int slot) {
    KASSERT(width > 0 && slot >= 0 && static_cast<size_t>(slot) < slots);
    const size_t s = static_cast<size_t>(slot);
    const size_t b = s / slotsPerBlock;
    if (b >= blocks.size()) {
        // The table grows by doubling, but never past the last block.
        if (b >= blocks.capacity()) {
            blocks.reserve(std::min(blockCount, std::max(b + 1, 2 * blocks.capacity())));
        }
        blocks.resize(b + 1);
    }
    if (!blocks[b]) blocks[b] = Allocate(BlockValues(b));
    return blocks[b].get() + (s - b * slotsPerBlock) * width;
}
