/*
 * Writes a data set as text from up to two tables: a primary table giving inputs and expected
 * outputs (or label lists) and a result table giving generated outputs (or label lists) and
 * errors. FormCounts derives the header counts and checks that both tables have the same row
 * count. PutHeader, PutRows and PutTrailer then write the three parts in that order. The file-name
 * functions open the file once per part, truncating for the header and appending for rows and
 * trailer, so the header must be written first; the stream overload writes all three parts to one
 * open stream.
 */
#include <charconv>
#include <fstream>
#include <memory>
#include <ostream>

#include "FileHandler/Filer.h"
#include "KQmessage/KAssert.h"
#include "KQmessage/TKQstructure.h"

namespace {

// The header counts of the tables to be written. An expected (generated)
// count of -1 stands for the primary (result) table's label lists.
struct TableCounts {
    int rows = -1;
    int inputs = 0;
    int expected = 0;
    int generated = 0;
    int errors = 0;
};

// With neither table, rows stays -1 and ROW_COUNT_ERROR results; e.g. a primary of 10 rows with a
// result of 9 also gives ROW_COUNT_ERROR.
int FormCounts(const Data* primary, const Data* result, TableCounts* counts) {
    if (primary != nullptr) {
        counts->rows = primary->GetNumRows();
        counts->inputs = primary->GetNumInputs();
        counts->expected = primary->GetNumOutputs();
        if (primary->HasLabels()) {
            // A table's label lists stand where its outputs would.
            long LngExpectedOutputs = counts->expected;
            // A labelled table must report no outputs before its count is replaced by the -1
            // marker.
            KASSERT(LngExpectedOutputs == 0);
            counts->expected = -1;
        }
    }
    if (result != nullptr) {
        if (primary == nullptr) {
            counts->rows = result->GetNumRows();
        } else if (result->GetNumRows() != counts->rows) {
            return ROW_COUNT_ERROR;
        }
        // The result table's inputs are counted as generated outputs and its outputs as errors,
        // matching the column order PutRows writes.
        counts->generated = result->GetNumInputs();
        counts->errors = result->GetNumOutputs();
        if (result->HasLabels()) {
            long LngCalculatedOutputs = counts->generated;
            KASSERT(LngCalculatedOutputs == 0);
            counts->generated = -1;
        }
    }
    return counts->rows < 0 ? ROW_COUNT_ERROR : SUCCESS;
}

// The value as "%.*g" writes it with kDataValueDigits (what the stream
// writes at that precision in its default notation), followed by one blank.
void WriteValue(std::ostream& out, double value) {
    // The last byte is kept out of the conversion range so the trailing blank always fits after
    // the digits.
    char text[64];
    std::to_chars_result end = std::to_chars(text, text + sizeof text - 1, value,
                                             std::chars_format::general, kDataValueDigits);
    *end.ptr = ' ';
    out.write(text, end.ptr + 1 - text);
}

void WriteInputs(std::ostream& out, const Data& table, int row) {
    double value = 0.0;
    for (int column = 0; column < table.GetNumInputs(); ++column) {
        table.GetInputDatum(row, column, &value);
        WriteValue(out, value);
    }
}

void WriteOutputs(std::ostream& out, const Data& table, int row) {
    double value = 0.0;
    for (int column = 0; column < table.GetNumOutputs(); ++column) {
        table.GetOutputDatum(row, column, &value);
        WriteValue(out, value);
    }
}

// When no list is found, labels stays null and WriteLabels writes an empty "[] ".
void WriteRowLabels(FileTools& tools, std::ostream& out, const Data& table, int row) {
    const TLabelList* labels = nullptr;
    table.GetLabels(row, &labels);
    WriteLabels(tools, out, labels);
}

// SUCCESS when everything reached the file.
int Finish(std::ofstream& out) {
    // close() flushes, and a failed flush or close sets failbit, so the test below reports data
    // that never reached the file.
    out.close();
    return out ? SUCCESS : FILE_OPEN_ERROR;
}

void PutHeader(FileTools& tools, std::ostream& out, const TableCounts& counts) {
    tools.WriteFormatVersion(out);
    tools.WriteKeyword(out, "DataSet", true);
    tools.WriteInteger(out, "Rows", counts.rows, true);
    tools.WriteInteger(out, "Inputs", counts.inputs, true);
    // The -1 marker set by FormCounts becomes the word "Labels" in place of a count.
    if (counts.expected == -1) {
        tools.WriteString(out, "ExpectedOutputs", "Labels", true);
    } else {
        tools.WriteInteger(out, "ExpectedOutputs", counts.expected, true);
    }
    if (counts.generated == -1) {
        tools.WriteString(out, "GeneratedOutputs", "Labels", true);
    } else {
        tools.WriteInteger(out, "GeneratedOutputs", counts.generated, true);
    }
    tools.WriteInteger(out, "Error", counts.errors, true);
    tools.WriteNewLine(out);
    tools.WriteKeyword(out, "Data", true);
}

void PutRows(FileTools& tools, std::ostream& out, const Data* primary, const Data* result,
             int rows) {
    // The caller's precision is saved here and restored after the last row.
    const std::streamsize precision = out.precision(kDataValueDigits);
    for (int row = 0; row < rows; ++row) {
        if (primary != nullptr) {
            WriteInputs(out, *primary, row);
            out << "  ";
            // Per row: primary inputs, two blanks, primary outputs or labels, then two blanks,
            // result inputs or labels, two blanks, result outputs, newline.
            if (primary->HasLabels()) {
                WriteRowLabels(tools, out, *primary, row);
            } else {
                WriteOutputs(out, *primary, row);
            }
        }
        if (result != nullptr) {
            out << "  ";
            if (result->HasLabels()) {
                WriteRowLabels(tools, out, *result, row);
            } else {
                // A labelled result writes its labels where its inputs would stand, as the
                // "Labels" header entry announces.
                WriteInputs(out, *result, row);
            }
            out << "  ";
            WriteOutputs(out, *result, row);
        }
        out << '\n';
    }
    out.precision(precision);
}

void PutTrailer(FileTools& tools, std::ostream& out) {
    tools.WriteEndTag(out, "Data");
    tools.WriteNewLine(out);
    tools.WriteEndTag(out, "DataSet");
}

}  // namespace

void WriteLabels(FileTools& tools, std::ostream& out, const TLabelList* labels) {
    out << '[';
    // A null list counts as empty, giving "[] ".
    int count = labels != nullptr ? labels->GetCount() : 0;
    for (int i = 0; i < count; ++i) {
        const TLabel& label = labels->GetLabel(i);
        // A label whose value is exactly 1.0 is written as its bare name; any other value goes
        // through WriteNumber with kLabelDecimals.
        if (label.GetValue() == 1.0) {
            out << label.GetName() << ' ';
        } else {
            tools.WriteNumber(out, label.GetName(), label.GetValue(), kLabelDecimals, false);
        }
    }
    out << "] ";
}

int WriteDataSetHeader(FileTools& tools, const char* fileName, int inputs, int expected,
                       int generated, int errors, int rows) {
    // A negative row count is rejected before the file is created or truncated.
    if (rows < 0) return ROW_COUNT_ERROR;
    // Truncation starts the file afresh; rows and trailer are later appended.
    std::ofstream out(fileName, std::ios::out | std::ios::trunc);
    if (!out.is_open()) return FILE_OPEN_ERROR;
    TableCounts counts;
    counts.rows = rows;
    counts.inputs = inputs;
    counts.expected = expected;
    counts.generated = generated;
    counts.errors = errors;
    PutHeader(tools, out, counts);
    return Finish(out);
}

int WriteDataSetRows(FileTools& tools, const char* fileName, const Data* primary,
                     const Data* result, TKQstructure* reply) {
    // Ownership of reply is taken so that it is deleted on every return path, including early
    // errors.
    std::unique_ptr<TKQstructure> dropped(reply);
    TableCounts counts;
    int code = FormCounts(primary, result, &counts);
    if (code != SUCCESS) return code;
    // Appending assumes the header was already written by WriteDataSetHeader.
    std::ofstream out(fileName, std::ios::out | std::ios::app);
    if (!out.is_open()) return FILE_OPEN_ERROR;
    PutRows(tools, out, primary, result, counts.rows);
    return Finish(out);
}

int WriteDataSetTrailer(FileTools& tools, const char* fileName) {
    std::ofstream out(fileName, std::ios::out | std::ios::app);
    if (!out.is_open()) return FILE_OPEN_ERROR;
    PutTrailer(tools, out);
    return Finish(out);
}

int WriteDataSet(FileTools& tools, const char* fileName, const Data* primary, const Data* result,
                 TKQstructure* reply) {
    std::unique_ptr<TKQstructure> dropped(reply);
    TableCounts counts;
    int code = FormCounts(primary, result, &counts);
    if (code != SUCCESS) return code;
    code = WriteDataSetHeader(tools, fileName, counts.inputs, counts.expected, counts.generated,
                              counts.errors, counts.rows);
    // nullptr is passed because reply is already owned and deleted by this call.
    if (code == SUCCESS) code = WriteDataSetRows(tools, fileName, primary, result, nullptr);
    if (code == SUCCESS) code = WriteDataSetTrailer(tools, fileName);
    return code;
}

// Nothing is opened or closed here; a stream failure anywhere in the three parts shows only in the
// final state check, reported as FILE_OPEN_ERROR.
int WriteDataSet(FileTools& tools, std::ostream& out, const Data* primary, const Data* result) {
    TableCounts counts;
    int code = FormCounts(primary, result, &counts);
    if (code != SUCCESS) return code;
    PutHeader(tools, out, counts);
    PutRows(tools, out, primary, result, counts.rows);
    PutTrailer(tools, out);
    return out ? SUCCESS : FILE_OPEN_ERROR;
}
