#include "Tools/Import/CsvImport.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include "FileHandler/ParseTools.h"
#include "KQmessage/KeywordText.h"
#include "KQmessage/NumberText.h"
#include "ProgramSupport/ProgramFiles.h"
#include "ProgramSupport/RoundTripText.h"
#include "Tools/Common/ClassNames.h"
#include "Tools/Common/CommandLine.h"
#include "Tools/Import/CsvReader.h"

namespace {

// Every class becomes an output column of every row: a column of many
// distinct labels is far more likely a mistake (an identifier, a measurement)
// than a classification.
constexpr size_t kMaxClasses = 1000;

// Rows are counted in int by the data set and split with 30-bit draws.
constexpr int kMaxRows = 1 << 30;

// What the options made of the file's columns.
struct ColumnPlan {
    std::vector<int> inputs;
    std::vector<int> outputs;  // numeric outputs
    int classColumn = -1;
    int weightColumn = -1;
};

bool IsNumber(std::string_view text) {
    double ignored = 0.0;
    return ScanToolReal(text, &ignored);
}

bool LooksLikeHeader(const CsvRecord& first, const CsvRecord* second) {
    if (second == nullptr) {
        for (size_t i = 0; i < first.Size(); ++i) {
            if (IsNumber(first.Field(i))) return false;
        }
        return true;
    }
    for (size_t i = 0; i < first.Size() && i < second->Size(); ++i) {
        if (!first.Field(i).empty() && !IsNumber(first.Field(i)) && IsNumber(second->Field(i))) {
            return true;
        }
    }
    return false;
}

// Eight decimal digits in memory order (the first the most significant),
// as fast_float and simdjson test and convert them: whether every byte is a
// digit (a carry or borrow between bytes comes only from a byte that is
// not), and their value.
bool EightDigits(uint64_t chunk) {
    return (((chunk + 0x4646464646464646) | (chunk - 0x3030303030303030)) & 0x8080808080808080) ==
           0;
}

uint64_t ValueOfEightDigits(uint64_t chunk) {
    const uint64_t mask = 0x000000FF000000FF;
    const uint64_t mul1 = 0x000F424000000064;  // 100 + (1000000 << 32)
    const uint64_t mul2 = 0x0000271000000001;  // 1 + (10000 << 32)
    chunk -= 0x3030303030303030;
    chunk = (chunk * 10) + (chunk >> 8);
    return (((chunk & mask) * mul1) + (((chunk >> 16) & mask) * mul2)) >> 32;
}

// Whole numbers of up to 15 digits, as most cells of numeric files are:
// exactly the double ScanToolReal reads from them ("-0" is minus zero),
// without its general conversion. Other texts are left to it. The text is a
// field of a CsvRecord: 16 bytes from its start can be read. Up to eight
// digits are taken at once, so that cells of varying length cost no
// mispredicted branches.
bool ScanWholeCell(std::string_view text, double* value) {
    constexpr size_t kExactDigits = 15;  // every integer below 10^15 is a double exactly
    const bool negative = !text.empty() && text.front() == '-';
    const size_t first = negative ? 1 : 0;
    const size_t digits = text.size() - first;
    if (digits == 0 || digits > kExactDigits) return false;
    uint64_t whole = 0;
    if (digits <= 8) {
        // The digits moved to the end of eight bytes, '0' before them.
        uint64_t chunk = 0;
        std::memcpy(&chunk, text.data() + first, sizeof chunk);
        const unsigned shift = static_cast<unsigned>(8 * (8 - digits));
        chunk = shift == 0 ? chunk : (chunk << shift) | (0x3030303030303030ULL >> (64 - shift));
        if (!EightDigits(chunk)) return false;
        whole = ValueOfEightDigits(chunk);
    } else {
        for (size_t i = first; i < text.size(); ++i) {
            const unsigned digit = static_cast<unsigned char>(text[i]) - '0';
            if (digit > 9) return false;
            whole = whole * 10 + digit;
        }
    }
    const double magnitude = static_cast<double>(whole);
    *value = negative ? -magnitude : magnitude;
    return true;
}

class Importer {
public:
    Importer(const std::string& file, const std::vector<std::string>& columnNames, bool header)
        : fileName(file), names(columnNames), hasHeader(header) {}

    // "column 3" or "column 3 (alcohol)".
    std::string Describe(int column) const {
        std::string text = "column " + std::to_string(column);
        if (hasHeader) text += " (" + ShownWord(names[static_cast<size_t>(column)]) + ")";
        return text;
    }

    [[noreturn]] void Fail(const std::string& what) const {
        throw ProgramError(fileName + ": " + what);
    }
    [[noreturn]] void Fail(int line, int column, const std::string& what) const {
        throw ProgramError(fileName + ":" + std::to_string(line) + ": " + Describe(column) + ": " +
                           what);
    }

    // A column given by number or by header name in option `option`.
    int Resolve(const std::string& option, const std::string& given) const {
        const int count = static_cast<int>(names.size());
        long long number = 0;
        if (ScanToolInteger(given, 0, 1LL << 40, &number)) {
            if (number >= count) {
                Fail(option + " " + given + ": there is no such column (the file has " +
                     std::to_string(count) + " columns, numbered from 0)");
            }
            return static_cast<int>(number);
        }
        int found = -1;
        for (int i = 0; hasHeader && i < count; ++i) {
            if (names[static_cast<size_t>(i)] != given) continue;
            if (found >= 0) {
                Fail(option + " " + QuotedWord(given) + ": columns " + std::to_string(found) +
                     " and " + std::to_string(i) +
                     " both have this name; give the column's number");
            }
            found = i;
        }
        if (found < 0) {
            Fail(option + " " + QuotedWord(given) + ": " +
                 (hasHeader ? std::string("no column has this name in the header line")
                            : std::string("the file has no header line; give a column number")));
        }
        return found;
    }

    std::vector<int> ResolveList(const std::string& option, const std::string& list) const {
        std::vector<int> columns;
        std::stringstream items(list);
        std::string item;
        while (std::getline(items, item, ',')) {
            const std::string given(Trim(item));
            std::vector<long long> range;
            if (given.find('-', 1) != std::string::npos &&
                ScanToolIntegerList(given, 0, 1LL << 40, true, &range)) {
                for (long long column : range) {
                    columns.push_back(Resolve(option, std::to_string(column)));
                }
            } else {
                if (given.empty()) Fail(option + " " + QuotedWord(list) + ": an empty item");
                columns.push_back(Resolve(option, given));
            }
        }
        if (list.empty() || list.back() == ',')
            Fail(option + " " + QuotedWord(list) + ": an empty item");
        return columns;
    }

    ColumnPlan Plan(const ImportColumns& options) const {
        const int count = static_cast<int>(names.size());
        ColumnPlan plan;
        std::vector<bool> taken(names.size(), false);
        if (!options.classColumn.empty()) {
            plan.classColumn = Resolve("--class", options.classColumn);
            taken[static_cast<size_t>(plan.classColumn)] = true;
        }
        if (!options.weightColumn.empty()) {
            plan.weightColumn = Resolve("--weight", options.weightColumn);
            if (plan.weightColumn == plan.classColumn) {
                Fail("--weight: " + Describe(plan.weightColumn) + " is the class column");
            }
            taken[static_cast<size_t>(plan.weightColumn)] = true;
        }
        if (options.outputs > 0) {
            if (options.outputs >= count) {
                Fail("--outputs " + std::to_string(options.outputs) +
                     " leaves no input column (the file has " + std::to_string(count) +
                     " columns)");
            }
            for (int column = count - options.outputs; column < count; ++column) {
                plan.outputs.push_back(column);
                taken[static_cast<size_t>(column)] = true;
            }
        }
        if (options.inputs.empty()) {
            for (int column = 0; column < count; ++column) {
                if (!taken[static_cast<size_t>(column)]) plan.inputs.push_back(column);
            }
        } else {
            for (int column : ResolveList("--inputs", options.inputs)) {
                if (taken[static_cast<size_t>(column)]) {
                    const bool isClass = column == plan.classColumn;
                    const bool isWeight = column == plan.weightColumn;
                    const bool again = !isClass && std::find(plan.inputs.begin(), plan.inputs.end(),
                                                             column) != plan.inputs.end();
                    Fail("--inputs: " + Describe(column) +
                         (isClass    ? " is the class column"
                          : isWeight ? " is the weight column"
                          : again    ? " is listed twice"
                                     : " is an output column"));
                }
                plan.inputs.push_back(column);
                taken[static_cast<size_t>(column)] = true;
            }
        }
        if (plan.inputs.empty()) Fail("no column is left for the inputs");
        return plan;
    }

    // The number of a cell that ScanWholeCell does not read.
    double Number(const CsvRecord& record, int column) const {
        const std::string_view text = record.Field(static_cast<size_t>(column));
        double value = 0.0;
        if (text.empty()) Fail(record.line, column, "the cell is empty");
        if (!ScanToolReal(text, &value)) {
            Fail(record.line, column, QuotedWord(std::string(text)) + " is not a number");
        }
        return value;
    }

private:
    const std::string& fileName;
    const std::vector<std::string>& names;
    bool hasHeader;
};

// Sorted class names and, for each label in order of first appearance, its
// place among them.
std::vector<int> SortClasses(const std::vector<std::string>& labels,
                             std::vector<std::string>* sorted) {
    std::vector<double> numbers(labels.size());
    bool numeric = true;
    for (size_t i = 0; i < labels.size(); ++i) {
        numeric = numeric && ScanToolReal(labels[i], &numbers[i]);
    }
    std::vector<int> order(labels.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
    std::sort(order.begin(), order.end(), [&](int a, int b) {
        const size_t i = static_cast<size_t>(a);
        const size_t j = static_cast<size_t>(b);
        if (numeric && numbers[i] != numbers[j]) return numbers[i] < numbers[j];
        return labels[i] < labels[j];
    });
    std::vector<int> place(labels.size());
    sorted->clear();
    for (size_t k = 0; k < order.size(); ++k) {
        place[static_cast<size_t>(order[k])] = static_cast<int>(k);
        sorted->push_back(labels[static_cast<size_t>(order[k])]);
    }
    return place;
}

std::string NameList(const std::vector<std::string>& names) {
    std::string list;
    for (const std::string& name : names) list += " " + EscapeCommentText(name);
    return list;
}

std::string DescribeRows(const ImportedTable& table, size_t rows, const std::string& source) {
    std::string text = "/* Written by kestran-import from " + EscapeCommentText(source) + ": " +
                       std::to_string(rows) + " of its " + std::to_string(table.rows) +
                       " data rows.\n";
    text += "   Inputs:" + NameList(table.inputNames) + "\n";
    if (!table.classNames.empty()) {
        text += "   Outputs: one per class of column " + EscapeCommentText(table.classColumn) +
                ", 1 for the row's class and 0 for the others:\n";
        text += ClassNameLines(table.classNames);
    } else if (!table.outputNames.empty()) {
        text += "   Outputs:" + NameList(table.outputNames) + "\n";
    }
    return text + "*/\n\n";
}

}  // namespace

ImportedTable ImportCsv(CsvReader& reader, const std::string& fileName,
                        const ImportColumns& options) {
    CsvRecord first;
    CsvRecord second;
    if (!reader.Next(&first)) throw ProgramError(fileName + ": the file holds no rows");
    const bool haveSecond = reader.Next(&second);

    ImportedTable table;
    table.header = LooksLikeHeader(first, haveSecond ? &second : nullptr);
    const size_t width = first.Size();
    std::vector<std::string> names;
    for (size_t i = 0; i < width; ++i) {
        names.push_back(table.header ? std::string(first.Field(i)) : "column " + std::to_string(i));
    }
    const Importer importer(fileName, names, table.header);
    const ColumnPlan plan = importer.Plan(options);
    for (int column : plan.inputs) table.inputNames.push_back(names[static_cast<size_t>(column)]);
    for (int column : plan.outputs) table.outputNames.push_back(names[static_cast<size_t>(column)]);
    if (plan.classColumn >= 0) table.classColumn = names[static_cast<size_t>(plan.classColumn)];
    if (plan.weightColumn >= 0) table.weightColumn = names[static_cast<size_t>(plan.weightColumn)];
    // Room for every row that can be imported; blocks are taken as rows come.
    table.inputs = TRowBlocks(kMaxRows, static_cast<int>(plan.inputs.size()));
    table.outputs = TRowBlocks(kMaxRows, static_cast<int>(plan.outputs.size()));

    std::vector<std::string> labels;  // in order of first appearance
    std::map<std::string, int, std::less<>> labelNumber;
    std::vector<int> labelOfRow;
    auto take = [&](const CsvRecord& record) {
        if (record.Size() != width) {
            throw ProgramError(fileName + ":" + std::to_string(record.line) + ": " +
                               std::to_string(record.Size()) + " fields, but line " +
                               std::to_string(first.line) + " has " + std::to_string(width));
        }
        if (table.rows == kMaxRows)
            throw ProgramError(fileName + ": more rows than can be imported");
        auto numbers = [&](const std::vector<int>& columns, double* values) {
            for (int column : columns) {
                if (!ScanWholeCell(record.Field(static_cast<size_t>(column)), values)) {
                    *values = importer.Number(record, column);
                }
                ++values;
            }
        };
        if (!plan.inputs.empty()) numbers(plan.inputs, table.inputs.WritableRow(table.rows));
        if (!plan.outputs.empty()) numbers(plan.outputs, table.outputs.WritableRow(table.rows));
        if (plan.weightColumn >= 0) {
            const double weight = importer.Number(record, plan.weightColumn);
            if (weight < 0.0) {
                importer.Fail(record.line, plan.weightColumn,
                              "the weight " +
                                  QuotedWord(std::string(
                                      record.Field(static_cast<size_t>(plan.weightColumn)))) +
                                  " is negative; a weight must be 0 or more");
            }
            table.rowWeights.push_back(weight);
        }
        if (plan.classColumn >= 0) {
            const std::string_view label = record.Field(static_cast<size_t>(plan.classColumn));
            if (label.empty())
                importer.Fail(record.line, plan.classColumn, "the class label is empty");
            auto found = labelNumber.find(label);
            if (found == labelNumber.end()) {
                if (labels.size() == kMaxClasses) {
                    importer.Fail(record.line, plan.classColumn,
                                  "more than " + std::to_string(kMaxClasses) +
                                      " different class labels; is this the class column?");
                }
                found =
                    labelNumber.emplace(std::string(label), static_cast<int>(labels.size())).first;
                labels.emplace_back(label);
            }
            labelOfRow.push_back(found->second);
        }
        ++table.rows;
    };
    if (!table.header) take(first);
    if (haveSecond) {
        take(second);
        CsvRecord& record = second;  // its storage serves every later row
        while (reader.Next(&record)) take(record);
    }
    if (table.rows == 0)
        throw ProgramError(fileName + ": the file holds a header line but no data rows");

    if (plan.classColumn >= 0) {
        const std::vector<int> place = SortClasses(labels, &table.classNames);
        table.outputNames = table.classNames;
        table.outputs = TRowBlocks(kMaxRows, static_cast<int>(table.classNames.size()));
        table.classOfRow.reserve(labelOfRow.size());
        for (size_t row = 0; row < labelOfRow.size(); ++row) {
            const int k = place[static_cast<size_t>(labelOfRow[row])];
            table.classOfRow.push_back(k);
            table.outputs.WritableRow(static_cast<int>(row))[k] = 1.0;
        }
    }
    return table;
}

void WriteDataSetText(const ImportedTable& table, const std::vector<int>& rows, std::ostream& out) {
    FileTools tools;
    tools.WriteFormatVersion(out);
    tools.WriteKeyword(out, "DataSet", true);
    tools.WriteInteger(out, "Rows", static_cast<long>(rows.size()), true);
    tools.WriteInteger(out, "Inputs", static_cast<long>(table.inputNames.size()), true);
    tools.WriteInteger(out, "ExpectedOutputs", static_cast<long>(table.outputNames.size()), true);
    tools.WriteInteger(out, "GeneratedOutputs", 0, true);
    tools.WriteInteger(out, "Error", 0, true);
    tools.WriteNewLine(out);
    tools.WriteKeyword(out, "Data", true);

    // Each value followed by a blank, two more blanks between the inputs
    // and the outputs: the library writer's row lines. The lines gather in
    // a buffer written in large pieces.
    constexpr size_t kFlushSize = size_t{1} << 20;
    const size_t inputs = table.inputNames.size();
    const size_t outputs = table.outputNames.size();
    const size_t longestLine = (inputs + outputs) * (kRoundTripTextRoom + 1) + 3;
    std::vector<char> text(kFlushSize + longestLine);
    char* at = text.data();
    auto put = [&at](const double* values, size_t count) {
        for (size_t k = 0; k < count; ++k) {
            at = WriteRoundTripText(values[k], at);
            *at++ = ' ';
        }
    };
    for (int row : rows) {
        if (inputs > 0) put(table.InputRow(row), inputs);
        *at++ = ' ';
        *at++ = ' ';
        if (outputs > 0) put(table.OutputRow(row), outputs);
        *at++ = '\n';
        if (at - text.data() >= static_cast<std::ptrdiff_t>(kFlushSize)) {
            out.write(text.data(), at - text.data());
            at = text.data();
        }
    }
    out.write(text.data(), at - text.data());

    tools.WriteEndTag(out, "Data");
    tools.WriteNewLine(out);
    tools.WriteEndTag(out, "DataSet");
}

void WriteImportedRows(const ImportedTable& table, const std::vector<int>& rows,
                       const std::string& sourceName, const std::string& path) {
    WriteProgramOutput(path, CannotWrite("data"), [&](std::ostream& out) {
        out << DescribeRows(table, rows.size(), sourceName);
        WriteDataSetText(table, rows, out);
    });
}
