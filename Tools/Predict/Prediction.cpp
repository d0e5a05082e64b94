/*
 * Turns CSV rows into network inputs and network outputs into CSV lines. Predict takes the first
 * record as the header and builds a RowEncoder from it once. The encoder maps each input of the
 * network to a header field and later fills an input array from each row: a number, a stored fill
 * for a missing cell, or a one-hot block for a column with levels. A PredictionTable decides the
 * output names, whether a leading "prediction" column names the largest output, and whether
 * outputs are unscaled. Predict then encodes, calls Recall and writes one line per row.
 */
#include "Tools/Predict/Prediction.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <ostream>

#include "DataObject/Data.h"
#include "KQmessage/KeywordText.h"
#include "NeuralNets/TBasicNetwork.h"
#include "NeuralNets/Training/TrainingChecks.h"
#include "ProgramSupport/ProgramError.h"
#include "ProgramSupport/RoundTripText.h"
#include "Tools/Common/CsvCells.h"
#include "Tools/Import/CsvReader.h"

namespace {

int OutputCount(TBasicNetwork* network) {
    return network->GetLayer(network->GetOutLayer())->GetNumNeurons();
}

int InputCount(TBasicNetwork* network) {
    return network->GetLayer(network->GetInLayer())->GetNumNeurons();
}

}  // namespace

RowEncoder::RowEncoder(const TDataColumns* described, int inputCount, const CsvRecord& first,
                       const std::string& file, const PredictOptions& chosen)
    : columns(described != nullptr && !described->inputs.empty() ? described : nullptr),
      inputs(inputCount),
      fileName(file),
      options(chosen) {
    // The header is kept so that Encode can check each row's field count and Fail can name the
    // field.
    for (size_t i = 0; i < first.Size(); ++i) header.emplace_back(first.Field(i));
    if (columns == nullptr) {
        if (static_cast<int>(header.size()) < inputs) {
            throw ProgramError(fileName + ": the network takes its " + std::to_string(inputs) +
                               " inputs from the first fields of a row, but the header line has " +
                               std::to_string(header.size()) + " fields");
        }
        // With 3 inputs and a 5-field header, fields is 0, 1, 2; the last two fields of every row
        // are never read.
        for (int i = 0; i < inputs; ++i) fields.push_back(static_cast<size_t>(i));
        return;
    }
    // A multimap keeps repeated header names, so a name used twice is counted and rejected instead
    // of silently matching one field.
    std::multimap<std::string, size_t> byName;
    for (size_t i = 0; i < header.size(); ++i) byName.emplace(header[i], i);
    for (const TInputColumn& column : columns->inputs) {
        const size_t count = byName.count(column.name);
        if (count != 1) {
            throw ProgramError(fileName + ": " +
                               (count == 0 ? "no column of the header line is called "
                                           : "two columns of the header line are called ") +
                               QuotedWord(column.name) + ", an input of the network");
        }
        // fields follows the order of columns->inputs, not the header order, so Encode writes
        // values in the network's input order.
        fields.push_back(byName.find(column.name)->second);
    }
}

// Always throws; the column is given by its field index in the row and its header name.
void RowEncoder::Fail(const CsvRecord& record, size_t field, const std::string& what) const {
    throw ProgramError(fileName + ":" + std::to_string(record.line) + ": column " +
                       std::to_string(field) + " (" + ShownWord(header[field]) + "): " + what);
}

// values must have room for every value the columns write: one per numeric column, the fill's
// length for a missing cell, and Width() for a column with levels.
void RowEncoder::Encode(const CsvRecord& record, double* values) const {
    if (record.Size() != header.size()) {
        throw ProgramError(fileName + ":" + std::to_string(record.line) + ": " +
                           std::to_string(record.Size()) + " fields, but the header line has " +
                           std::to_string(header.size()));
    }
    if (columns == nullptr) {
        for (size_t i = 0; i < fields.size(); ++i) {
            const std::string_view text = record.Field(fields[i]);
            if (!ScanCell(text, options.decimalComma, &values[i])) {
                Fail(record, fields[i],
                     QuotedWord(std::string(text)) + " is not a number" +
                         (IsMissingCell(text) ? " (a missing cell)" : ""));
            }
        }
        return;
    }
    for (size_t c = 0; c < fields.size(); ++c) {
        const TInputColumn& column = columns->inputs[c];
        const std::string_view text = record.Field(fields[c]);
        const size_t width = static_cast<size_t>(column.Width());
        // Only a column without levels reads a number; a column with levels is matched by its text
        // even when the cell looks like a number.
        if (column.levels.empty() && ScanCell(text, options.decimalComma, values)) {
            ++values;
            continue;
        }
        if (IsMissingCell(text)) {
            if (column.fill.empty()) {
                Fail(record, fields[c],
                     std::string(text.empty() ? "the cell is empty" : "the cell is missing") +
                         ", and the network holds no value to fill it with (kestran-import "
                         "--missing mean stores one)");
            }
            // The stored fill is copied whole, however many values it holds, and values moves past
            // them.
            values = std::copy(column.fill.begin(), column.fill.end(), values);
            continue;
        }
        if (column.levels.empty()) {
            Fail(record, fields[c], QuotedWord(std::string(text)) + " is not a number");
        }
        const auto level = std::find(column.levels.begin(), column.levels.end(), text);
        if (level == column.levels.end() && !options.unknownLevelsZero) {
            Fail(record, fields[c],
                 QuotedWord(std::string(text)) +
                     " is none of the column's levels in training (--unknown-levels zero "
                     "encodes it as none of them)");
        }
        // Levels {a, b, c} with cell "b" give hot 1 and write 0, 1, 0. An unknown level accepted
        // by unknownLevelsZero gives hot equal to the count of levels, so no k before it matches.
        const size_t hot = static_cast<size_t>(level - column.levels.begin());
        for (size_t k = 0; k < width; ++k) *values++ = k == hot ? 1.0 : 0.0;
    }
}

PredictionTable::PredictionTable(TBasicNetwork* network) : columns(network->GetDataColumns()) {
    const int outputs = OutputCount(network);
    // Names come from the column descriptions only when their output count matches the network's
    // and is above zero.
    const bool named = columns != nullptr && columns->NumOutputs() == outputs && outputs > 0;
    // A classifier either has class names, or, unless it has target names, ends in a softmax
    // layer; an unnamed softmax network with 3 outputs gets names "0", "1", "2".
    classifier = (named && columns->HasClasses()) ||
                 (!(named && !columns->targets.empty()) &&
                  network->GetLayer(network->GetOutLayer())->GetLayerKind() == LayerKind::kSoftmax);
    for (int k = 0; k < outputs; ++k) {
        const size_t i = static_cast<size_t>(k);
        if (named) {
            names.push_back(columns->HasClasses() ? columns->classes[i] : columns->targets[i]);
        } else {
            names.push_back(classifier ? std::to_string(k) : "output" + std::to_string(k));
        }
    }
    // From here on columns is kept only for unscaling, so Line unscales only named outputs with
    // target scaling.
    if (!(named && columns->HasTargetScaling())) columns = nullptr;
}

std::string PredictionTable::Header() const {
    std::string line = classifier ? "prediction" : "";
    for (size_t k = 0; k < names.size(); ++k) {
        // A classifier with classes setosa and versicolor gives "prediction,setosa,versicolor";
        // otherwise the line starts directly with the first name.
        if (!line.empty() || k > 0) line += ',';
        line += CsvQuote(names[k]);
    }
    return line + "\n";
}

std::string PredictionTable::Line(double* outputs) const {
    // Outputs are unscaled in place, before the largest is chosen and before they are written.
    if (columns != nullptr) UnscaleOutputs(*columns, outputs);
    std::string line;
    if (classifier && !names.empty()) {
        // The largest output; the first of equal ones.
        size_t best = 0;
        for (size_t k = 1; k < names.size(); ++k) {
            if (outputs[k] > outputs[best]) best = k;
        }
        line = CsvQuote(names[best]);
    }
    for (size_t k = 0; k < names.size(); ++k) {
        if (classifier || k > 0) line += ',';
        char text[kRoundTripTextRoom];
        // WriteRoundTripText returns the number of characters it wrote into text.
        line.append(text, WriteRoundTripText(outputs[k], text));
    }
    return line + "\n";
}

std::string CheckPredictionSetup(TBasicNetwork* network) {
    // The checks of evaluating, on one row of zeros: they examine the
    // network's layers and functions; the row only fits them.
    const TBasicLayer* in = network->GetLayer(network->GetInLayer());
    const TBasicLayer* out = network->GetLayer(network->GetOutLayer());
    if (in == nullptr || out == nullptr) return "the network lacks its input or output layer";
    const int inputs = in->GetNumNeurons();
    const int outputs = out->GetNumNeurons();
    Data row(1, inputs, outputs, false);
    // One zero buffer serves as both the input row and the target row, so it is sized for the
    // larger of the two.
    std::vector<double> zeros(static_cast<size_t>(std::max(inputs, outputs)) + 1, 0.0);
    row.AppendRow(zeros.data(), zeros.data(), nullptr);
    return CheckEvaluationSetup(network, &row);
}

int Predict(TBasicNetwork* network, CsvReader& reader, const std::string& fileName,
            const PredictOptions& options, std::ostream& out) {
    CsvRecord record;
    // The first record is the header; a file without one fails before anything is written.
    if (!reader.Next(&record)) {
        throw ProgramError(fileName + ": the file holds no header line");
    }
    const RowEncoder encoder(network->GetDataColumns(), InputCount(network), record, fileName,
                             options);
    const PredictionTable table(network);
    out << table.Header();
    std::vector<double> inputs(static_cast<size_t>(InputCount(network)) + 1);
    std::vector<double> outputs(static_cast<size_t>(OutputCount(network)) + 1);
    int rows = 0;
    while (reader.Next(&record)) {
        encoder.Encode(record, inputs.data());
        network->Recall(inputs.data(), outputs.data());
        out << table.Line(outputs.data());
        ++rows;
    }
    // The count excludes the header line.
    return rows;
}
