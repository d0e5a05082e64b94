/*
 * Turns a delimited text table read through CsvReader into an ImportedTable and writes it as a
 * data set file. ImportCsv guesses whether the first line is a header, lets Importer map the
 * options onto the columns, then reads the rows in one pass. Each input column becomes numeric or
 * text at its first cell that is not missing, and text levels and class labels are numbered by
 * first appearance, then sorted at the end. Missing cells are refused, cause the row to be
 * dropped, or are kept as NaN for FillMissingInputs to replace with training-row means.
 * InputValues expands text columns to one-hot values, and WriteImportedRows writes a describing
 * comment followed by WriteDataSetText's rows.
 */
#include "Tools/Import/CsvImport.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>

#include "FileHandler/DataColumnsFile.h"
#include "FileHandler/ParseTools.h"
#include "KQmessage/KeywordText.h"
#include "KQmessage/NumberText.h"
#include "ProgramSupport/ProgramFiles.h"
#include "ProgramSupport/RoundTripText.h"
#include "Tools/Common/ClassNames.h"
#include "Tools/Common/CommandLine.h"
#include "Tools/Common/CsvCells.h"
#include "Tools/Import/CsvReader.h"

namespace {

// Every class becomes an output column of every row, and every level of a
// text column an input: a column of many distinct texts is far more likely
// a mistake (an identifier, a measurement) than classes or categories.
constexpr size_t kMaxClasses = 1000;
// Limits the distinct texts of one text input column; Levels::Find returns -1 when a new text
// would pass it.
constexpr size_t kMaxLevels = 1000;

// A text column with a level of its own in every row and more rows than
// this looks like an identifier, not a category: worth a warning.
constexpr int kIdentifierRows = 10;

// Rows are counted in int by the data set and split with 30-bit draws.
constexpr int kMaxRows = 1 << 30;

// What the options made of the file's columns.
struct ColumnPlan {
    // The file's column numbers used as inputs, in the order the data set takes them.
    std::vector<int> inputs;
    std::vector<bool> categorical;  // per input: named by --categorical
    // The last --outputs columns of the file, used as numeric targets.
    std::vector<int> outputs;       // numeric outputs
    // -1 when no class or weight column was named.
    int classColumn = -1;
    int weightColumn = -1;
};

// What an input column turned out to hold, decided at its first cell that
// is not missing.
enum class CellKind { kUndecided, kNumber, kText };

// With a single row, the row is taken as a header only if none of its fields is a number. With two
// rows, it is a header as soon as one column holds a non-empty non-number in the first row and a
// number in the second. Example: "a,b" over "1,2" is a header; "x,y" over "p,q" is not, because no
// column turns numeric.
bool LooksLikeHeader(const CsvRecord& first, const CsvRecord* second, bool decimalComma) {
    double ignored = 0.0;
    auto isNumber = [&](std::string_view text) { return ScanCell(text, decimalComma, &ignored); };
    if (second == nullptr) {
        for (size_t i = 0; i < first.Size(); ++i) {
            if (isNumber(first.Field(i))) return false;
        }
        return true;
    }
    for (size_t i = 0; i < first.Size() && i < second->Size(); ++i) {
        if (!first.Field(i).empty() && !isNumber(first.Field(i)) && isNumber(second->Field(i))) {
            return true;
        }
    }
    return false;
}

class Importer {
public:
    // Importer keeps references to the file name, names and options, so those objects must outlive
    // it; in ImportCsv they are locals of the same call.
    Importer(const std::string& file, const std::vector<std::string>& columnNames, bool header,
             const ImportColumns& options)
        : fileName(file), names(columnNames), hasHeader(header), options(options) {}

    // "column 3" or "column 3 (alcohol)".
    std::string Describe(int column) const {
        // Indexes names, so the column must be below the column count; Resolve and Plan only pass
        // such columns.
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
        // Anything that scans as an integer is always taken as a column number, never as a name.
        // The bound of 2^40 lets a huge number fail as "no such column" rather than be searched
        // among the names. Names are matched only when there is a header, and must match exactly.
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
            // Two columns with the same header name make the name ambiguous, so only a number can
            // choose either one.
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

    // Splits the list at commas. An item with a '-' after its first character that scans as a
    // range expands to every column in it, for example "2-4,age" gives 2, 3, 4 and then the column
    // named age. Any other item goes to Resolve as a number or a name.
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
        // getline yields no item after a trailing comma, and none for an empty list, so both cases
        // are caught here instead of inside the loop.
        if (list.empty() || list.back() == ',')
            Fail(option + " " + QuotedWord(list) + ": an empty item");
        return columns;
    }

    // Assigns the class column first, then the weight, then the last --outputs columns, and only
    // then the inputs, marking each taken column. Without --inputs, every column left is an input.
    // Example: 5 columns, --outputs 2 and no class give outputs {3, 4} and inputs {0, 1, 2}.
    // Categorical flags are applied last, to the final input list.
    ColumnPlan Plan() const {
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
                // Finds why a listed input is already taken, so the message names the reason:
                // class, weight, a second mention, or otherwise an output.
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
        plan.categorical.assign(plan.inputs.size(), false);
        if (!options.categorical.empty()) {
            for (int column : ResolveList("--categorical", options.categorical)) {
                auto found = std::find(plan.inputs.begin(), plan.inputs.end(), column);
                if (found == plan.inputs.end()) {
                    Fail("--categorical: " + Describe(column) + " is not an input column");
                }
                // categorical runs parallel to plan.inputs, so the flag goes at the column's place
                // in the input list, not at its file column number.
                plan.categorical[static_cast<size_t>(found - plan.inputs.begin())] = true;
            }
        }
        return plan;
    }

    // The number of a cell of a number column (a numeric input or output).
    double Number(const CsvRecord& record, int column) const {
        const std::string_view text = record.Field(static_cast<size_t>(column));
        double value = 0.0;
        if (!ScanCell(text, options.decimalComma, &value)) {
            Fail(record.line, column, QuotedWord(std::string(text)) + " is not a number");
        }
        return value;
    }

    // What to say of a missing cell that the rule of --missing does not
    // take.
    [[noreturn]] void Missing(const CsvRecord& record, int column, const char* what,
                              bool input) const {
        const std::string_view text = record.Field(static_cast<size_t>(column));
        const std::string cell =
            text.empty() ? std::string(what) + " is empty"
                         : std::string(what) + " is missing (\"" + std::string(text) + "\")";
        Fail(record.line, column,
             cell + (input ? " (--missing drop or mean takes such cells)"
                     : options.missing == MissingCells::kMean
                         ? " (--missing mean fills inputs only; drop leaves the row out)"
                         : " (--missing drop leaves such rows out)"));
    }

private:
    // References to the caller's objects, not copies.
    const std::string& fileName;
    const std::vector<std::string>& names;
    bool hasHeader;
    const ImportColumns& options;
};

// The texts of one column in order of first appearance, and their numbers.
struct Levels {
    // A text's level number is its index in texts.
    std::vector<std::string> texts;
    // std::less<> allows lookup by string_view without building a string for each cell.
    std::map<std::string, int, std::less<>> number;

    // The number of text, added when new; -1 when it would be one too many.
    int Find(std::string_view text, size_t limit) {
        auto found = number.find(text);
        if (found != number.end()) return found->second;
        if (texts.size() == limit) return -1;
        const int next = static_cast<int>(texts.size());
        number.emplace(std::string(text), next);
        texts.emplace_back(text);
        return next;
    }
    // Forgets the texts added after the first count (those of a row left out).
    void Keep(size_t count) {
        while (texts.size() > count) {
            number.erase(texts.back());
            texts.pop_back();
        }
    }
};

// Sorted names and, for each name in order of first appearance, its place
// among them; by numeric value when numeric is set and every name is a
// number, else (and between equal values) by the names' bytes.
std::vector<int> Sort(const std::vector<std::string>& names, bool numeric,
                      std::vector<std::string>* sorted) {
    // Numeric order is used only if numeric was asked for and every name scans as a real number.
    // One text turns the whole sort to byte order: {"10","9","b"} stays in that order. {"10","9"}
    // sorts to {"9","10"} with places {1, 0}. Equal values such as "1" and "1.0" fall back to
    // bytes, so "1" comes first.
    std::vector<double> numbers(names.size());
    for (size_t i = 0; i < names.size(); ++i) {
        numeric = numeric && ScanToolReal(names[i], &numbers[i]);
    }
    std::vector<int> order(names.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
    std::sort(order.begin(), order.end(), [&](int a, int b) {
        const size_t i = static_cast<size_t>(a);
        const size_t j = static_cast<size_t>(b);
        if (numeric && numbers[i] != numbers[j]) return numbers[i] < numbers[j];
        return names[i] < names[j];
    });
    std::vector<int> place(names.size());
    sorted->clear();
    for (size_t k = 0; k < order.size(); ++k) {
        place[static_cast<size_t>(order[k])] = static_cast<int>(k);
        sorted->push_back(names[static_cast<size_t>(order[k])]);
    }
    return place;
}

// Each name is preceded by a blank, so the result can follow a label's colon directly.
std::string NameList(const std::vector<std::string>& names) {
    std::string list;
    for (const std::string& name : names) list += " " + EscapeCommentText(name);
    return list;
}

// Builds the comment block that opens the written file: source, row counts, input names, outputs
// or class lines, and the column description that kestran-create reads. The total counts kept and
// dropped rows together.
std::string DescribeRows(const ImportedTable& table, size_t rows, const std::string& source) {
    std::string text = "/* Written by kestran-import from " + EscapeCommentText(source) + ": " +
                       std::to_string(rows) + " of its " +
                       std::to_string(table.rows + table.droppedRows) + " data rows.\n";
    text += "   Inputs:" + NameList(table.inputNames) + "\n";
    if (!table.classNames.empty()) {
        text += "   Outputs: one per class of column " + EscapeCommentText(table.classColumn) +
                ", 1 for the row's class and 0 for the others:\n";
        text += ClassNameLines(table.classNames);
    } else if (!table.outputNames.empty()) {
        text += "   Outputs:" + NameList(table.outputNames) + "\n";
    }
    // The columns in the statements of a network file, for kestran-create:
    // escaped words hold no "*" or "/", so the comment stays whole.
    std::ostringstream section;
    FileTools tools;
    WriteDataColumns(tools, section, table.Describe());
    return text + "   The columns, as kestran-create puts them into a network:\n" + section.str() +
           "*/\n\n";
}

}  // namespace

void ImportedTable::InputValues(int r, double* values) const {
    // Each stored cell is a number, NaN for a missing cell, or a text column's level number in
    // order of first appearance.
    const double* cell = cells.Row(r);
    // Without text columns each column yields exactly one value, and a NaN is replaced by fill[0],
    // the column's mean, when filled.
    if (textColumns == 0 && cell != nullptr) {
        // Number columns only (most files): a value each, a gap filled.
        for (size_t c = 0; c < columns.size(); ++c) {
            const double value = cell[c];
            values[c] = !std::isnan(value) || columns[c].fill.empty() ? value : columns[c].fill[0];
        }
        return;
    }
    for (size_t c = 0; c < columns.size(); ++c) {
        const TInputColumn& column = columns[c];
        const double value = cell != nullptr ? cell[c] : 0.0;
        // Width is one for a number column and one per level for a text column; values advances by
        // that width in every branch.
        const size_t width = static_cast<size_t>(column.Width());
        if (std::isnan(value)) {
            for (size_t k = 0; k < width; ++k) {
                *values++ = column.fill.empty() ? value : column.fill[k];
            }
        } else if (column.levels.empty()) {
            *values++ = value;
        } else {
            // levelPlace turns the stored first-appearance number into the sorted place. Example:
            // "red" seen before "blue" stores red as 0, sorted {"blue","red"} give levelPlace {1,
            // 0}, so a red row writes 0, 1.
            const size_t level =
                static_cast<size_t>(levelPlace[c][static_cast<size_t>(static_cast<int>(value))]);
            for (size_t k = 0; k < width; ++k) *values++ = k == level ? 1.0 : 0.0;
        }
    }
}

// A table describes either its class names or its numeric target names, never both.
TDataColumns ImportedTable::Describe() const {
    TDataColumns description;
    description.inputs = columns;
    if (!classNames.empty()) {
        description.classColumn = classColumn;
        description.classes = classNames;
    } else {
        description.targets = outputNames;
    }
    return description;
}

// Two records are read before anything else, because the header guess needs the second. The
// decimal-comma check follows the first read, where the delimiter is known.
ImportedTable ImportCsv(CsvReader& reader, const std::string& fileName,
                        const ImportColumns& options) {
    CsvRecord first;
    CsvRecord second;
    if (!reader.Next(&first)) throw ProgramError(fileName + ": the file holds no rows");
    if (options.decimalComma && reader.Delimiter() == ',') {
        throw ProgramError(fileName +
                           ": --decimal-comma needs another delimiter than the comma "
                           "(--delimiter semicolon, say)");
    }
    const bool haveSecond = reader.Next(&second);

    ImportedTable table;
    table.header = LooksLikeHeader(first, haveSecond ? &second : nullptr, options.decimalComma);
    const size_t width = first.Size();
    std::vector<std::string> names;
    for (size_t i = 0; i < width; ++i) {
        // Without a header, columns are named "column i", which Describe and the comment then
        // show.
        names.push_back(table.header ? std::string(first.Field(i)) : "column " + std::to_string(i));
    }
    const Importer importer(fileName, names, table.header, options);
    const ColumnPlan plan = importer.Plan();
    const size_t inputs = plan.inputs.size();
    for (int column : plan.outputs) table.outputNames.push_back(names[static_cast<size_t>(column)]);
    if (plan.classColumn >= 0) table.classColumn = names[static_cast<size_t>(plan.classColumn)];
    if (plan.weightColumn >= 0) table.weightColumn = names[static_cast<size_t>(plan.weightColumn)];
    // Room for every row that can be imported; blocks are taken as rows come.
    table.cells = TRowBlocks(kMaxRows, static_cast<int>(inputs));
    table.outputs = TRowBlocks(kMaxRows, static_cast<int>(plan.outputs.size()));

    std::vector<CellKind> kinds(inputs, CellKind::kUndecided);
    std::vector<size_t> textColumns;  // the columns found to hold texts so far
    for (size_t i = 0; i < inputs; ++i) {
        if (plan.categorical[i]) {
            kinds[i] = CellKind::kText;
            textColumns.push_back(i);
        }
    }
    std::vector<Levels> levels(inputs);
    // The level counts of each text column after the last kept row, so a dropped row can be rolled
    // back.
    std::vector<size_t> levelsBefore(inputs);
    Levels labels;  // the class labels in order of first appearance
    std::vector<int> labelOfRow;
    const bool drop = options.missing == MissingCells::kDrop;
    // Takes one record: checks its width and the row limit, then reads the label, inputs, outputs
    // and weight. Once any of them makes the row dropped, the remaining steps are skipped. A
    // dropped row's cells were written into slot table.rows, which is not advanced, so the next
    // kept row overwrites them.
    auto take = [&](const CsvRecord& record) {
        if (record.Size() != width) {
            throw ProgramError(fileName + ":" + std::to_string(record.line) + ": " +
                               std::to_string(record.Size()) + " fields, but line " +
                               std::to_string(first.line) + " has " + std::to_string(width));
        }
        if (table.rows == kMaxRows)
            throw ProgramError(fileName + ": more rows than can be imported");
        bool keep = true;
        std::string_view label;
        if (plan.classColumn >= 0) {
            label = record.Field(static_cast<size_t>(plan.classColumn));
            if (IsMissingCell(label)) {
                if (!drop) importer.Missing(record, plan.classColumn, "the class label", false);
                keep = false;
            }
        }
        double* cells = inputs > 0 ? table.cells.WritableRow(table.rows) : nullptr;
        for (size_t i = 0; i < inputs && keep; ++i) {
            const int column = plan.inputs[i];
            const std::string_view text = record.Field(static_cast<size_t>(column));
            // A number settles an undecided column as numeric. A missing cell is looked for only
            // after the number scan fails.
            if (kinds[i] != CellKind::kText && ScanCell(text, options.decimalComma, &cells[i])) {
                if (kinds[i] == CellKind::kUndecided) kinds[i] = CellKind::kNumber;
                continue;
            }
            if (IsMissingCell(text)) {
                if (options.missing == MissingCells::kRefuse) {
                    importer.Missing(record, column, "the cell", true);
                }
                // In mean mode the row is kept with NaN, to be filled later; in drop mode it is
                // left out. Refuse mode has already failed above.
                keep = !drop;
                cells[i] = NAN;
                continue;
            }
            if (kinds[i] == CellKind::kNumber) {
                importer.Fail(record.line, column,
                              QuotedWord(std::string(text)) + " is not a number (--categorical " +
                                  std::to_string(column) + " takes the column's cells as texts)");
            }
            // A column can only become text here while undecided, so its earlier rows were all
            // missing and hold NaN, never numbers.
            if (kinds[i] == CellKind::kUndecided) textColumns.push_back(i);
            kinds[i] = CellKind::kText;
            const int level = levels[i].Find(text, kMaxLevels);
            if (level < 0) {
                importer.Fail(record.line, column,
                              "more than " + std::to_string(kMaxLevels) +
                                  " different texts; is this an identifier? (--inputs leaves it "
                                  "out)");
            }
            // Stores the first-appearance number; the sorting at the end maps it to its place.
            cells[i] = level;
        }
        if (keep && !plan.outputs.empty()) {
            double* values = table.outputs.WritableRow(table.rows);
            for (int column : plan.outputs) {
                // A missing output can never be filled, so it either drops the row or fails.
                if (IsMissingCell(record.Field(static_cast<size_t>(column)))) {
                    if (!drop) importer.Missing(record, column, "the output cell", false);
                    keep = false;
                    break;
                }
                *values++ = importer.Number(record, column);
            }
        }
        double weight = 1.0;
        if (keep && plan.weightColumn >= 0) {
            const std::string_view text = record.Field(static_cast<size_t>(plan.weightColumn));
            if (IsMissingCell(text)) {
                if (!drop) importer.Missing(record, plan.weightColumn, "the weight", false);
                keep = false;
            } else {
                weight = importer.Number(record, plan.weightColumn);
                // Zero is allowed; only a negative weight fails.
                if (weight < 0.0) {
                    importer.Fail(record.line, plan.weightColumn,
                                  "the weight " + QuotedWord(std::string(text)) +
                                      " is negative; a weight must be 0 or more");
                }
            }
        }
        // Only texts in columns already found to be text can have been added, so rolling back
        // those columns is enough.
        if (!keep) {
            // A row left out leaves no trace: its new levels are forgotten.
            for (size_t i : textColumns) levels[i].Keep(levelsBefore[i]);
            ++table.droppedRows;
            return;
        }
        for (size_t i : textColumns) levelsBefore[i] = levels[i].texts.size();
        if (plan.classColumn >= 0) {
            // Labels are numbered only for kept rows, so a class seen only in dropped rows never
            // becomes an output.
            const int number = labels.Find(label, kMaxClasses);
            if (number < 0) {
                importer.Fail(record.line, plan.classColumn,
                              "more than " + std::to_string(kMaxClasses) +
                                  " different class labels; is this the class column?");
            }
            labelOfRow.push_back(number);
        }
        if (plan.weightColumn >= 0) table.rowWeights.push_back(weight);
        ++table.rows;
    };
    // A header line is not a data row. Every later record reuses second's storage through the
    // reference.
    if (!table.header) take(first);
    if (haveSecond) {
        take(second);
        CsvRecord& record = second;  // its storage serves every later row
        while (reader.Next(&record)) take(record);
    }
    if (table.rows == 0) {
        throw ProgramError(fileName + (table.droppedRows > 0
                                           ? ": every data row has a missing cell"
                                           : ": the file holds a header line but no data rows"));
    }

    // Text levels are sorted by bytes, while class labels below are sorted numerically when every
    // label is a number.
    table.levelPlace.resize(inputs);
    for (size_t i = 0; i < inputs; ++i) {
        TInputColumn column;
        column.name = names[static_cast<size_t>(plan.inputs[i])];
        if (kinds[i] == CellKind::kText) {
            table.levelPlace[i] = Sort(levels[i].texts, false, &column.levels);
            for (const std::string& level : column.levels) {
                table.inputNames.push_back(column.name + "=" + level);
            }
            // Example: 11 kept rows with 11 distinct texts in a column give a warning; 10 such
            // rows do not.
            if (table.rows > kIdentifierRows &&
                column.levels.size() == static_cast<size_t>(table.rows)) {
                table.warnings.push_back("column " + ShownWord(column.name) +
                                         " has another text in every row, each an input of its "
                                         "own: an identifier? (--inputs leaves it out)");
            }
        } else {
            table.inputNames.push_back(column.name);
        }
        if (!column.levels.empty()) ++table.textColumns;
        table.columns.push_back(std::move(column));
    }
    // The outputs are rebuilt as one-hot rows in sorted class order. Example: labels "10" and "2"
    // sort to {"2","10"}, so a row labelled "10" gets its 1 in output 1.
    if (plan.classColumn >= 0) {
        const std::vector<int> place = Sort(labels.texts, true, &table.classNames);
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

// Means come only from the given training rows. For a text column each level's sum is a count, so
// the fill is the share of each level: training rows red, red, blue with sorted levels {blue, red}
// give fill {1/3, 2/3}. Every column gets a fill, whether or not it has gaps, and a column without
// a single value in the training rows fails.
void FillMissingInputs(ImportedTable* table, const std::vector<int>& training,
                       const std::string& fileName) {
    for (size_t c = 0; c < table->columns.size(); ++c) {
        TInputColumn& column = table->columns[c];
        std::vector<double> sums(static_cast<size_t>(column.Width()), 0.0);
        int count = 0;
        for (int row : training) {
            const double value = table->cells.Row(row)[c];
            if (std::isnan(value)) continue;
            ++count;
            if (column.levels.empty()) {
                sums[0] += value;
            } else {
                sums[static_cast<size_t>(
                    table->levelPlace[c][static_cast<size_t>(static_cast<int>(value))])] += 1.0;
            }
        }
        if (count == 0) {
            throw ProgramError(fileName + ": column " + ShownWord(column.name) +
                               " has no value in the training rows to fill its missing cells "
                               "with");
        }
        column.fill.clear();
        for (double sum : sums) column.fill.push_back(sum / count);
    }
}

// Writes the header with GeneratedOutputs and Error set to 0, then one line per listed row in the
// order given, with the inputs expanded by InputValues.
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
    // A row's longest text: each value takes at most kRoundTripTextRoom characters plus a blank,
    // and the two extra blanks and the newline add 3. Example: 4 inputs and 3 outputs need 7 *
    // (room + 1) + 3.
    const size_t longestLine = (inputs + outputs) * (kRoundTripTextRoom + 1) + 3;
    // The buffer is flushed once it reaches kFlushSize, so it is never fuller than that before a
    // row starts, and one more longest line always fits.
    std::vector<char> text(kFlushSize + longestLine);
    std::vector<double> inputRow(inputs + 1);
    char* at = text.data();
    auto put = [&at](const double* values, size_t count) {
        for (size_t k = 0; k < count; ++k) {
            at = WriteRoundTripText(values[k], at);
            *at++ = ' ';
        }
    };
    for (int row : rows) {
        // A row without inputs still gets the two separating blanks.
        if (inputs > 0) {
            table.InputValues(row, inputRow.data());
            put(inputRow.data(), inputs);
        }
        *at++ = ' ';
        *at++ = ' ';
        if (outputs > 0) put(table.OutputRow(row), outputs);
        *at++ = '\n';
        if (at - text.data() >= static_cast<std::ptrdiff_t>(kFlushSize)) {
            out.write(text.data(), at - text.data());
            at = text.data();
        }
    }
    // Writes whatever remains after the last flush.
    out.write(text.data(), at - text.data());

    tools.WriteEndTag(out, "Data");
    tools.WriteNewLine(out);
    tools.WriteEndTag(out, "DataSet");
}

// The comment and the rows go into one WriteProgramOutput call, so the file is written in a single
// pass.
void WriteImportedRows(const ImportedTable& table, const std::vector<int>& rows,
                       const std::string& sourceName, const std::string& path) {
    WriteProgramOutput(path, CannotWrite("data"), [&](std::ostream& out) {
        out << DescribeRows(table, rows.size(), sourceName);
        WriteDataSetText(table, rows, out);
    });
}
