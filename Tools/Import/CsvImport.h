#ifndef TOOLS_IMPORT_CSVIMPORT_H
#define TOOLS_IMPORT_CSVIMPORT_H

#include <iosfwd>
#include <string>
#include <vector>

#include "DataObject/RowBlocks.h"
#include "DataObject/TDataColumns.h"

class CsvReader;

// What becomes of a row with a missing cell (empty, "NA", "NaN" or "?") in
// a column it uses.
enum class MissingCells {
    kRefuse,  // the import fails, naming the line and the column
    kDrop,    // the row is left out
    kMean,    // an input cell takes the training rows' mean (FillMissingInputs)
};

// Which columns of a CSV file become what. Columns are named by a number
// counted from 0 or by their header name.
struct ImportColumns {
    std::string classColumn;  // --class: the column of class labels; empty for none
    int outputs = 0;          // --outputs: the last N columns are numeric outputs
    std::string inputs;       // --inputs: a list of columns; empty for every other column
    std::string categorical;  // --categorical: input columns encoded one-hot whatever they hold
    MissingCells missing = MissingCells::kRefuse;  // --missing
    bool decimalComma = false;                     // --decimal-comma: "1,5" is 1.5
    std::string weightColumn;  // --weight: a column of row weights; empty for none
};

// A CSV file as rows of input and output values.
//
// Inputs: every input column, in the order chosen, is a number column or a
// text column. A text column is one named by --categorical, or one whose
// first cell that is not missing is not a number (later cells of a number
// column must be numbers); it gives one input per level, its distinct cells
// sorted by their bytes, 1 for the row's level and 0 for the others.
//
// With a class column, output k of a row is 1 when the row's label is class
// k and 0 otherwise; the classes are the distinct labels sorted by numeric
// value when every label is a number, else by their bytes (the order of
// "sort" in the C locale).
//
// Layout: the cells of the input columns are held once, one double per
// cell, in blocks of about 1 MiB of consecutive rows (TRowBlocks) taken as
// rows arrive: a number column's value, a text column's level as its place
// in the order of first appearance (levelPlace turns it into its place
// among the sorted levels), NaN for a missing cell. No allocation per row
// and no copy of the table as it grows.
struct ImportedTable {
    int rows = 0;                              // rows kept
    int droppedRows = 0;                       // rows left out for a missing cell (--missing drop)
    bool header = false;                       // the file's first line named the columns
    std::vector<TInputColumn> columns;         // the input columns, levels sorted, fill once filled
    std::vector<std::vector<int>> levelPlace;  // per input column: first-appearance -> sorted
    int textColumns = 0;                       // input columns that hold texts
    std::vector<std::string> inputNames;       // one per input: "width", or "colour=red"
    std::vector<std::string> outputNames;      // numeric outputs' header names, or the class names
    std::string classColumn;                   // the class column's name, "" without one
    std::vector<std::string> classNames;       // sorted; empty without a class column
    std::vector<int> classOfRow;               // each row's class number
    std::string weightColumn;                  // the weight column's name, "" without one
    std::vector<double> rowWeights;            // each row's weight from it; empty without one
    std::vector<std::string> warnings;         // what the user should know, one line each
    TRowBlocks cells{0, 0};                    // columns.size() values per row
    TRowBlocks outputs{0, 0};                  // outputNames.size() values per row

    // The inputs of row r (0 .. rows-1), inputNames.size() of them: numbers
    // as they are, levels one-hot, a missing cell as its column's fill
    // values (NaN where there are none).
    void InputValues(int r, double* values) const;
    const double* OutputRow(int r) const { return outputs.Row(r); }
    // What the data set files of this table hold, for kestran-create and
    // kestran-predict: the input columns and the classes or targets.
    TDataColumns Describe() const;
};

// Reads every record of reader. The first line is a header when one of its
// fields is a non-empty text that is not a number while the field below it
// is a number (or, in a file of one line, when none of its fields is a
// number). Throws ProgramError naming the file, and the line and column where
// there is one: a row whose number of fields differs from the first line's,
// a missing cell (IsMissingCell) that columns.missing does not take, a text
// in a number column or in a numeric output, a weight cell that is not a
// number of 0 or more, a text column of more than 1000 levels, a column that
// does not exist, no data rows. The weight column is neither an input nor an
// output; a row whose weight is missing is left out with --missing drop.
ImportedTable ImportCsv(CsvReader& reader, const std::string& fileName,
                        const ImportColumns& columns);

// --missing mean: gives every input column that has a missing cell in the
// table its fill values: the mean over the rows `training` of the cells
// that are not missing (for a text column the share of those rows at each
// level). Throws ProgramError when such a column has no value in those
// rows.
void FillMissingInputs(ImportedTable* table, const std::vector<int>& training,
                       const std::string& fileName);

// Writes the rows `rows` (row numbers of table, in the order to write) as a
// data set file, preceded by a comment that says where the rows come from,
// names the inputs, the outputs and the classes (see ClassNames.h) and
// holds the table's columns (Describe) as a [DataColumns] section. The
// file is laid out as the library's data set writer lays it out; each value
// is the shortest text that reads back as the same double (RoundTripText).
// The file is replaced only when it was written whole; a failure throws
// ProgramError "Cannot write data file <path>: <cause>".
void WriteImportedRows(const ImportedTable& table, const std::vector<int>& rows,
                       const std::string& sourceName, const std::string& path);

// The text WriteImportedRows writes after its comment: the data set file of
// the rows, header, rows and end tags.
void WriteDataSetText(const ImportedTable& table, const std::vector<int>& rows, std::ostream& out);

#endif
