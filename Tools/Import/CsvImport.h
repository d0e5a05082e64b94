#ifndef TOOLS_IMPORT_CSVIMPORT_H
#define TOOLS_IMPORT_CSVIMPORT_H

#include <string>
#include <vector>

class CsvReader;

// Which columns of a CSV file become what. Columns are named by a number
// counted from 0 or by their header name.
struct ImportColumns {
    std::string classColumn;  // --class: the column of class labels; empty for none
    int outputs = 0;          // --outputs: the last N columns are numeric outputs
    std::string inputs;       // --inputs: a list of columns; empty for every other column
};

// A CSV file as rows of input and output values.
//
// With a class column, output k of a row is 1 when the row's label is class
// k and 0 otherwise; the classes are the distinct labels sorted by numeric
// value when every label is a number, else by their bytes (the order of
// "sort" in the C locale). Inputs come in the order they were chosen.
struct ImportedTable {
    int rows = 0;
    bool header = false;                   // the file's first line named the columns
    std::vector<std::string> inputNames;   // header names, or "column k"
    std::vector<std::string> outputNames;  // likewise; for classes the class names
    std::string classColumn;               // the class column's name, "" without one
    std::vector<std::string> classNames;   // sorted; empty without a class column
    std::vector<int> classOfRow;           // each row's class number
    std::vector<double> inputs;            // row after row, inputNames.size() per row
    std::vector<double> outputs;           // row after row, outputNames.size() per row
};

// Reads every record of reader. The first line is a header when one of its
// fields is a non-empty text that is not a number while the field below it
// is a number (or, in a file of one line, when none of its fields is a
// number). Throws ProgramError naming the file, and the line and column where
// there is one: a row whose number of fields differs from the first line's,
// an empty or non-numeric input or output cell, an empty class label, a
// column that does not exist, no data rows.
ImportedTable ImportCsv(CsvReader& reader, const std::string& fileName,
                        const ImportColumns& columns);

// Writes the rows `rows` (row numbers of table, in the order to write) as a
// data set file with the library's writer, preceded by a comment that says
// where the rows come from and names the inputs, the outputs and the classes
// (see ClassNames.h). The file is replaced only when it was written whole;
// a failure throws ProgramError "Cannot write data file <path>: <cause>".
void WriteImportedRows(const ImportedTable& table, const std::vector<int>& rows,
                       const std::string& sourceName, const std::string& path);

#endif
