// Fuzz target: a CSV file imported from arbitrary text, with the first
// column as class labels when the text's length is odd, read in reads of
// 1 to 7 bytes unless the length is a multiple of 4; then the class-name
// comment read from the same text.

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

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
        ImportCsv(reader, "fuzz.csv", columns);
    } catch (const ProgramError&) {
    }
    std::istringstream in(text);
    ReadClassNames(in, 3);
    return 0;
}
