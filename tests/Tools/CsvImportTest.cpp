/*
 * Tests the CSV import tool end to end. CsvReader splits text into records and detects the
 * delimiter, and ImportCsv turns those records into an ImportedTable: header detection, class and
 * text columns turned into one-hot values, chosen inputs, missing cells and row weights. Further
 * tests cover the data set text the table writes and whether it reads back bit for bit, class
 * weights, class names and column descriptions carried in the file's leading comment, and the
 * random held-out split. The helpers feed a string through the reader under the name t.csv, which
 * is why every error message starts with it, and flatten a table's inputs or outputs row after
 * row.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <numeric>
#include <random>
#include <sstream>

#include "DataObject/Data.h"
#include "FileHandler/Filer.h"
#include "KQmessage/NumberText.h"
#include "NeuralNets/Support/TRandom.h"
#include "ProgramSupport/ProgramErrorOf.h"
#include "ProgramSupport/ProgramFiles.h"
#include "RunTool.h"
#include "Tools/Common/ClassNames.h"
#include "Tools/Common/CommandLine.h"
#include "Tools/Import/CsvImport.h"
#include "Tools/Import/CsvReader.h"
#include "Tools/Import/DataSplit.h"
#include "Tools/Import/RowWeights.h"

namespace {

// A delimiter of 0 lets the reader detect the delimiter itself, as the cases below rely on.
// readSize sets how much text each read takes, so small values cut fields, quotes and line ends
// across reads.
std::vector<std::vector<std::string>> Records(const std::string& text, char delimiter = 0,
                                              size_t readSize = CsvReader::kReadSize) {
    std::istringstream in(text);
    CsvReader reader(in, "t.csv", delimiter, readSize);
    std::vector<std::vector<std::string>> records;
    CsvRecord record;
    // The same CsvRecord is filled on every call, so its fields are copied into strings before the
    // next Next.
    while (reader.Next(&record)) {
        records.emplace_back();
        for (size_t i = 0; i < record.Size(); ++i) records.back().emplace_back(record.Field(i));
    }
    return records;
}

// Always detects the delimiter and uses the default read size.
ImportedTable Import(const std::string& text, const ImportColumns& columns = ImportColumns()) {
    std::istringstream in(text);
    CsvReader reader(in, "t.csv", 0);
    return ImportCsv(reader, "t.csv", columns);
}

// Every row's inputs (outputs), one row after the other.
std::vector<double> Inputs(const ImportedTable& table) {
    std::vector<double> values;
    // InputValues writes one row's expanded inputs into a buffer of one slot per input name. With
    // 2 inputs and 3 rows the result holds 6 values.
    std::vector<double> row(table.inputNames.size());
    for (int r = 0; r < table.rows; ++r) {
        table.InputValues(r, row.data());
        values.insert(values.end(), row.begin(), row.end());
    }
    return values;
}

std::vector<double> Outputs(const ImportedTable& table) {
    std::vector<double> values;
    // A table without outputs contributes nothing, and OutputRow is never asked for a row.
    for (int r = 0; r < table.rows && !table.outputNames.empty(); ++r) {
        const double* row = table.OutputRow(r);
        values.insert(values.end(), row, row + table.outputNames.size());
    }
    return values;
}

ImportColumns ClassColumn(const std::string& column) {
    ImportColumns columns;
    // The column is given as text and may be a header name or a column number, as the tests below
    // use both.
    columns.classColumn = column;
    return columns;
}

}  // namespace

TEST(CsvReader, SplitsFieldsAndDetectsTheDelimiter) {
    using Rows = std::vector<std::vector<std::string>>;
    struct Case {
        const char* text;
        Rows records;
    } cases[] = {
        {"a,b\n1,2\n", {{"a", "b"}, {"1", "2"}}},
        {"a;b\r\n1,5;2\r\n", {{"a", "b"}, {"1,5", "2"}}},  // semicolon wins over decimal commas
        {"a\tb;c\n", {{"a", "b;c"}}},                      // tab wins over everything
        {"\xEF\xBB\xBFx , y \n\n   \n 3 ,4", {{"x", "y"}, {"3", "4"}}},  // BOM, blanks, blank lines
        {"\"a,b\",\"say \"\"hi\"\"\"\n", {{"a,b", "say \"hi\""}}},
        {"\"two\nlines\",x\n", {{"two\nlines", "x"}}},
        {"\" kept \" , \"\"\n", {{" kept ", ""}}},
        {"1,,3\n", {{"1", "", "3"}}},
        {"only\r", {{"only"}}},
        {"a\r\rb,c\n", {{"a\r\rb", "c"}}},  // a carriage return alone is text
        {"x\r\n\r\ny\r\n", {{"x"}, {"y"}}},
        {"a\"b,c\n  \"q\"  ,1\n", {{"a\"b", "c"}, {"q", "1"}}},
        {"1,2\n 3,4\n5,6 \n7,8", {{"1", "2"}, {"3", "4"}, {"5", "6"}, {"7", "8"}}},
    };
    // Records read the same whatever the reads cut them into.
    for (const Case& c : cases) {
        // Read sizes of 1, 2, 3 and 7 split CRLF pairs, doubled quotes and the three-byte BOM
        // across reads, and each split must give the same records as one large read.
        for (size_t readSize : {CsvReader::kReadSize, size_t{1}, size_t{2}, size_t{3}, size_t{7}}) {
            EXPECT_EQ(Records(c.text, 0, readSize), c.records) << c.text << " " << readSize;
        }
    }
    // An explicit comma turns off detection, so the semicolon stays inside the first field.
    EXPECT_EQ(Records("a;b,c\n", ','), (Rows{{"a;b", "c"}}));
}

TEST(CsvReader, RecordsKnowTheirLineAndQuotesMustClose) {
    for (size_t readSize : {CsvReader::kReadSize, size_t{1}, size_t{4}}) {
        std::istringstream in("a\n\"x\ny\",1\n\nz,2\n");
        CsvReader reader(in, "t.csv", 0, readSize);
        CsvRecord record;
        std::vector<int> lines;
        while (reader.Next(&record)) lines.push_back(record.line);
        EXPECT_EQ(lines, (std::vector<int>{1, 2, 5})) << readSize;
    }

    EXPECT_EQ(ProgramErrorOf([] { Records("a,b\n1,\"2\n"); }),
              "t.csv:2: a quoted field is not closed");
    EXPECT_EQ(ProgramErrorOf([] { Records("a,b\n1,\"2\"x\n"); }),
              "t.csv:2: text after the closing quote of a field");
}

TEST(CsvImport, HeaderDetection) {
    struct Case {
        const char* text;
        bool header;
        int rows;
    } cases[] = {
        {"x,y\n1,2\n", true, 1},
        {"1,2\n3,4\n", false, 2},
        {"5.1,setosa\n4.9,setosa\n", false, 2},  // words below words: data
        {"len,species\n5.1,setosa\n", true, 1},
        {"x,y\n", true, 0},  // one line of names only: header, no rows
        {"1,2\n", false, 1},
    };
    for (const Case& c : cases) {
        ImportColumns columns;
        // In the setosa texts column 1 holds words, and it is taken as the class column.
        if (std::string(c.text).find("setosa") != std::string::npos) columns = ClassColumn("1");
        // A file with only a header has no rows, so the case expects the import error instead of a
        // table.
        if (c.rows == 0) {
            EXPECT_EQ(ProgramErrorOf([&] { Import(c.text, columns); }),
                      "t.csv: the file holds a header line but no data rows");
            continue;
        }
        ImportedTable table = Import(c.text, columns);
        EXPECT_EQ(table.header, c.header) << c.text;
        EXPECT_EQ(table.rows, c.rows) << c.text;
    }
    // An empty first cell over a number is a missing value, not a header.
    EXPECT_EQ(ProgramErrorOf([] { Import(",2\n1,2\n"); }),
              "t.csv:1: column 0: the cell is empty (--missing drop or mean takes such cells)");
}

TEST(CsvImport, ClassesBecomeOneHotOutputsInSortedOrder) {
    // The class column is removed from the inputs, and its labels are sorted a, b, c. The first
    // row's label b has index 1, which gives the outputs 0, 1, 0.
    ImportedTable table = Import("w,kind,v\n1,b,2\n3,a,4\n5,c,6\n7,a,8\n", ClassColumn("kind"));
    EXPECT_EQ(table.inputNames, (std::vector<std::string>{"w", "v"}));
    EXPECT_EQ(table.classNames, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(table.outputNames, table.classNames);
    EXPECT_EQ(table.classColumn, "kind");
    EXPECT_EQ(table.classOfRow, (std::vector<int>{1, 0, 2, 0}));
    EXPECT_EQ(Inputs(table), (std::vector<double>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(Outputs(table), (std::vector<double>{0, 1, 0, 1, 0, 0, 0, 0, 1, 1, 0, 0}));

    // Numeric labels sort by value (10 after 9), column given by number.
    table = Import("10,1\n9,2\n10,3\n", ClassColumn("0"));
    EXPECT_EQ(table.classNames, (std::vector<std::string>{"9", "10"}));
    EXPECT_EQ(table.classOfRow, (std::vector<int>{1, 0, 1}));
    EXPECT_EQ(Inputs(table), (std::vector<double>{1, 2, 3}));
}

TEST(CsvImport, OutputsAndChosenInputs) {
    ImportColumns columns;
    // Two outputs take the last two columns, c and d, and the rest are inputs.
    columns.outputs = 2;
    ImportedTable table = Import("a,b,c,d\n1,2,3,4\n", columns);
    EXPECT_EQ(table.inputNames, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(table.outputNames, (std::vector<std::string>{"c", "d"}));
    EXPECT_EQ(Outputs(table), (std::vector<double>{3, 4}));

    // Inputs in the order given, by name, number and range; column 4 left out.
    columns = ImportColumns();
    columns.outputs = 1;
    // The item c is a name, and 0-1 is a range of columns 0 and 1, so the inputs come in the order
    // c, a, b. Column id is not an input and the last column is the output, so the non-number x7
    // is never read.
    columns.inputs = "c, 0-1";
    table = Import("a,b,c,id,y\n1,2,3,x7,9\n", columns);
    EXPECT_EQ(table.inputNames, (std::vector<std::string>{"c", "a", "b"}));
    EXPECT_EQ(Inputs(table), (std::vector<double>{3, 1, 2}));
    EXPECT_EQ(Outputs(table), (std::vector<double>{9}));

    // Without a header columns are named by number.
    table = Import("1,2\n3,4\n");
    EXPECT_EQ(table.inputNames, (std::vector<std::string>{"column 0", "column 1"}));
    EXPECT_TRUE(table.outputNames.empty());
}

// Whole numbers take a shorter road than the other cells: every cell gives
// the bits the companion programs' scanner gives (minus zero included).
TEST(CsvImport, CellsReadAsTheToolScannerReadsThem) {
    std::vector<std::string> cells = {"0",
                                      "-0",
                                      "007",
                                      "255",
                                      "-12",
                                      "+5",
                                      "\" 7 \"",
                                      "999999999999999",
                                      "1e3",
                                      "0.5",
                                      "-.25",
                                      "1234567890123456",
                                      "-9007199254740993"};
    std::mt19937 draw(7);
    for (int i = 0; i < 3000; ++i) {
        // Random whole numbers of 1 to 19 digits, negative about a third of the time. Past 15
        // digits they no longer fit a double exactly, so the import's rounding must match the
        // scanner's.
        std::string cell = draw() % 3 == 0 ? "-" : "";
        const int digits = 1 + static_cast<int>(draw() % 19);
        for (int d = 0; d < digits; ++d) cell += static_cast<char>('0' + draw() % 10);
        cells.push_back(cell);
    }
    std::string csv = "x\n";
    for (const std::string& cell : cells) csv += cell + "\n";
    const std::vector<double> values = Inputs(Import(csv));
    ASSERT_EQ(values.size(), cells.size());
    for (size_t i = 0; i < cells.size(); ++i) {
        std::string text = cells[i];
        // A quoted cell is compared with its text inside the quotes, spaces kept, because that is
        // what the reader hands on.
        if (text.front() == '"') text = text.substr(1, text.size() - 2);
        double expected = 0.0;
        ASSERT_TRUE(ScanToolReal(text, &expected)) << text;
        // Bits are compared instead of values, so 0 and -0 count as different.
        uint64_t a = 0, b = 0;
        std::memcpy(&a, &values[i], sizeof a);
        std::memcpy(&b, &expected, sizeof b);
        EXPECT_EQ(a, b) << text;
    }
}

// The rows written as the library's data set writer lays them out, each
// value as the fewest digits that read back as the same double: values that
// fifteen digits cannot hold survive, in the order the rows are given.
TEST(CsvImport, WrittenRowsReadBackAsTheSameDoubles) {
    // Values fifteen digits write exactly: the library writer's text.
    ImportedTable table = Import("a,b,k\n0.5,255,x\n-3,1e-05,y\n0.25,7,x\n", ClassColumn("k"));
    // Filled row by row with the same inputs and one-hot outputs, so that the library writer and
    // WriteDataSetText start from identical rows.
    Data data(3, 2, 2, false);
    for (int r = 0; r < 3; ++r) {
        double inputs[2];
        table.InputValues(r, inputs);
        data.AppendRow(inputs, table.OutputRow(r), nullptr);
    }
    std::ostringstream library;
    FileTools tools;
    ASSERT_EQ(WriteDataSet(tools, library, &data, nullptr), SUCCESS);
    std::ostringstream written;
    // Rows are written in the order listed; all three in their own order must give exactly the
    // library's text.
    WriteDataSetText(table, {0, 1, 2}, written);
    EXPECT_EQ(written.str(), library.str());

    // Each value needs more than fifteen significant digits, or sits at the ends of the double
    // range, or is -0.
    const std::vector<std::string> cells = {"0.30000000000000004",
                                            "0.3333333333333333",
                                            "4.9406564584124654e-324",
                                            "1e300",
                                            "-0",
                                            "123456789.12345679",
                                            "1e6",
                                            "2.2250738585072014e-308"};
    std::string csv;
    for (size_t i = 0; i < cells.size(); ++i) csv += (i > 0 ? "," : "") + cells[i];
    // Two identical lines of numbers and no header give 8 inputs per row.
    table = Import(csv + "\n" + csv + "\n");
    written.str("");
    // Row 1 is written first, so data set row r holds table row 1 - r.
    WriteDataSetText(table, {1, 0}, written);
    std::istringstream in(written.str());
    Data* primary = nullptr;
    Data* result = nullptr;
    // The written text has no generated outputs, so the reader yields only the primary set and
    // leaves result null.
    ASSERT_EQ(ReadDataSetPair(tools, in, &primary, &result), SUCCESS);
    std::unique_ptr<Data> read(primary);
    ASSERT_TRUE(read && result == nullptr);
    ASSERT_EQ(read->GetNumRows(), 2);
    std::vector<double> row(cells.size());
    for (int r = 0; r < 2; ++r) {
        table.InputValues(1 - r, row.data());
        for (size_t i = 0; i < cells.size(); ++i) {
            double value = 0.0;
            read->GetInputDatum(r, static_cast<int>(i), &value);
            const double expected = row[i];
            // Compared as raw bytes, so -0 and the subnormal must come back with the very same
            // bits.
            EXPECT_EQ(std::memcmp(&value, &expected, sizeof value), 0) << cells[i];
        }
    }
}

TEST(CsvImport, BadFilesAndColumnsNameWhereTheProblemIs) {
    // Builds ImportColumns from a class column, an output count and an inputs list. In the cases
    // below, a bad cell in an output column carries no --categorical hint, while one in an input
    // column does.
    auto with = [](const char* cls, int outputs, const char* inputs) {
        ImportColumns columns;
        columns.classColumn = cls;
        columns.outputs = outputs;
        columns.inputs = inputs;
        return columns;
    };
    struct Case {
        const char* text;
        ImportColumns columns;
        const char* message;
    } cases[] = {
        {"a,b\n1,2\n3\n", with("", 0, ""), "t.csv:3: 1 fields, but line 1 has 2"},
        {"a,b\n1,2\n3,4,5\n", with("", 0, ""), "t.csv:3: 3 fields, but line 1 has 2"},
        // A column whose first cell is a number holds numbers only.
        {"a,b\n1,2\n1,x\n", with("", 0, ""),
         "t.csv:3: column 1 (b): \"x\" is not a number (--categorical 1 takes the column's "
         "cells as texts)"},
        {"a,b\n1,\n", with("", 0, ""),
         "t.csv:2: column 1 (b): the cell is empty (--missing drop or mean takes such cells)"},
        {"a,b\n1,2\n1,nan\n", with("", 0, ""),
         "t.csv:3: column 1 (b): \"nan\" is not a number (--categorical 1 takes the column's "
         "cells as texts)"},
        {"a,b\n1,2\n1,2:\n", with("", 1, ""), "t.csv:3: column 1 (b): \"2:\" is not a number"},
        {"a,b\n1,2\n1,/7\n", with("", 1, ""), "t.csv:3: column 1 (b): \"/7\" is not a number"},
        {"a,b\n1,2\n1,12345678901234567890x\n", with("", 1, ""),
         "t.csv:3: column 1 (b): \"12345678901234567890x\" is not a number"},
        {"a,b\n1,2\n1,1e999\n", with("", 1, ""),
         "t.csv:3: column 1 (b): \"1e999\" is not a number"},
        {"a,b\n1,2\n1,0x10\n", with("", 1, ""), "t.csv:3: column 1 (b): \"0x10\" is not a number"},
        {"a,b\n1,x\n", with("", 1, ""), "t.csv:2: column 1 (b): \"x\" is not a number"},
        {"a,b\n1,NA\n", with("", 1, ""),
         "t.csv:2: column 1 (b): the output cell is missing (\"NA\") (--missing drop leaves "
         "such rows out)"},
        {"a,c\n1,\n", with("c", 0, ""),
         "t.csv:2: column 1 (c): the class label is empty (--missing drop leaves such rows out)"},
        {"a,c\n1,x\n", with("d", 0, ""),
         "t.csv: --class \"d\": no column has this name in the header line"},
        {"1,2\n", with("c", 0, ""),
         "t.csv: --class \"c\": the file has no header line; give a column number"},
        {"1,2\n", with("2", 0, ""),
         "t.csv: --class 2: there is no such column (the file has 2 columns, numbered from 0)"},
        {"a,a,c\n1,2,3\n", with("a", 0, ""),
         "t.csv: --class \"a\": columns 0 and 1 both have this name; give the column's number"},
        {"1,2\n", with("", 2, ""),
         "t.csv: --outputs 2 leaves no input column (the file has 2 columns)"},
        {"a,b,c\n1,2,3\n", with("c", 0, "a,c"),
         "t.csv: --inputs: column 2 (c) is the class column"},
        {"a,b,c\n1,2,3\n", with("", 1, "c"), "t.csv: --inputs: column 2 (c) is an output column"},
        {"a,b,c\n1,2,3\n", with("", 1, "a,0"), "t.csv: --inputs: column 0 (a) is listed twice"},
        {"a,b,c\n1,2,3\n", with("", 1, "a,,b"), "t.csv: --inputs \"a,,b\": an empty item"},
        {"a,c\n1,2\n3,x\n", with("", 0, "c"),
         "t.csv:3: column 1 (c): \"x\" is not a number (--categorical 1 takes the column's "
         "cells as texts)"},
        {"", with("", 0, ""), "t.csv: the file holds no rows"},
    };
    // Every case must fail, each with the exact message given.
    for (const Case& c : cases) {
        EXPECT_EQ(ProgramErrorOf([&] { Import(c.text, c.columns); }), c.message) << c.text;
    }
}

TEST(CsvImport, TextColumnsBecomeOneHotInputs) {
    // colour's first cell is a text; code is named by --categorical.
    ImportColumns columns;
    // code holds numbers, yet naming it in --categorical makes its cells texts. colour becomes a
    // text column because its first cell is a word.
    columns.categorical = "code";
    ImportedTable table =
        Import("size,colour,code,w\n1,red,3,10\n2,blue,1,20\n3,red,3,30\n", columns);
    // Each text column is replaced in place by one input per level, named column=level, with the
    // levels sorted.
    EXPECT_EQ(table.inputNames, (std::vector<std::string>{"size", "colour=blue", "colour=red",
                                                          "code=1", "code=3", "w"}));
    // Row 1 traced: size 1; red gives blue 0 and red 1; code 3 gives code=1 0 and code=3 1; then w
    // 10.
    EXPECT_EQ(Inputs(table), (std::vector<double>{1, 0, 1, 0, 1, 10,  //
                                                  2, 1, 0, 1, 0, 20,  //
                                                  3, 0, 1, 0, 1, 30}));
    // The description keeps the 4 source input columns with their levels, while NumInputs counts
    // the 6 expanded inputs.
    const TDataColumns described = table.Describe();
    ASSERT_EQ(described.inputs.size(), 4u);
    EXPECT_EQ(described.inputs[1].levels, (std::vector<std::string>{"blue", "red"}));
    EXPECT_EQ(described.inputs[2].levels, (std::vector<std::string>{"1", "3"}));
    EXPECT_TRUE(described.inputs[3].levels.empty());
    EXPECT_EQ(described.NumInputs(), 6);
    EXPECT_TRUE(table.warnings.empty());
    // A text column of one level is one input, always 1.
    table = Import("k,v\nred,1\nred,2\n");
    EXPECT_EQ(table.inputNames, (std::vector<std::string>{"k=red", "v"}));
    EXPECT_EQ(Inputs(table), (std::vector<double>{1, 1, 1, 2}));

    // A column with a text of its own in every row looks like an identifier.
    std::string ids = "id,v\n";
    // Twelve distinct texts give 12 level inputs plus v, 13 in all, and also the identifier
    // warning.
    for (int row = 0; row < 12; ++row) ids += "r" + std::to_string(row) + ",1\n";
    table = Import(ids);
    EXPECT_EQ(table.inputNames.size(), 13u);
    EXPECT_EQ(table.warnings,
              (std::vector<std::string>{"column id has another text in every row, each an input "
                                        "of its own: an identifier? (--inputs leaves it out)"}));

    // --categorical must name an input; more than 1000 levels are refused.
    columns.categorical = "size,w";
    // With --inputs size, column w is no input, so naming it in --categorical is refused.
    columns.inputs = "size";
    EXPECT_EQ(ProgramErrorOf([&] { Import("size,w\n1,2\n", columns); }),
              "t.csv: --categorical: column 1 (w) is not an input column");
    std::string many = "a,n\n";
    for (int row = 0; row <= 1000; ++row) many += "t" + std::to_string(row) + ",1\n";
    EXPECT_EQ(ProgramErrorOf([&] { Import(many); }),
              "t.csv:1002: column 0 (a): more than 1000 different texts; is this an identifier? "
              "(--inputs leaves it out)");
}

TEST(CsvImport, MissingCellsRefusedDroppedOrFilled) {
    // b is a text column, a a number column, k the classes; z appears only
    // in a row that is left out for its missing a.
    const std::string text = "b,a,k\nx,1,p\nz,NA,q\n,3,p\ny,5,q\nx,7,NaN\n";
    ImportColumns columns = ClassColumn("k");
    EXPECT_EQ(ProgramErrorOf([&] { Import(text, columns); }),
              "t.csv:3: column 1 (a): the cell is missing (\"NA\") (--missing drop or mean takes "
              "such cells)");

    // Dropping removes the NA row, the row with an empty b and the NaN class row, 3 in all. The
    // kept rows are x,1,p and y,5,q, and z vanishes from b's levels.
    columns.missing = MissingCells::kDrop;
    ImportedTable table = Import(text, columns);
    EXPECT_EQ(table.rows, 2);
    EXPECT_EQ(table.droppedRows, 3);
    EXPECT_EQ(table.columns[0].levels, (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(table.classNames, (std::vector<std::string>{"p", "q"}));
    // Row x gives 1, 0 and a = 1; row y gives 0, 1 and a = 5.
    EXPECT_EQ(Inputs(table), (std::vector<double>{1, 0, 1, 0, 1, 5}));

    // mean: a missing class cannot be filled; missing inputs take the
    // training rows' means (a text column: the share of each level).
    columns.missing = MissingCells::kMean;
    EXPECT_EQ(ProgramErrorOf([&] { Import(text, columns); }),
              "t.csv:6: column 2 (k): the class label is missing (\"NaN\") (--missing mean fills "
              "inputs only; drop leaves the row out)");
    const std::string fillable = "b,a,k\nx,1,p\nz,NA,q\n,3,p\ny,5,q\n";
    table = Import(fillable, columns);
    // The fill uses the training rows listed, here all four.
    FillMissingInputs(&table, {0, 1, 2, 3}, "t.csv");
    // a: (1 + 3 + 5) / 3 = 3; b: x, z and y once each among 3 rows.
    EXPECT_EQ(table.columns[1].fill, (std::vector<double>{3.0}));
    EXPECT_EQ(table.columns[0].fill, (std::vector<double>{1.0 / 3, 1.0 / 3, 1.0 / 3}));
    // Levels are x, y, z. Row 1's missing a takes 3, and row 2's empty b takes 1/3 for each level.
    EXPECT_EQ(Inputs(table), (std::vector<double>{1, 0, 0, 1,                    //
                                                  0, 0, 1, 3,                    //
                                                  1.0 / 3, 1.0 / 3, 1.0 / 3, 3,  //
                                                  0, 1, 0, 5}));
    // Only the training rows count: rows 0 and 3.
    FillMissingInputs(&table, {0, 3}, "t.csv");
    EXPECT_EQ(table.columns[1].fill, (std::vector<double>{3.0}));
    EXPECT_EQ(table.columns[0].fill, (std::vector<double>{0.5, 0.5, 0.0}));
    // Row 1 alone has no value for a, so there is nothing to average.
    EXPECT_EQ(ProgramErrorOf([&] { FillMissingInputs(&table, {1}, "t.csv"); }),
              "t.csv: column a has no value in the training rows to fill its missing cells with");
    // Every row left out.
    ImportColumns drop;
    drop.missing = MissingCells::kDrop;
    // The only data row is dropped, and no rows are left.
    EXPECT_EQ(ProgramErrorOf([&] { Import("a,b\n1,NA\n", drop); }),
              "t.csv: every data row has a missing cell");
}

TEST(CsvImport, DecimalCommaWithAnotherDelimiter) {
    ImportColumns columns;
    columns.decimalComma = true;
    // Semicolons split the fields, and commas are decimal points: -0,25 reads as -0.25, and 1e3
    // still reads as 1000.
    ImportedTable table = Import("a;b\n1,5;2\n-0,25;1e3\n", columns);
    EXPECT_TRUE(table.header);
    EXPECT_EQ(Inputs(table), (std::vector<double>{1.5, 2, -0.25, 1000}));
    // Under --decimal-comma, a point is no decimal mark, so 1.5 is not a number.
    EXPECT_EQ(ProgramErrorOf([&] { Import("a;b\n1,5;2\n1.5;2\n", columns); }),
              "t.csv:3: column 0 (a): \"1.5\" is not a number (--categorical 0 takes the "
              "column's cells as texts)");
    // Detection picks the comma here, which clashes with the decimal comma.
    EXPECT_EQ(ProgramErrorOf([&] { Import("a,b\n1,2\n", columns); }),
              "t.csv: --decimal-comma needs another delimiter than the comma (--delimiter "
              "semicolon, say)");
}

// Balanced class weights N / (C n_c) over the rows given, weights by label
// (1 for a class not named), a column of weights that is no input.
TEST(RowWeights, ClassWeightsAndTheWeightColumn) {
    // Classes a (6 rows), b (3), c (1), d (none among the rows weighed).
    const std::vector<std::string> names = {"a", "b", "c", "d"};
    // The last row, the only row of class d, lies outside rows, so d has no weighed rows.
    const std::vector<int> classOf = {0, 0, 1, 0, 2, 0, 1, 0, 0, 1, 3};
    const std::vector<int> rows = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    TClassWeighting balanced;
    balanced.balanced = true;
    // N = 10, C = 3: a 10 / 18, b 10 / 9, c 10 / 3; d has no rows: 1.
    EXPECT_EQ(ClassWeights(balanced, names, classOf, rows, "k"),
              (std::vector<double>{10.0 / 18.0, 10.0 / 9.0, 10.0 / 3.0, 1.0}));
    // Every class then weighs N / C in all: 6 * 10/18 = 3 * 10/9 = 1 * 10/3.
    const std::vector<int> someRows = {0, 2, 4};  // one row of each of a, b, c
    // N = 3 and C = 3 with one row each, so each weight is 3 / (3 x 1) = 1, and d keeps 1.
    EXPECT_EQ(ClassWeights(balanced, names, classOf, someRows, "k"),
              (std::vector<double>{1.0, 1.0, 1.0, 1.0}));

    // Spaces around items are trimmed. a==0 is read as label a= with weight 0, which is why the
    // names here include a=.
    const TClassWeighting byLabel = ReadClassWeighting("b=2, c = 0.5,a==0");
    EXPECT_EQ(byLabel.byLabel.size(), 3u);
    const std::vector<std::string> withEquals = {"a=", "b", "c"};
    EXPECT_EQ(ClassWeights(byLabel, withEquals, classOf, rows, "k"),
              (std::vector<double>{0.0, 2.0, 0.5}));
    // A numeric label names the class of the same number.
    EXPECT_EQ(ClassWeights(ReadClassWeighting("1=3"), {"0.0", "1.0"}, {0, 1}, {0, 1}, "k"),
              (std::vector<double>{1.0, 3.0}));
    const struct {
        const char* text;
        const char* message;
    } refused[] = {
        {"", "kestran-import: --class-weight needs balanced or LABEL=WEIGHT,..."},
        {"a",
         "kestran-import: --class-weight \"a\": \"a\" is not LABEL=WEIGHT (write balanced, "
         "or cat=2,dog=0.5)"},
        {"a=-1",
         "kestran-import: --class-weight \"a=-1\": the weight of \"a\" must be a number, "
         "0 or more, not \"-1\""},
        {"a=inf",
         "kestran-import: --class-weight \"a=inf\": the weight of \"a\" must be a "
         "number, 0 or more, not \"inf\""},
        {"a=1,a=2", "kestran-import: --class-weight \"a=1,a=2\": \"a\" twice"},
        {"a=1,", "kestran-import: --class-weight \"a=1,\": an empty item"},
    };
    for (const auto& r : refused) {
        EXPECT_EQ(ProgramErrorOf([&] { ReadClassWeighting(r.text); }), r.message) << r.text;
    }
    // The message lists the known classes and names the column passed in, kind.
    EXPECT_EQ(ProgramErrorOf(
                  [&] { ClassWeights(ReadClassWeighting("e=1"), names, classOf, rows, "kind"); }),
              "kestran-import: --class-weight names \"e\", which is not a class of column kind "
              "(its classes: a b c d)");

    ImportColumns columns;
    columns.classColumn = "k";
    columns.weightColumn = "w";
    // The weight column w gives row weights and is not an input; 2e1 reads as 20.
    const ImportedTable table = Import("x,w,k\n1,0.5,a\n2,0,b\n3,2e1,a\n", columns);
    EXPECT_EQ(table.inputNames, (std::vector<std::string>{"x"}));
    EXPECT_EQ(table.weightColumn, "w");
    EXPECT_EQ(table.rowWeights, (std::vector<double>{0.5, 0.0, 20.0}));
    // Without a weight column the weights stay empty, not filled with ones.
    EXPECT_EQ(Import("x,w\n1,2\n").rowWeights, std::vector<double>());
    // A row left out for a missing cell leaves its weight out too.
    ImportColumns dropping;
    dropping.weightColumn = "w";
    dropping.missing = MissingCells::kDrop;
    // Rows 3, (weight empty) and ,7 (x empty) are dropped, and their weights go with them.
    const ImportedTable kept = Import("x,w\n1,2\n3,\n,7\n4,0.5\n", dropping);
    EXPECT_EQ(kept.rows, 2);
    EXPECT_EQ(kept.rowWeights, (std::vector<double>{2.0, 0.5}));
    const struct {
        const char* text;
        const char* weight;
        const char* inputs;
        const char* message;
    } bad[] = {
        {"x,w\n1,-2\n", "w", "",
         "t.csv:2: column 1 (w): the weight \"-2\" is negative; a weight must be 0 or more"},
        {"x,w\n1,\n", "w", "",
         "t.csv:2: column 1 (w): the weight is empty (--missing drop leaves such rows out)"},
        {"x,w\n1,heavy\n", "w", "", "t.csv:2: column 1 (w): \"heavy\" is not a number"},
        {"x,w\n1,2\n", "v", "",
         "t.csv: --weight \"v\": no column has this name in the header line"},
        {"x,w\n1,2\n", "w", "x,w", "t.csv: --inputs: column 1 (w) is the weight column"},
        {"x,k\n1,a\n", "k", "", "t.csv: --weight: column 1 (k) is the class column"},
    };
    for (const auto& b : bad) {
        ImportColumns these;
        these.weightColumn = b.weight;
        these.inputs = b.inputs;
        // The last case needs k to be the class column so that --weight k can be refused.
        if (std::string(b.weight) == "k") these.classColumn = "k";
        EXPECT_EQ(ProgramErrorOf([&] { Import(b.text, these); }), b.message) << b.text;
    }
}

TEST(ClassNames, CommentRoundTripsAnyNameAndIgnoresIncompleteLists) {
    // Names that hold a comment closer, a percent sign, a newline, padding or non-ASCII text must
    // survive escaping and unescaping.
    const std::vector<std::string> names = {"setosa",     "a */ b /* c", "50%", " padded ",
                                            "two\nlines", "x = y",       "é"};
    const std::string escaped = EscapeCommentText("a */ b");
    EXPECT_EQ(escaped, "a %2A%2F b");
    for (const std::string& name : names)
        EXPECT_EQ(UnescapeCommentText(EscapeCommentText(name)), name);

    // Class lines are read only from the comment before the first statement, so the later
    // comment's class 0 = later is ignored.
    const std::string comment = "/* Written by someone.\n" + ClassNameLines(names) + "*/\n";
    std::istringstream file(comment + "[DataSet] /*\n   class 0 = later\n*/");
    EXPECT_EQ(ReadClassNames(file, static_cast<int>(names.size())), names);

    struct Case {
        const char* text;
        int outputs;
        std::vector<std::string> names;
    } cases[] = {
        {"/* class 1 = b\n class 0 = a\n*/\n[DataSet]", 2, {"a", "b"}},
        {"/* a /* nested */ note\n class 0 = a\n class 1 = b */\n", 2, {"a", "b"}},
        {"/* class 0 = a\n*/\n", 2, {}},                // class 1 missing
        {"/* class 0 = a\n class 0 = b\n*/\n", 1, {}},  // class 0 twice
        {"/* class 0 = a\n class 2 = c\n*/\n", 1, {}},  // a class beyond the outputs
        {"[DataSet] /* class 0 = a\n*/\n", 1, {}},      // not before the first statement
        {"/* class 0 = a\r\n*/\r\n", 1, {"a"}},
    };
    // An incomplete, duplicated or out-of-range list gives no names at all, not a partial list.
    for (const Case& c : cases) {
        std::istringstream in(c.text);
        EXPECT_EQ(ReadClassNames(in, c.outputs), c.names) << c.text;
    }
}

TEST(ClassNames, WrittenFilesCarryTheirColumnsInTheComment) {
    ImportColumns columns = ClassColumn("k");
    columns.missing = MissingCells::kMean;
    ImportedTable table = Import("b c,a,k\nx */,1,p\nz,NA,q\ny,5,q\n", columns);
    FillMissingInputs(&table, {0, 1, 2}, "t.csv");
    ScratchDirectory dir;
    // Rows 2 and 0 are written in that order.
    WriteImportedRows(table, {2, 0}, "t.csv", dir / "t.dat");
    const std::string text = dir.Read("t.dat");
    std::istringstream in(text);
    const std::optional<TDataColumns> read = ReadCommentColumns(in, "t.dat");
    ASSERT_TRUE(read) << text;
    const TDataColumns described = table.Describe();
    EXPECT_EQ(read->inputs[0].name, "b c");
    EXPECT_EQ(read->inputs[0].levels, described.inputs[0].levels);
    EXPECT_EQ(read->inputs[0].fill, described.inputs[0].fill);
    // a's fill is the mean over rows 0 to 2 that have a value: (1 + 5) / 2 = 3.
    EXPECT_EQ(read->inputs[1].fill, (std::vector<double>{3.0}));
    EXPECT_EQ(read->classColumn, "k");
    EXPECT_EQ(read->classes, (std::vector<std::string>{"p", "q"}));
    // The data set reader skips the comment; the class lines stay readable.
    std::istringstream again(text);
    EXPECT_EQ(ReadClassNames(again, 2), (std::vector<std::string>{"p", "q"}));
    std::unique_ptr<Data> data = ReadDataSetFile(dir / "t.dat");
    EXPECT_EQ(data->GetNumInputs(), 4);

    // No section, a section that is not sound: nothing, or the line.
    std::istringstream none("/* class 0 = a */\n[DataSet]");
    // The comment has no [DataColumns] section, so the result is empty and no error is raised.
    EXPECT_FALSE(ReadCommentColumns(none, "n.dat"));
    std::istringstream bad(
        "/* Written by hand.\n[DataColumns]\n\n[Input Name=a Fill=x ]\n"
        "[~DataColumns] */\n[DataSet]");
    EXPECT_EQ(ProgramErrorOf([&] { ReadCommentColumns(bad, "b.dat"); }),
              "b.dat:4: number-expected");
}

TEST(DataSplit, RandomBelowIsUniformAndFollowsTheGenerator) {
    SetRandomState(5);
    std::vector<int> counts(6, 0);
    for (int i = 0; i < 6000; ++i) ++counts[static_cast<size_t>(RandomBelow(6))];
    // Each of the six values should come up about 1000 times out of 6000.
    for (int count : counts) EXPECT_NEAR(count, 1000, 120);

    // One draw of 15 bits for small ranges, two joined for large ones:
    // the generator's first draws from state 1 are 41 and 18467.
    SetRandomState(1);
    EXPECT_EQ(RandomBelow(100), 41);
    SetRandomState(1);
    EXPECT_EQ(RandomBelow(1 << 30), (41 << 15) | 18467);
    for (int i = 0; i < 1000; ++i) {
        // 40000 is above the 15-bit range of one draw, so this range goes through the two-draw
        // path.
        const int r = RandomBelow(40000);
        ASSERT_GE(r, 0);
        ASSERT_LT(r, 40000);
    }
}

TEST(DataSplit, StratifiedSplitTakesTheSameShareOfEveryClass) {
    // Classes of 18, 22 and 5 rows, interleaved.
    std::vector<int> groups;
    // Rows 0 to 29: every fourth row is class 0 (8 rows) and the others are class 1 (22). Rows 30
    // to 39 are class 0 (10 more, 18 in all), and rows 40 to 44 are class 2.
    for (int i = 0; i < 45; ++i) groups.push_back(i < 30 ? (i % 4 == 0 ? 0 : 1) : i < 40 ? 0 : 2);
    SetRandomState(9);
    const std::vector<char> test = ChooseHeldOutRows(groups, 3, 0.2, 0.0);
    std::vector<int> total(3, 0);
    std::vector<int> chosen(3, 0);
    for (size_t i = 0; i < groups.size(); ++i) {
        ++total[static_cast<size_t>(groups[i])];
        chosen[static_cast<size_t>(groups[i])] += test[i];
    }
    // round(0.2 x size) of each class: 0.2 x 18 = 3.6, 0.2 x 22 = 4.4, 0.2 x 5 = 1.
    EXPECT_EQ(total, (std::vector<int>{18, 22, 5}));
    EXPECT_EQ(chosen, (std::vector<int>{4, 4, 1}));

    // The same state gives the same split; another state another one.
    SetRandomState(9);
    // The split depends only on the random state.
    EXPECT_EQ(ChooseHeldOutRows(groups, 3, 0.2, 0.0), test);
    SetRandomState(10);
    EXPECT_NE(ChooseHeldOutRows(groups, 3, 0.2, 0.0), test);

    // A plain split of 45 rows takes 9.
    SetRandomState(9);
    // All 45 rows are one class, and 0.2 x 45 = 9.
    const std::vector<char> plain = ChooseHeldOutRows(std::vector<int>(45, 0), 1, 0.2, 0.0);
    EXPECT_EQ(std::accumulate(plain.begin(), plain.end(), 0), 9);

    // A validation part drawn beside it leaves the test rows as they were and
    // takes round(0.3 x size) of each class from the rows left: 5, 7 and 2
    // (1.5 rounds up).
    SetRandomState(9);
    const std::vector<char> parts = ChooseHeldOutRows(groups, 3, 0.2, 0.3);
    std::vector<int> validation(3, 0);
    for (size_t i = 0; i < groups.size(); ++i) {
        // Rows chosen for testing stay the same when a validation share is added.
        EXPECT_EQ(parts[i] == kTestRow, test[i] == kTestRow) << i;
        validation[static_cast<size_t>(groups[i])] += parts[i] == kValidationRow;
    }
    EXPECT_EQ(validation, (std::vector<int>{5, 7, 2}));
    // Shares that ask for more rows than a class has: the validation part
    // takes what the test part leaves.
    SetRandomState(9);
    // Test takes round(1.5) = 2 of the 3 rows. Validation asks for round(1.8) = 2 but finds only 1
    // row left.
    const std::vector<char> small = ChooseHeldOutRows({0, 0, 0}, 1, 0.5, 0.6);
    EXPECT_EQ(std::count(small.begin(), small.end(), kTestRow), 2);
    EXPECT_EQ(std::count(small.begin(), small.end(), kValidationRow), 1);
}
