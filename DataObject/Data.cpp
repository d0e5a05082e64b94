/*
 * Keeps a fixed-capacity ring of row slots, each holding input values, output values and, when the
 * data set carries labels, a label list, and lets callers append rows, overwrite them, read them
 * by slot and read them in order through a cursor. AppendRow picks the slot from the ring state
 * (first, last and stored count) and passes it to SetRow, which writes through TRowBlocks and the
 * label table. Slot accessors test the row before anything else and report bad arguments through
 * Fail. Sequential reads move the cursor with SlotAfter and copy through CopyRow, which applies
 * the column selections. Writes to rows, cells and labels raise the change counter, while
 * selections and cursor moves do not.
 */
#include "DataObject/Data.h"

#include <algorithm>
#include <string>
#include <utility>

#include "KQmessage/KAssert.h"
#include "KQmessage/TException.h"

namespace {

// count values of a slot's row, or zeros for a slot never written.
void CopyValues(const double* row, int count, double* destination) {
    // A non-positive width copies nothing, so a data set without inputs or outputs never touches
    // the destination.
    if (count <= 0) return;
    // A null row is a slot whose block was never allocated, and it reads as zeros, the same as a
    // written slot that holds zeros.
    if (row != nullptr) {
        std::copy(row, row + count, destination);
    } else {
        std::fill(destination, destination + count, 0.0);
    }
}

// Gathers columns[i] of the row into destination[i]; the columns come from a checked selection, so
// each index is below the row width. Example: columns {2, 0, 2} give row[2], row[0], row[2].
void CopySelected(const double* row, const std::vector<int>& columns, double* destination) {
    size_t count = columns.size();
    for (size_t i = 0; i < count; ++i) {
        destination[i] = row != nullptr ? row[columns[i]] : 0.0;
    }
}

}  // namespace

Data::Data(int rows, int inputs, int outputs, bool labels)
    : MbrDyaRtpInputs(rows, inputs),
      MbrDyaRtpOutputs(rows, outputs),
      MbrNdxRows(rows),
      MbrNdxInputs(inputs),
      MbrNdxOutputs(outputs),
      MbrFlgLabels(labels) {
    // A negative count has already gone through the member initialisers, where TRowBlocks treats
    // it as zero slots, before this check throws.
    if (rows < 0) Fail("Invalid Row Count", "Data::Data");
}

Data::~Data() = default;

Data* Data::Clone() const {
    // The copy stays owned by the unique_ptr until the return, so an exception thrown by
    // SetFeatures frees it.
    auto copy = std::make_unique<Data>(MbrNdxRows, MbrNdxInputs, MbrNdxOutputs, MbrFlgLabels);
    // TRowBlocks copies deeply, allocating only the blocks the source has allocated; the move
    // assignment replaces the empty tables built by the constructor.
    copy->MbrDyaRtpInputs = TRowBlocks(MbrDyaRtpInputs);
    copy->MbrDyaRtpOutputs = TRowBlocks(MbrDyaRtpOutputs);
    copy->MbrDyaLabels = MbrDyaLabels;
    copy->MbrNdxDataRows = MbrNdxDataRows;
    copy->MbrNdxFirstRow = MbrNdxFirstRow;
    copy->MbrNdxLastRow = MbrNdxLastRow;
    copy->MbrNdxChanges = MbrNdxChanges;
    copy->MbrNdxCurrentRow = MbrNdxCurrentRow;
    // The selections already passed the same checks against the same widths. An empty vector
    // passes data() with a count of 0, which CheckSelection accepts even when the pointer is null.
    copy->SetFeatures(MbrNdxInputFeatures, MbrDyaInputFeatures.data(), MbrNdxOutputFeatures,
                      MbrDyaOutputFeatures.data());
    return copy.release();
}

int Data::GetNumSelectedInputs() const {
    // An empty vector means no selection, and reads then deliver every column; SetInputFeatures
    // with a count of 0 produces that state.
    return MbrDyaInputFeatures.empty() ? InputWidth() : MbrNdxInputFeatures;
}

int Data::GetNumSelectedOutputs() const {
    return MbrDyaOutputFeatures.empty() ? OutputWidth() : MbrNdxOutputFeatures;
}

// ---- Checks -------------------------------------------------------------

void Data::Fail(const char* message, const char* location) {
    throw TException(message, "Bad Parameter", location, nullptr);
}

void Data::CheckRow(int row, const char* location) const {
    if (!IsValidRow(row)) Fail("Invalid Data Row", location);
}

void Data::CheckHasLabels(const char* location) const {
    if (!MbrFlgLabels) Fail("Data Set Has No Labels", location);
}

void Data::CheckNotEmpty(const char* location) const {
    // SlotAfter takes remainders by the stored count and by the capacity, so every cursor
    // operation needs this check first. A data set of capacity 0 never stores a row, so it fails
    // here too.
    if (MbrNdxDataRows <= 0) Fail("Empty Data Set", location);
}

// A selection may not hold more entries than there are columns: callers
// size their row arrays by the column counts.
void Data::CheckSelection(int count, const int* columns, int width, const char* columnMessage,
                          const char* location) const {
    // A count of 0 with a null columns pointer is accepted and clears the selection.
    if (count < 0 || count > width || (count > 0 && columns == nullptr)) {
        Fail("Invalid Feature Count", location);
    }
    for (int i = 0; i < count; ++i) {
        if (columns[i] < 0 || columns[i] >= width) Fail(columnMessage, location);
    }
}

// The counter wraps instead of overflowing.
void Data::Change() { MbrNdxChanges = static_cast<int>(static_cast<unsigned>(MbrNdxChanges) + 1u); }

// ---- Slot storage -------------------------------------------------------

const TLabelList* Data::LabelsOf(int slot) const {
    // Slots past the end of the table were never labelled, and they share one static empty list,
    // so the result is never null.
    static const TLabelList kNoLabels;
    size_t index = static_cast<size_t>(slot);
    return index < MbrDyaLabels.size() ? &MbrDyaLabels[index] : &kNoLabels;
}

// The table of label lists grows by doubling, but never past the capacity.
TLabelList& Data::WritableLabels(int slot) {
    size_t index = static_cast<size_t>(slot);
    if (index >= MbrDyaLabels.size()) {
        if (index >= MbrDyaLabels.capacity()) {
            // Example: capacity 4 rows, table capacity 1, slot 1 reserves min(4, max(2, 2)) = 2;
            // slot 3 then reserves min(4, max(4, 4)) = 4. Callers have already checked the row, so
            // index + 1 never exceeds the capacity and the minimum never falls below it.
            MbrDyaLabels.reserve(std::min(static_cast<size_t>(MbrNdxRows),
                                          std::max(index + 1, 2 * MbrDyaLabels.capacity())));
        }
        // Resizing may move the lists, so a pointer from GetLabels taken before a write to a
        // higher slot no longer holds.
        MbrDyaLabels.resize(index + 1);
    }
    return MbrDyaLabels[index];
}

// ---- Appending ----------------------------------------------------------

void Data::AppendRow(const double* inputs, const double* outputs, const TLabelList* labels) {
    // This test comes before Change, so a failed append leaves the counter as it was.
    if (MbrNdxRows == 0) Fail("Invalid Data Row", "Data::AppendRow");
    KASSERT(MbrNdxDataRows <= MbrNdxRows);
    // With the Change in SetRow, and the one in SetLabels on a labelled data set, one append
    // raises the counter by two, or by three with labels.
    Change();
    // The first append goes to slot 0 and leaves first and last at their initial 0.
    if (MbrNdxDataRows == 0) {
        SetRow(0, inputs, outputs, labels);
        MbrNdxDataRows = 1;
    } else if (MbrNdxDataRows < MbrNdxRows) {
        // The slot is written while last still designates the previous row.
        SetRow(MbrNdxDataRows, inputs, outputs, labels);
        ++MbrNdxDataRows;
        MbrNdxLastRow = MbrNdxDataRows - 1;
    } else {
        // Full ring: the oldest row is overwritten.
        if (++MbrNdxFirstRow == MbrNdxRows) MbrNdxFirstRow = 0;
        if (++MbrNdxLastRow == MbrNdxRows) MbrNdxLastRow = 0;
        // Example: 3 slots holding rows in slots 0, 1 and 2 (first 0, last 2); the next append
        // moves first to 1 and last to 0, then writes slot 0.
        SetRow(MbrNdxLastRow, inputs, outputs, labels);
    }
}

void Data::AppendRows(const double* const* inputs, const double* const* outputs, int count,
                      const TLabelList* labels) {
    for (int i = 0; i < count; ++i) {
        // A null pointer array leaves that part of every row unchanged. On a labelled data set, a
        // null labels array clears each row's labels, as SetRow does with a null list.
        AppendRow(inputs != nullptr ? inputs[i] : nullptr,
                  outputs != nullptr ? outputs[i] : nullptr,
                  labels != nullptr ? labels + i : nullptr);
    }
}

// ---- Rows and cells -----------------------------------------------------

void Data::SetRow(int row, const double* inputs, const double* outputs, const TLabelList* labels) {
    CheckRow(row, "Data::SetRow");
    // WritableRow requires a positive width, so a data set without inputs skips it rather than
    // allocating.
    if (inputs != nullptr && MbrNdxInputs > 0) {
        std::copy(inputs, inputs + MbrNdxInputs, MbrDyaRtpInputs.WritableRow(row));
    }
    if (outputs != nullptr && MbrNdxOutputs > 0) {
        std::copy(outputs, outputs + MbrNdxOutputs, MbrDyaRtpOutputs.WritableRow(row));
    }
    // A null labels clears the slot's list here, whereas a null inputs or outputs keeps the values
    // already there.
    if (MbrFlgLabels) SetLabels(row, labels);
    Change();
}

void Data::GetInputDatum(int row, int column, double* value) const {
    CheckRow(row, "Data::GetInputDatum");
    if (column < 0 || column >= MbrNdxInputs) {
        Fail("Invalid Input Data Column", "Data::GetInputDatum");
    }
    // A never-written slot has no row and reads as 0.0.
    const double* values = MbrDyaRtpInputs.Row(row);
    *value = values != nullptr ? values[column] : 0.0;
}

void Data::GetOutputDatum(int row, int column, double* value) const {
    CheckRow(row, "Data::GetOutputDatum");
    if (column < 0 || column >= MbrNdxOutputs) {
        Fail("Invalid Output Data Column", "Data::GetOutputDatum");
    }
    const double* values = MbrDyaRtpOutputs.Row(row);
    *value = values != nullptr ? values[column] : 0.0;
}

void Data::SetInputDatum(int row, int column, double value) {
    CheckRow(row, "Data::SetInputDatum");
    if (column < 0 || column >= MbrNdxInputs) {
        Fail("Invalid Input Data Column", "Data::SetInputDatum");
    }
    // The column test above proves the width positive, which WritableRow requires; the first write
    // to a slot allocates its whole block.
    MbrDyaRtpInputs.WritableRow(row)[column] = value;
    Change();
}

void Data::SetOutputDatum(int row, int column, double value) {
    CheckRow(row, "Data::SetOutputDatum");
    if (column < 0 || column >= MbrNdxOutputs) {
        Fail("Invalid Output Data Column", "Data::SetOutputDatum");
    }
    MbrDyaRtpOutputs.WritableRow(row)[column] = value;
    Change();
}

// Copies the full row whatever the selection, so values must hold InputWidth() doubles.
void Data::GetInputRow(int row, double* values) const {
    CheckRow(row, "Data::GetInputRow");
    CopyValues(MbrDyaRtpInputs.Row(row), InputWidth(), values);
}

void Data::GetInputRow(int row, double* values, int count, const int* columns) const {
    CheckRow(row, "Data::GetInputRow");
    // Every column is tested before any value is written, so a bad column leaves values untouched.
    for (int i = 0; i < count; ++i) {
        if (columns[i] < 0 || columns[i] >= MbrNdxInputs) {
            Fail("Invalid Input Data Column", "Data::GetInputRow");
        }
    }
    const double* source = MbrDyaRtpInputs.Row(row);
    for (int i = 0; i < count; ++i) values[i] = source != nullptr ? source[columns[i]] : 0.0;
}

void Data::GetOutputRow(int row, double* values) const {
    CheckRow(row, "Data::GetOutputRow");
    CopyValues(MbrDyaRtpOutputs.Row(row), OutputWidth(), values);
}

void Data::GetOutputRow(int row, double* values, int count, const int* columns) const {
    CheckRow(row, "Data::GetOutputRow");
    for (int i = 0; i < count; ++i) {
        if (columns[i] < 0 || columns[i] >= MbrNdxOutputs) {
            Fail("Invalid Output Data Column", "Data::GetOutputRow");
        }
    }
    const double* source = MbrDyaRtpOutputs.Row(row);
    for (int i = 0; i < count; ++i) values[i] = source != nullptr ? source[columns[i]] : 0.0;
}

void Data::GetBlock(double** inputs, double** outputs, int first, int last, int* count) const {
    // An invalid first sets *count to 0 before the throw.
    if (!IsValidRow(first)) {
        *count = 0;
        Fail("Data Block Fault", "Data::GetBlock");
    }
    // Rows run by slot number, not in ring order. Example: first 2, last 10 and newest slot 5 copy
    // slots 2..5 and set *count to 4, and a last below first copies none. Each row is full width,
    // whatever the selection.
    last = std::min(last, MbrNdxLastRow);
    int copied = 0;
    for (int row = first; row <= last; ++row, ++copied) {
        if (inputs != nullptr) GetInputRow(row, inputs[copied]);
        if (outputs != nullptr) GetOutputRow(row, outputs[copied]);
    }
    *count = copied;
}

// ---- Labels -------------------------------------------------------------

void Data::GetLabels(int row, const TLabelList** labels) const {
    // The pointer refers into the label table or into the shared empty list.
    CheckRow(row, "Data::GetLabels");
    *labels = MbrFlgLabels ? LabelsOf(row) : nullptr;
}

void Data::SetLabels(int row, const TLabelList* labels) {
    CheckRow(row, "Data::SetLabels");
    CheckHasLabels("Data::SetLabels");
    if (labels == nullptr) {
        // Only an existing entry is reset; a slot past the table already reads as empty, so the
        // table does not grow.
        if (static_cast<size_t>(row) < MbrDyaLabels.size()) MbrDyaLabels[row] = TLabelList();
    } else {
        // Copied before the table may grow: labels may be a list of this
        // data set.
        TLabelList copy(*labels);
        WritableLabels(row) = std::move(copy);
    }
    Change();
}

void Data::ClearLabels(int row) {
    CheckRow(row, "Data::ClearLabels");
    CheckHasLabels("Data::ClearLabels");
    if (static_cast<size_t>(row) < MbrDyaLabels.size()) MbrDyaLabels[row] = TLabelList();
    Change();
}

void Data::AppendLabel(int row, double value, const char* name) {
    CheckRow(row, "Data::AppendLabel");
    CheckHasLabels("Data::AppendLabel");
    KASSERT(name != nullptr);
    std::string copy(name);  // name may be a label of this data set
    WritableLabels(row).AppendLabel(copy.c_str(), value);
    Change();
}

// ---- Column selections --------------------------------------------------

void Data::SetInputFeatures(int count, const int* columns) {
    CheckSelection(count, columns, InputWidth(), "Invalid Input Data Column",
                   "Data::SetInputFeatures");
    // The check runs before assign, so a failed call keeps the old selection.
    MbrDyaInputFeatures.assign(columns, columns + count);
    MbrNdxInputFeatures = count;
}

void Data::GetInputFeatures(int* count, int** columns) const {
    *count = MbrNdxInputFeatures;
    *columns = nullptr;
    if (MbrNdxInputFeatures > 0) {
        *columns = new int[static_cast<size_t>(MbrNdxInputFeatures)];
        std::copy(MbrDyaInputFeatures.begin(), MbrDyaInputFeatures.end(), *columns);
    }
}

void Data::SetFeatures(int inCount, const int* inColumns, int outCount, const int* outColumns) {
    // Both selections are checked before either is stored, so a bad output selection leaves the
    // input selection as it was.
    CheckSelection(inCount, inColumns, InputWidth(), "Invalid Input Data Column",
                   "Data::SetFeatures");
    CheckSelection(outCount, outColumns, OutputWidth(), "Invalid Output Data Column",
                   "Data::SetFeatures");
    MbrDyaInputFeatures.assign(inColumns, inColumns + inCount);
    MbrNdxInputFeatures = inCount;
    MbrDyaOutputFeatures.assign(outColumns, outColumns + outCount);
    MbrNdxOutputFeatures = outCount;
}

// ---- Sequential reading -------------------------------------------------

void Data::RewindCursor() { MbrNdxCurrentRow = MbrNdxLastRow; }

// The slot step stored rows away from the cursor. The stored rows are
// numbered 0 (oldest, slot first) to N-1 (newest, slot last), slot
// (first + k) mod M holding number k; the cursor always stands on a stored
// row.
int Data::SlotAfter(int step) const {
    const int rows = MbrNdxRows;
    const int first = MbrNdxFirstRow;
    const int cursor = MbrNdxCurrentRow;
    // Steps of 1 and -1 skip the remainder arithmetic: forward from last wraps to first, and
    // backward from first wraps to last.
    if (step == 1) {
        if (cursor == MbrNdxLastRow) return first;
        return cursor + 1 == rows ? 0 : cursor + 1;
    }
    if (step == -1) {
        if (cursor == first) return MbrNdxLastRow;
        return cursor == 0 ? rows - 1 : cursor - 1;
    }
    const long long stored = MbrNdxDataRows;
    // The C++ % operator keeps the dividend's sign, so adding rows and taking % again maps the
    // cursor to its number 0..M-1.
    long long number = ((static_cast<long long>(cursor) - first) % rows + rows) % rows;
    // Taking step % stored first keeps the sum small, and the second pair of % operations turns
    // negatives positive. Example: M = 5, first 3, full ring, cursor at slot 4 (number 1), step
    // -7: -7 % 5 = -2, (1 - 2) % 5 = -1, adding 5 gives 4, and the slot is (3 + 4) % 5 = 2.
    number = ((number + step % stored) % stored + stored) % stored;
    return static_cast<int>((first + number) % rows);
}

void Data::MoveCursor(int step) {
    CheckNotEmpty("Data::MoveCursor");
    MbrNdxCurrentRow = SlotAfter(step);
}

void Data::CopyRow(int slot, double* inputs, double* outputs, const TLabelList** labels) const {
    if (inputs != nullptr) {
        const double* row = MbrDyaRtpInputs.Row(slot);
        if (MbrDyaInputFeatures.empty()) {
            CopyValues(row, InputWidth(), inputs);
        } else {
            CopySelected(row, MbrDyaInputFeatures, inputs);
        }
    }
    if (outputs != nullptr) {
        const double* row = MbrDyaRtpOutputs.Row(slot);
        if (MbrDyaOutputFeatures.empty()) {
            CopyValues(row, OutputWidth(), outputs);
        } else {
            CopySelected(row, MbrDyaOutputFeatures, outputs);
        }
    }
    // Labels are delivered only on request; a data set without labels yields null.
    if (labels != nullptr) *labels = MbrFlgLabels ? LabelsOf(slot) : nullptr;
}

void Data::GetCurrentRow(double* inputs, double* outputs, const TLabelList** labels) const {
    CheckNotEmpty("Data::GetCurrentRow");
    CopyRow(MbrNdxCurrentRow, inputs, outputs, labels);
}

void Data::GetNextRow(double* inputs, double* outputs, const TLabelList** labels) {
    CheckNotEmpty("Data::GetNextRow");
    // The cursor moves before the copy, so after RewindCursor the first call delivers the oldest
    // row.
    MbrNdxCurrentRow = SlotAfter(1);
    CopyRow(MbrNdxCurrentRow, inputs, outputs, labels);
}

void Data::GetPreviousRow(double* inputs, double* outputs) {
    CheckNotEmpty("Data::GetPreviousRow");
    MbrNdxCurrentRow = SlotAfter(-1);
    // No label destination is passed, so labels are never read going backward.
    CopyRow(MbrNdxCurrentRow, inputs, outputs, nullptr);
}
