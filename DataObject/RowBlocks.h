#ifndef DATAOBJECT_ROWBLOCKS_H
#define DATAOBJECT_ROWBLOCKS_H

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <vector>

// The values of one kind (the inputs, or the outputs) of every row slot of
// a data set: width doubles per slot, slot s at s * width in the block of
// slots that holds it.
//
// Layout: the slots are cut into blocks of SlotsPerBlock() consecutive
// slots (about kBlockBytes each; the last block holds only the slots left),
// block b holding slots b * SlotsPerBlock() onwards. A block is allocated,
// zeroed, when one of its slots is first written; blocks[b] is null until
// then, and the table of blocks reaches only as far as the highest block
// written, never past the last one. So the values take the size of the
// slots written, rounded up to whole blocks, whatever the capacity, without
// an allocation per row; slots in order fill the blocks in order.
class TRowBlocks {
public:
    // Blocks of about this size: large enough that the table of blocks and
    // the allocations cost nothing per row, small enough that the unused
    // part of the block in hand is small beside any real table.
    static constexpr size_t kBlockBytes = size_t{1} << 20;

    // slots row slots of width values each; no storage when width <= 0.
    TRowBlocks(int slots, int width);
    TRowBlocks(const TRowBlocks& other);  // deep
    TRowBlocks& operator=(const TRowBlocks&) = delete;
    TRowBlocks(TRowBlocks&&) = default;
    TRowBlocks& operator=(TRowBlocks&&) = default;

    size_t SlotsPerBlock() const { return slotsPerBlock; }
    // The doubles allocated so far, and the entries the table of blocks
    // has room for (at most the number of blocks).
    size_t AllocatedValues() const;
    size_t TableCapacity() const { return blocks.capacity(); }
    // The values of a slot, or null for a slot never written (all 0.0).
    const double* Row(int slot) const;
    // The values of a slot for writing; its block is allocated if need be
    // (std::bad_alloc when it cannot be). Requires width > 0.
    double* WritableRow(int slot);

private:
    struct FreeBlock {
        void operator()(double* block) const { std::free(block); }
    };
    using Block = std::unique_ptr<double[], FreeBlock>;

    // How many doubles block b holds.
    size_t BlockValues(size_t b) const;
    static Block Allocate(size_t values);

    size_t slots;
    size_t width;
    size_t slotsPerBlock;
    size_t blockCount;  // blocks needed for every slot
    std::vector<Block> blocks;
};

#endif
