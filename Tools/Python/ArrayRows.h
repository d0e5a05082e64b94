#ifndef TOOLS_PYTHON_ARRAYROWS_H
#define TOOLS_PYTHON_ARRAYROWS_H

#include <cstddef>
#include <cstdint>

#include "DataObject/Data.h"

// The element types of the input tables a TArrayRows reads, each converted
// to double exactly as a C++ conversion does (every integer type, float and
// bool; a 64-bit integer beyond 2^53 is rounded to the nearest double).
enum class TElementType {
    kFloat64,
    kFloat32,
    kInt8,
    kInt16,
    kInt32,
    kInt64,
    kUInt8,
    kUInt16,
    kUInt32,
    kUInt64,
    kBool,
};

// The element type of numpy's type character and item size ('f' 8, 'i' 2,
// 'u' 1, 'b' 1, ...), or false for a type there is none for.
bool ElementTypeOf(char kind, std::size_t itemSize, TElementType* type);

// A table of rows held by the caller (a numpy array): row r of columns
// elements of one type at base + r * rowStride bytes, its elements side by
// side.
struct TArrayTable {
    const void* base = nullptr;
    TElementType type = TElementType::kFloat64;
    std::ptrdiff_t rowStride = 0;  // bytes from one row to the next
    int rows = 0;
    int columns = 0;

    // The values of row r, as doubles, into values[0 .. columns-1].
    void ReadRow(long long r, double* values) const;
};

// A data set whose rows stay where the caller holds them: the inputs in a
// table of any element type (TArrayTable), the targets in a row-major table
// of doubles (or none: every target 0.0), and the data order as a list of
// row numbers into both (or none: the rows in their own order), so that a
// part of a table (the training rows beside the validation rows) needs no
// copy. The Python estimators train and predict on such data sets: the
// engine's only copy of the rows is the blocked evaluator's.
//
// Only the sequential reads (RewindCursor, GetNextRow) deliver the rows;
// GetNextRow converts the row it delivers. Every slot is a stored row, but
// the slot accessors (GetInputRow, GetOutputRow, GetBlock, Clone...) see
// slots that were never written, 0.0 throughout: what reads a data set
// that way (the value checks before training, the input measures of
// kestran-create) is given the values otherwise. There is no column
// selection.
//
// Requires: the tables outlive the data set and do not change while it
// lives; every row number of order lies in the tables.
class TArrayRows final : public Data {
public:
    // rows >= 1 rows, order[k] the row of the tables that is row k (null:
    // row k); targets: outputs doubles per row, row r at targets + r *
    // outputs (null: every target 0.0).
    TArrayRows(const TArrayTable& inputs, const double* targets, int outputs,
               const std::int64_t* order, int rows);

    void GetNextRow(double* inputs, double* outputs, const TLabelList** labels) override;

    // The table row that is row k of the data order.
    std::int64_t TableRow(int k) const { return order != nullptr ? order[k] : k; }

private:
    TArrayTable table;
    const double* targets;
    const std::int64_t* order;
};

#endif
