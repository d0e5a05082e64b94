// Fuzz target: a CSV file imported from arbitrary text, with the first
// column as class labels when the text's length is odd, missing cells
// refused, dropped or filled as its length modulo 3 says, decimal commas
// when it is a multiple of 5, read in reads of 1 to 7 bytes unless the
// length is a multiple of 4; the rows then written as a data set file.
// Then the class-name comment and the [DataColumns] section read from the
// same text.

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "Tools/Common/ClassNames.h"
#include "Tools/Common/CommandLine.h"
#include "Tools/Import/CsvImport.h"
#include "Tools/Import/CsvReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        // Reads of a few bytes for most inputs, so that fields, quotes and
        // line ends fall on the edges between reads.
        std::istringstream csv(text);
        CsvReader reader(csv, "fuzz.csv", 0, size % 4 == 0 ? CsvReader::kReadSize : 1 + size % 7);
        ImportColumns columns;
        if (size % 2 == 1) columns.classColumn = "0";
        const MissingCells rules[] = {MissingCells::kRefuse, MissingCells::kDrop,
                                      MissingCells::kMean};
        columns.missing = rules[size % 3];
        columns.decimalComma = size % 5 == 0;
        ImportedTable table = ImportCsv(reader, "fuzz.csv", columns);
        std::vector<int> rows;
        for (int row = 0; row < table.rows; ++row) rows.push_back(row);
        if (columns.missing == MissingCells::kMean) FillMissingInputs(&table, rows, "fuzz.csv");
        std::ostringstream written;
        WriteDataSetText(table, rows, written);
    } catch (const ProgramError&) {
    }
    std::istringstream in(text);
    ReadClassNames(in, 3);
    try {
        std::istringstream again(text);
        ReadCommentColumns(again, "fuzz.dat");
    } catch (const ProgramError&) {
    }
    return 0;
}
