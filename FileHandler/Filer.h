#ifndef FILEHANDLER_FILER_H
#define FILEHANDLER_FILER_H

#include <functional>
#include <iosfwd>

#include "DataObject/Data.h"
#include "FileHandler/DataSetIdentify.h"
#include "FileHandler/ParseTools.h"

class TKQstructure;

// Data set files. A file describes two tables that share their rows: the
// primary table (inputs and expected outputs, or a label list per row in
// place of the expected outputs) and the result table (generated outputs, or
// a label list per row in their place, and errors). The primary table is
// loaded as a Data with the inputs as inputs and the expected outputs as
// outputs; the result table as a Data with the generated outputs as inputs
// and the errors as outputs.
//
//   [FormatVersion = 1.0]                       optional
//   [DataSet]
//   [Rows = 2]                                  required, anywhere in the header
//   [Inputs = 2]                                the next four default to 0, may
//   [ExpectedOutputs = 1]     (or Labels)       each occur once, and only in
//   [GeneratedOutputs = 0]    (or Labels)       this order
//   [Error = 0]
//   [Data]
//   0.5 1.25  1                                 per row: inputs, expected outputs,
//   -2 3e-2  0                                  generated outputs and errors as
//   [~Data]                                     numbers, then the primary table's
//   [~DataSet]                                  label list, then the result table's
//
// A label list is "[", items "name" (value 1.0) or "name=number", "]"; a name
// repeated within one list adds its value to the earlier label. Keywords are
// compared with KQ::strcasecmp. Every value is one whole, finite number
// (FileTools::ParseNumber); counts are whole integers (FileTools::ParseInteger).
//
// Parse errors throw FileTools::Error with the line where they were found.
// Errors thrown by the operations that open a file name it and carry no
// stream (the file is closed when the error reaches the caller). Tables of a failed read
// are freed.

// Result codes.
constexpr int SUCCESS = 0;
constexpr int FILE_OPEN_ERROR = -81;  // the file cannot be opened (or written)
constexpr int HEADER_ERROR = -82;     // a header statement was not accepted, or an
                                      // unwanted result table was found
constexpr int ROW_COUNT_ERROR = -83;  // no row count for writing, or tables of
                                      // different row counts

// Reading. The out tables are owned by the caller and null for a table the
// file does not declare.

// A file that holds only a primary table: a result table makes the result
// HEADER_ERROR (the primary table is still handed out).
// Which rows of a data set file a reader keeps, and who sees every row:
// share(rows, &first, &count) is told the declared row count and names the
// rows first .. first+count-1 to keep (all of them when empty); visit(row,
// values, inputs, outputs) receives every row as it is read, kept or not:
// its inputs, then its expected outputs.
struct TRowSelection {
    std::function<void(int rows, int* first, int* count)> share;
    std::function<void(int row, const double* values, int inputs, int outputs)> visit;
};

// ReadDataSet of a file of inputs and expected outputs (others give
// HEADER_ERROR) that reads and checks every row but keeps only a share of
// them: the table holds the selected rows, so that memory follows the
// share. For a process that trains on its part of the rows.
int ReadDataSetShare(FileTools& tools, const char* fileName, Data** primary,
                     const TRowSelection& selection);

int ReadDataSet(FileTools& tools, const char* fileName, Data** primary);
int ReadDataSet(FileTools& tools, std::istream& in, Data** primary);
// A whole file. reply, when given, is destroyed at once; nothing is
// reported through it.
int ReadDataSetPair(FileTools& tools, const char* fileName, Data** primary, Data** result,
                    TKQstructure* reply);
// The same from a stream positioned at the start of the text; the caller
// sets the line counting of tools.
int ReadDataSetPair(FileTools& tools, std::istream& in, Data** primary, Data** result);
// The header statements after [DataSet]. Counts of Labels read as -1; rows
// is -1 when no ROWS statement was found. *statement receives the record
// that ended the header. HEADER_ERROR when a statement was not accepted.
int ReadDataSetHeader(FileTools& tools, std::istream& in, int* inputs, int* expected,
                      int* generated, int* errors, int* rows, Statement* statement);
// rowCount rows starting *offset bytes after the [Data] statement, into
// tables of capacity rowCount; *offset then designates the following row.
// Label lists are read for the rows, but a table of labels only is not
// created. The second form drops the result table.
int ReadDataSetRows(FileTools& tools, const char* fileName, long* offset, int rowCount,
                    Data** primary, Data** result);
int ReadDataSetRows(FileTools& tools, const char* fileName, long* offset, int rowCount,
                    Data** primary);
// One label list; the caller owns it.
TLabelList* ReadLabels(FileTools& tools, std::istream& in);

// Writing.

// Significant digits of the values in a row line (general notation).
constexpr int kDataValueDigits = 15;
// Decimals of a label value other than 1.0.
constexpr int kLabelDecimals = 9;

// Writes "[", each label as "name " (value 1.0) or "name=value " (value
// with kLabelDecimals decimals), then "] ".
void WriteLabels(FileTools& tools, std::ostream& out, const TLabelList* labels);
// A whole file from a primary table, a result table or both (same row
// counts). reply, when given, is destroyed.
int WriteDataSet(FileTools& tools, const char* fileName, const Data* primary, const Data* result,
                 TKQstructure* reply);
// The same whole text written to a stream (header, rows, end tags); the
// caller checks the stream. ROW_COUNT_ERROR as above, FILE_OPEN_ERROR when
// the stream failed.
int WriteDataSet(FileTools& tools, std::ostream& out, const Data* primary, const Data* result);
// Creates (or truncates) the file and writes the format version, the header
// and [Data]. A count of -1 for expected or generated writes Labels.
int WriteDataSetHeader(FileTools& tools, const char* fileName, int inputs, int expected,
                       int generated, int errors, int rows);
// Appends one line per row slot. reply, when given, is destroyed.
int WriteDataSetRows(FileTools& tools, const char* fileName, const Data* primary,
                     const Data* result, TKQstructure* reply);
// Appends the end tags.
int WriteDataSetTrailer(FileTools& tools, const char* fileName);

#endif
