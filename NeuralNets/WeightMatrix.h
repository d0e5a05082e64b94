#ifndef NEURALNETS_WEIGHTMATRIX_H
#define NEURALNETS_WEIGHTMATRIX_H

#include <cstddef>
#include <vector>

#include "KQmessage/KAssert.h"

// The storage of a weight block: rows x cols cells in one contiguous array,
// row-major, so that row t (the cells into to-neuron t) is element t * cols
// onwards, one cell per from-neuron; plus the index of row starts, kept in
// step with the cells by every operation. Every size is computed in size_t.
// Row and cell access assert their indexes; the whole row index is there
// for loops that have checked the shape once.
template <class T>
class WeightMatrix {
public:
    WeightMatrix(std::size_t rows, std::size_t cols, T fill)
        : cells(rows * cols, fill), numRows(rows), numCols(cols) {
        IndexRows();
    }
    WeightMatrix(const WeightMatrix& source)
        : cells(source.cells), numRows(source.numRows), numCols(source.numCols) {
        IndexRows();
    }
    WeightMatrix& operator=(const WeightMatrix&) = delete;

    std::size_t Rows() const { return numRows; }
    std::size_t Cols() const { return numCols; }

    // The cells of row t, cols of them, contiguous.
    T* Row(std::size_t t) {
        KASSERT(t < numRows);
        return index[t];
    }
    const T* Row(std::size_t t) const {
        KASSERT(t < numRows);
        return index[t];
    }
    T& At(std::size_t t, std::size_t c) {
        KASSERT(c < numCols);
        return Row(t)[c];
    }
    T At(std::size_t t, std::size_t c) const {
        KASSERT(c < numCols);
        return Row(t)[c];
    }
    // Row starts 0 .. Rows()-1; valid until the shape changes.
    T* const* RowIndex() { return index.data(); }
    const T* const* RowIndex() const { return index.data(); }

    // Reshaping. Removing shifts the later rows (columns) down one place;
    // inserting shifts the rows (columns) from at onwards up one place and
    // fills the new one.
    void RemoveRow(std::size_t at) {
        KASSERT(at < numRows);
        Reshape(Change::kRemove, at, Change::kKeep, 0, T());
    }
    void RemoveColumn(std::size_t at) {
        KASSERT(at < numCols);
        Reshape(Change::kKeep, 0, Change::kRemove, at, T());
    }
    void InsertRow(std::size_t at, T fill) {
        KASSERT(at <= numRows);
        Reshape(Change::kInsert, at, Change::kKeep, 0, fill);
    }
    void InsertColumn(std::size_t at, T fill) {
        KASSERT(at <= numCols);
        Reshape(Change::kKeep, 0, Change::kInsert, at, fill);
    }

private:
    void IndexRows() {
        index.assign(numRows, nullptr);
        for (std::size_t t = 0; t < numRows; ++t) index[t] = cells.data() + t * numCols;
    }
    enum class Change { kKeep, kRemove, kInsert };

    static std::size_t Resized(std::size_t n, Change change) {
        return change == Change::kRemove ? n - 1 : change == Change::kInsert ? n + 1 : n;
    }
    // The new place of old row (column) i, or n (one past the end) when i is
    // the removed one.
    static std::size_t Moved(std::size_t i, std::size_t at, Change change, std::size_t n) {
        if (change == Change::kRemove) return i == at ? n : i - (i > at ? 1 : 0);
        if (change == Change::kInsert) return i + (i >= at ? 1 : 0);
        return i;
    }
    // New cells for the changed shape, filled with fill, then every kept old
    // cell copied to its new place; the old cells are released.
    void Reshape(Change rowChange, std::size_t rowAt, Change colChange, std::size_t colAt, T fill) {
        const std::size_t rows = Resized(numRows, rowChange);
        const std::size_t cols = Resized(numCols, colChange);
        std::vector<T> fresh(rows * cols, fill);
        for (std::size_t t = 0; t < numRows; ++t) {
            const std::size_t row = Moved(t, rowAt, rowChange, rows);
            if (row == rows) continue;
            for (std::size_t c = 0; c < numCols; ++c) {
                const std::size_t col = Moved(c, colAt, colChange, cols);
                if (col != cols) fresh[row * cols + col] = cells[t * numCols + c];
            }
        }
        cells.swap(fresh);
        numRows = rows;
        numCols = cols;
        IndexRows();
    }

    std::vector<T> cells;
    std::vector<T*> index;
    std::size_t numRows;
    std::size_t numCols;
};

#endif
