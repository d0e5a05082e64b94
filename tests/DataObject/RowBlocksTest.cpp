#include "DataObject/RowBlocks.h"

#include <gtest/gtest.h>

#include <cstddef>

namespace {

// 50000 values (400 000 bytes) per slot: two slots fill a block of about
// 1 MiB, so five slots make blocks of 2, 2 and 1 slots.
constexpr int kWide = 50000;

double Value(int slot, int column) { return slot * 1e6 + column; }

void Fill(TRowBlocks& table, int slot) {
    double* row = table.WritableRow(slot);
    for (int c = 0; c < kWide; ++c) row[c] = Value(slot, c);
}

bool Holds(const TRowBlocks& table, int slot) {
    const double* row = table.Row(slot);
    if (row == nullptr) return false;
    for (int c = 0; c < kWide; ++c) {
        if (row[c] != Value(slot, c)) return false;
    }
    return true;
}

}  // namespace

TEST(RowBlocks, SlotsInOrderCostTheirValuesAndLessThanABlock) {
    TRowBlocks table(5, kWide);
    ASSERT_EQ(table.SlotsPerBlock(), 2u);
    EXPECT_EQ(table.AllocatedValues(), 0u);
    EXPECT_EQ(table.Row(0), nullptr);  // never written: reads as zeros
    Fill(table, 0);
    EXPECT_EQ(table.AllocatedValues(), 2u * kWide);  // the first block, slot 1 included
    EXPECT_NE(table.Row(1), nullptr);
    EXPECT_EQ(table.Row(1)[kWide - 1], 0.0);
    EXPECT_EQ(table.Row(2), nullptr);
    for (int slot = 1; slot < 5; ++slot) Fill(table, slot);
    EXPECT_EQ(table.AllocatedValues(), 5u * kWide);  // the last block holds one slot only
    EXPECT_LE(table.TableCapacity(), 3u);
    for (int slot = 0; slot < 5; ++slot) EXPECT_TRUE(Holds(table, slot)) << slot;

    TRowBlocks copy(table);
    Fill(table, 3);
    table.WritableRow(3)[7] = -1.0;
    EXPECT_TRUE(Holds(copy, 3));
    EXPECT_EQ(copy.AllocatedValues(), 5u * kWide);
}

TEST(RowBlocks, HugeCapacityCostsOnlyTheBlocksWritten) {
    const int slots = 2000000000;
    TRowBlocks table(slots, 3);
    const size_t perBlock = table.SlotsPerBlock();
    EXPECT_EQ(perBlock, TRowBlocks::kBlockBytes / sizeof(double) / 3);
    table.WritableRow(0)[2] = 1.5;
    table.WritableRow(slots - 1)[0] = 2.5;
    const size_t lastBlockSlots = slots - (slots - 1) / perBlock * perBlock;
    EXPECT_EQ(table.AllocatedValues(), 3 * (perBlock + lastBlockSlots));
    EXPECT_EQ(table.TableCapacity(), (slots + perBlock - 1) / perBlock);  // never past the last
    EXPECT_EQ(table.Row(0)[2], 1.5);
    EXPECT_EQ(table.Row(slots - 1)[0], 2.5);
    EXPECT_EQ(table.Row(slots / 2), nullptr);

    TRowBlocks empty(7, 0);  // no columns: nothing to store
    EXPECT_EQ(empty.Row(3), nullptr);
    EXPECT_EQ(empty.AllocatedValues(), 0u);
}
