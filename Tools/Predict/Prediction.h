#ifndef TOOLS_PREDICT_PREDICTION_H
#define TOOLS_PREDICT_PREDICTION_H

#include <iosfwd>
#include <string>
#include <vector>

#include "DataObject/TDataColumns.h"

class CsvRecord;
class CsvReader;
class TBasicNetwork;

// How kestran-predict reads new rows.
struct PredictOptions {
    bool decimalComma = false;       // "1,5" is 1.5 (the delimiter is then another)
    bool unknownLevelsZero = false;  // an unseen level of a text column is all zeros
};

// Turns the cells of a CSV row into a network's inputs, as kestran-import
// turned the training rows into the data set's inputs.
//
// With the network's input columns (TDataColumns), each column is found in
// the header line by its name, wherever it stands; other columns are
// ignored. A number column's cell is read as kestran-import reads it; a
// text column's cell is one-hot over the column's levels. A missing cell
// (IsMissingCell) takes the column's fill values when the network has them.
// Without input columns, the first fields of a row are the inputs, in
// order.
class RowEncoder {
public:
    // header: the CSV file's first line. Throws ProgramError "file: ..."
    // when a column the network needs is not in the header or is there
    // twice, or, without columns, when the header has fewer fields than the
    // network has inputs.
    RowEncoder(const TDataColumns* columns, int inputs, const CsvRecord& header,
               const std::string& fileName, const PredictOptions& options);

    // Writes the inputs of record (as many as the network has). Throws
    // ProgramError "file:line: column N (name): ..." for a cell that cannot
    // be encoded: a text in a number column, a level the column does not
    // have (unless unknownLevelsZero), a missing cell without fill values.
    void Encode(const CsvRecord& record, double* inputs) const;

private:
    [[noreturn]] void Fail(const CsvRecord& record, size_t field, const std::string& what) const;

    const TDataColumns* columns;
    int inputs;
    std::string fileName;
    PredictOptions options;
    std::vector<std::string> header;
    std::vector<size_t> fields;  // per input column (or input): its field in a row
};

// The columns of the predictions of a network: for a classifier (a network
// that names its classes, or one with a softmax output layer) "prediction",
// the label of the largest output, then one column per class named by its
// label (by its number without names) holding the output; for a regressor
// one column per output named by its target (output0, output1, ... without
// names) holding the value in the target's units.
class PredictionTable {
public:
    explicit PredictionTable(TBasicNetwork* network);

    // The header line, with its line end.
    std::string Header() const;
    // The line of one row's outputs (changed in place into the targets'
    // units where the network scales its targets), with its line end.
    std::string Line(double* outputs) const;

    bool Classifier() const { return classifier; }
    const std::vector<std::string>& Names() const { return names; }

private:
    const TDataColumns* columns;
    bool classifier = false;
    std::vector<std::string> names;  // one per output
};

// Reads every row of reader after the header line, and writes the
// network's predictions for them as CSV to out: the header line, then one
// line per row in the order of the file. Returns the number of rows. The
// network must be one the evaluator accepts (CheckPredictionSetup).
int Predict(TBasicNetwork* network, CsvReader& reader, const std::string& fileName,
            const PredictOptions& options, std::ostream& out);

// Whether network can be applied to rows (its layers, its functions): ""
// or the one-line reason.
std::string CheckPredictionSetup(TBasicNetwork* network);

#endif
