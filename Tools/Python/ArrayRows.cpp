/*
 * Reads rows straight from tables the caller holds, in any supported element type, and hands them
 * to the engine as doubles. ElementTypeOf maps numpy's type character and item size to a
 * TElementType. TArrayTable::ReadRow finds a row by its byte stride and converts it element by
 * element. TArrayRows sizes its Data base with empty slots, and on each sequential read it maps
 * the cursor through the row order to a table row, converting that row's inputs and copying its
 * targets.
 */
#include "Tools/Python/ArrayRows.h"

#include <algorithm>
#include <cstring>

#include "KQmessage/KAssert.h"

namespace {

// Each element is copied out with memcpy rather than read through a cast pointer, so a row that
// starts at any byte offset is read without alignment or aliasing trouble; element c starts c *
// sizeof(T) bytes into the row.
template <typename T>
void Convert(const unsigned char* row, int columns, double* values) {
    for (int c = 0; c < columns; ++c) {
        T element;
        std::memcpy(&element, row + static_cast<std::size_t>(c) * sizeof(T), sizeof(T));
        values[c] = static_cast<double>(element);
    }
}

}  // namespace

bool ElementTypeOf(char kind, std::size_t itemSize, TElementType* type) {
    struct Entry {
        char kind;
        std::size_t size;
        TElementType type;
    };
    static const Entry kTypes[] = {
        {'f', 8, TElementType::kFloat64}, {'f', 4, TElementType::kFloat32},
        {'i', 1, TElementType::kInt8},    {'i', 2, TElementType::kInt16},
        {'i', 4, TElementType::kInt32},   {'i', 8, TElementType::kInt64},
        {'u', 1, TElementType::kUInt8},   {'u', 2, TElementType::kUInt16},
        {'u', 4, TElementType::kUInt32},  {'u', 8, TElementType::kUInt64},
        {'b', 1, TElementType::kBool},
    };
    // A linear search over the pairs: ('i', 2) gives kInt16, while a pair with no entry, such as
    // ('f', 2), leaves *type untouched and returns false.
    for (const Entry& entry : kTypes) {
        if (entry.kind == kind && entry.size == itemSize) {
            *type = entry.type;
            return true;
        }
    }
    return false;
}

void TArrayTable::ReadRow(long long r, double* values) const {
    KASSERT(r >= 0 && r < rows);
    // rowStride is counted in bytes, so with a stride of 40, row 3 starts 120 bytes past base.
    const unsigned char* row = static_cast<const unsigned char*>(base) + r * rowStride;
    switch (type) {
        case TElementType::kFloat64:
            return Convert<double>(row, columns, values);
        case TElementType::kFloat32:
            return Convert<float>(row, columns, values);
        case TElementType::kInt8:
            return Convert<std::int8_t>(row, columns, values);
        case TElementType::kInt16:
            return Convert<std::int16_t>(row, columns, values);
        case TElementType::kInt32:
            return Convert<std::int32_t>(row, columns, values);
        case TElementType::kInt64:
            return Convert<std::int64_t>(row, columns, values);
        case TElementType::kUInt8:
            return Convert<std::uint8_t>(row, columns, values);
        case TElementType::kUInt16:
            return Convert<std::uint16_t>(row, columns, values);
        case TElementType::kUInt32:
            return Convert<std::uint32_t>(row, columns, values);
        case TElementType::kUInt64:
            return Convert<std::uint64_t>(row, columns, values);
        case TElementType::kBool:
            // Bool elements are single bytes read directly; any nonzero byte gives 1.0.
            for (int c = 0; c < columns; ++c) values[c] = row[c] != 0 ? 1.0 : 0.0;
            return;
    }
}

// Data is sized for rows rows of inputs.columns inputs and outputs outputs. The tables are only
// referenced: table copies the TArrayTable descriptor (its base pointer, not the elements), and
// targets and order keep the caller's pointers.
TArrayRows::TArrayRows(const TArrayTable& inputs, const double* targetValues, int outputs,
                       const std::int64_t* rowOrder, int rows)
    : Data(rows, inputs.columns, outputs, false),
      table(inputs),
      targets(targetValues),
      order(rowOrder) {
    KASSERT(rows >= 1 && inputs.columns >= 0 && outputs >= 0);
    // Every slot becomes a stored row without values of its own: a row
    // appended without values allocates nothing.
    for (int k = 0; k < rows; ++k) AppendRow(nullptr, nullptr, nullptr);
}

void TArrayRows::GetNextRow(double* inputs, double* outputs, const TLabelList** labels) {
    Data::GetNextRow(nullptr, nullptr, labels);  // moves the cursor
    // The cursor, read after the base call has moved it, is the position k in the data order;
    // TableRow turns it into the table row, order[k] or k itself.
    const std::int64_t row = TableRow(GetCursor());
    if (inputs != nullptr) table.ReadRow(row, inputs);
    if (outputs != nullptr) {
        const int width = GetNumOutputs();
        if (targets == nullptr) {
            std::fill(outputs, outputs + width, 0.0);
        } else {
            // Targets are row-major with width doubles per table row: with width 3, table row 5
            // copies elements 15 to 17.
            std::copy(targets + row * width, targets + (row + 1) * width, outputs);
        }
    }
}
