#ifndef TOOLS_IMPORT_CSVIMPORT_H
#define TOOLS_IMPORT_CSVIMPORT_H

#include <iosfwd>
#include <string>
#include <vector>

#include "DataObject/RowBlocks.h"

class CsvReader;

// Which columns of a CSV file become what. Columns are named by a number
// counted from 0 or by their header name.
struct ImportColumns {
    std::string classColumn;   // --class: the column of class labels; empty for none
    int outputs = 0;           // --outputs: the last N columns are numeric outputs
    std::string inputs;        // --inputs: a list of columns; empty for every other column
    std::string weightColumn;  // --weight: a column of row weights; empty for none
};

// A CSV file as rows of input and output values.
//
// With a class column, output k of a row is 1 when the row's label is class
// k and 0 otherwise; the classes are the distinct labels sorted by numeric
// value when every label is a number, else by their bytes (the order of
// "sort" in the C locale). Inputs come in the order they were chosen.
//
// Layout: the values are held once, in blocks of about 1 MiB of
// consecutive rows (TRowBlocks), which are taken as rows arrive: no
// allocation per row and no copy of the whole table as it grows.
struct ImportedTable {
    int rows = 0;
    bool header = false;                   // the file's first line named the columns
    std::vector<std::string> inputNames;   // header names, or "column k"
    std::vector<std::string> outputNames;  // likewise; for classes the class names
    std::string classColumn;               // the class column's name, "" without one
    std::vector<std::string> classNames;   // sorted; empty without a class column
    std::vector<int> classOfRow;           // each row's class number
    std::string weightColumn;              // the weight column's name, "" without one
    std::vector<double> rowWeights;        // each row's weight from it; empty without one
    TRowBlocks inputs{0, 0};               // inputNames.size() values per row
    TRowBlocks outputs{0, 0};              // outputNames.size() values per row

    // The values of row r (0 .. rows-1); null when the row has none.
    const double* InputRow(int r) const { return inputs.Row(r); }
    const double* OutputRow(int r) const { return outputs.Row(r); }
};

// Reads every record of reader. The first line is a header when one of its
// fields is a non-empty text that is not a number while the field below it
// is a number (or, in a file of one line, when none of its fields is a
// number). Throws ProgramError naming the file, and the line and column where
// there is one: a row whose number of fields differs from the first line's,
// an empty or non-numeric input or output cell, an empty class label, a
// weight cell that is not a number of 0 or more, a column that does not
// exist, no data rows. The weight column is neither an input nor an output.
ImportedTable ImportCsv(CsvReader& reader, const std::string& fileName,
                        const ImportColumns& columns);

// Writes the rows `rows` (row numbers of table, in the order to write) as a
// data set file, preceded by a comment that says where the rows come from
// and names the inputs, the outputs and the classes (see ClassNames.h). The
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
