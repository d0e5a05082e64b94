/*
 * Tests WeightMatrix<int> in three ways: removing and inserting rows and columns, copying, and the
 * assertions that guard indexes. Numbered builds a fresh 2 x 3 matrix for each case, and a cell's
 * value records where it started. Read flattens a matrix back into rows of ints. While doing so it
 * checks that the row-pointer index still matches the single contiguous array after each change. A
 * case table applies one change per entry and compares the resulting shape and cells with the
 * expected table.
 */
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "NeuralNets/WeightMatrix.h"

namespace {

using Cells = std::vector<std::vector<int>>;

// A 2 x 3 matrix with cell (t, c) = 10 t + c.
WeightMatrix<int> Numbered() {
    // Every cell starts at 0 and is then overwritten with 10 t + c, so the tens digit gives the
    // original row and the units digit the original column. Cell (1, 2) holds 12, for example.
    // This lets the expected tables show where each cell moved.
    WeightMatrix<int> m(2, 3, 0);
    for (std::size_t t = 0; t < 2; ++t) {
        for (std::size_t c = 0; c < 3; ++c) m.At(t, c) = static_cast<int>(10 * t + c);
    }
    return m;
}

// The cells row by row, checking on the way that every row starts where the
// row index says and that the rows lie contiguous in one array.
Cells Read(WeightMatrix<int>& m) {
    Cells cells;
    for (std::size_t t = 0; t < m.Rows(); ++t) {
        // The row index must point at the same address as Row(t) after every reshape. An index
        // left over from the old layout would point at storage the change has moved.
        EXPECT_EQ(m.RowIndex()[t], m.Row(t));
        // With 3 columns, row 1 must begin exactly 3 cells after row 0, so no gaps or padding
        // remain between rows.
        EXPECT_EQ(m.Row(t), m.Row(0) + t * m.Cols());
        cells.emplace_back(m.Row(t), m.Row(t) + m.Cols());
    }
    return cells;
}

TEST(WeightMatrix, ReshapingMovesTheCellsAroundTheChangedRowOrColumn) {
    struct Case {
        const char* name;
        std::function<void(WeightMatrix<int>&)> change;
        Cells expected;
    };
    const std::vector<Case> cases = {
        {"unchanged", [](WeightMatrix<int>&) {}, {{0, 1, 2}, {10, 11, 12}}},
        {"remove row 0", [](WeightMatrix<int>& m) { m.RemoveRow(0); }, {{10, 11, 12}}},
        {"remove row 1", [](WeightMatrix<int>& m) { m.RemoveRow(1); }, {{0, 1, 2}}},
        {"remove column 0", [](WeightMatrix<int>& m) { m.RemoveColumn(0); }, {{1, 2}, {11, 12}}},
        {"remove column 1", [](WeightMatrix<int>& m) { m.RemoveColumn(1); }, {{0, 2}, {10, 12}}},
        {"remove column 2", [](WeightMatrix<int>& m) { m.RemoveColumn(2); }, {{0, 1}, {10, 11}}},
        {"insert row 0",
         [](WeightMatrix<int>& m) { m.InsertRow(0, -1); },
         {{-1, -1, -1}, {0, 1, 2}, {10, 11, 12}}},
        {"insert row 1",
         [](WeightMatrix<int>& m) { m.InsertRow(1, -1); },
         {{0, 1, 2}, {-1, -1, -1}, {10, 11, 12}}},
        {"insert row 2",
         [](WeightMatrix<int>& m) { m.InsertRow(2, -1); },
         {{0, 1, 2}, {10, 11, 12}, {-1, -1, -1}}},
        {"insert column 0",
         [](WeightMatrix<int>& m) { m.InsertColumn(0, -1); },
         {{-1, 0, 1, 2}, {-1, 10, 11, 12}}},
        {"insert column 2",
         [](WeightMatrix<int>& m) { m.InsertColumn(2, -1); },
         {{0, 1, -1, 2}, {10, 11, -1, 12}}},
        {"insert column 3",
         [](WeightMatrix<int>& m) { m.InsertColumn(3, -1); },
         {{0, 1, 2, -1}, {10, 11, 12, -1}}},
        {"remove every column, then insert one",
         [](WeightMatrix<int>& m) {
             // Three removals at column 0 leave a 2 x 0 matrix that still has its rows, and the
             // insert then gives each of those rows a single 7.
             for (int i = 0; i < 3; ++i) m.RemoveColumn(0);
             m.InsertColumn(0, 7);
         },
         {{7}, {7}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from its own fresh matrix, so no change carries over into the next
        // case.
        WeightMatrix<int> m = Numbered();
        c.change(m);
        // Checking the shape first, and stopping on a mismatch, keeps Read and expected[0] from
        // running on a matrix of the wrong size.
        ASSERT_EQ(m.Rows(), c.expected.size());
        ASSERT_EQ(m.Cols(), c.expected[0].size());
        EXPECT_EQ(Read(m), c.expected);
    }
}

TEST(WeightMatrix, CopiesAreDeepAndIndexTheirOwnCells) {
    WeightMatrix<int> source = Numbered();
    WeightMatrix<int> copy(source);
    // The copy is changed alone; the source still reads 12 at (1, 2). Read on the copy checks that
    // the copy's row index points into its own cells.
    copy.At(1, 2) = 99;
    EXPECT_EQ(source.At(1, 2), 12);
    EXPECT_EQ(Read(copy), (Cells{{0, 1, 2}, {10, 11, 99}}));
}

TEST(WeightMatrix, IndexesOutsideTheShapeDeathTest) {
    WeightMatrix<int> m = Numbered();
    // Reads and removals accept indexes below the count, while insertions also accept the count
    // itself, meaning append. So on 3 columns InsertColumn(3) is valid but InsertColumn(4) dies.
    EXPECT_DEATH(m.Row(2), "Assertion failed: t < numRows");
    EXPECT_DEATH(m.At(0, 3), "Assertion failed: c < numCols");
    EXPECT_DEATH(m.RemoveRow(2), "Assertion failed: at < numRows");
    EXPECT_DEATH(m.InsertColumn(4, 0), "Assertion failed: at <= numCols");
}

}  // namespace
