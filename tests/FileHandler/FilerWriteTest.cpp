/*
 * Checks the data-set writers against exact expected text. Each test builds Data tables through
 * Append, writes them to a TempFile or a string stream, and compares the text read back with
 * Header, the row lines and kTrailer. ValueText isolates how a single number is formatted, which
 * must match a standard stream at precision 15. Other tests check that bad row counts and
 * unopenable paths return error codes before any file appears, that written tables read back equal
 * through ReadDataSet and ReadDataSetPair, and that IdentifyFile describes each kind of file as a
 * tree.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "FileHandler/Filer.h"
#include "FileHandler/FilerTestSupport.h"
#include "KQmessage/TKQstructure.h"

namespace {

// Closes the data block and then the data set; every full WriteDataSet output in these tests ends
// with exactly this text.
const char* const kTrailer = "[~Data]\n\n[~DataSet]\n";

// Expected header text up to the opening [Data] line. The counts are passed as text because
// ExpectedOutputs or GeneratedOutputs reads Labels when that table carries labels instead of
// outputs. For example, a labelled primary table of two rows and one input gives Header("2", "1",
// "Labels", "0", "0"), where the last two are zero because no result table is written.
std::string Header(const char* rows, const char* inputs, const char* expected,
                   const char* generated, const char* errors) {
    return std::string("[FormatVersion = 1.0]\n\n[DataSet]\n") + "[Rows = " + rows + "]\n" +
           "[Inputs = " + inputs + "]\n" + "[ExpectedOutputs = " + expected + "]\n" +
           "[GeneratedOutputs = " + generated + "]\n" + "[Error = " + errors + "]\n\n[Data]\n";
}

// Only the pointers reach AppendRow, so each vector must hold exactly as many values as the table
// has inputs or outputs; labels stays null for a row with no label list.
void Append(Data& data, std::vector<double> inputs, std::vector<double> outputs,
            const TLabelList* labels = nullptr) {
    data.AppendRow(inputs.data(), outputs.data(), labels);
}

// The row line WriteDataSetRows writes for a table of one row holding value
// as its single input.
std::string ValueText(double value) {
    // One row, one input, no outputs and no labels, so the written line holds only the value and
    // fixed separators.
    Data data(1, 1, 0, false);
    Append(data, {value}, {});
    TempFile file("value");
    FileTools tools;
    // Only the rows are written, without header or trailer, so the file holds a single line;
    // EXPECT rather than ASSERT lets the helper still return the text.
    EXPECT_EQ(WriteDataSetRows(tools, file.Name(), &data, nullptr, nullptr), SUCCESS);
    std::string line = file.Read();
    // The value, its blank, the two blanks before the (absent) outputs, the line end.
    if (line.size() < 4 || line.compare(line.size() - 4, 4, "   \n") != 0)
        return "bad line " + line;
    // For 0.1 the file holds "0.1   \n" and this returns "0.1". A line that does not end this way
    // is returned with a prefix, so the caller's comparison fails and shows it.
    return line.substr(0, line.size() - 4);
}

// Every cell (and label) of two data sets, compared value for value.
void ExpectSameTables(const Data& a, const Data& b) {
    // Shape and label presence are asserted first, so a mismatch returns before the loops index
    // cells that one of the tables does not have.
    ASSERT_EQ(a.GetNumRows(), b.GetNumRows());
    ASSERT_EQ(a.GetNumInputs(), b.GetNumInputs());
    ASSERT_EQ(a.GetNumOutputs(), b.GetNumOutputs());
    ASSERT_EQ(a.HasLabels(), b.HasLabels());
    // Plain == would treat 0.0 and -0.0 as equal and NaN as unequal to itself. This check requires
    // the same sign bit and lets two NaNs match, so a written -0 must read back as -0.
    auto same = [](double x, double y) {
        return (std::isnan(x) && std::isnan(y)) || (x == y && std::signbit(x) == std::signbit(y));
    };
    for (int row = 0; row < a.GetNumRows(); ++row) {
        double x = 0.0, y = 0.0;
        for (int c = 0; c < a.GetNumInputs(); ++c) {
            a.GetInputDatum(row, c, &x);
            b.GetInputDatum(row, c, &y);
            EXPECT_TRUE(same(x, y)) << "row " << row << " input " << c << ": " << x << " " << y;
        }
        for (int c = 0; c < a.GetNumOutputs(); ++c) {
            a.GetOutputDatum(row, c, &x);
            b.GetOutputDatum(row, c, &y);
            EXPECT_TRUE(same(x, y)) << "row " << row << " output " << c << ": " << x << " " << y;
        }
        if (!a.HasLabels()) continue;
        const TLabelList* la = nullptr;
        const TLabelList* lb = nullptr;
        a.GetLabels(row, &la);
        b.GetLabels(row, &lb);
        // The counts are asserted before the loop so GetLabel is never called past the end of the
        // shorter list; names are compared as C strings and values exactly.
        ASSERT_EQ(la->GetCount(), lb->GetCount()) << "row " << row;
        for (int i = 0; i < la->GetCount(); ++i) {
            EXPECT_STREQ(la->GetLabel(i).GetName(), lb->GetLabel(i).GetName());
            EXPECT_EQ(la->GetLabel(i).GetValue(), lb->GetLabel(i).GetValue());
        }
    }
}

}  // namespace

// With no result table, GeneratedOutputs and Error are 0 and each line holds only the primary
// inputs and expected outputs. Values use the shortest form up to fifteen significant digits, so
// 1e-05 keeps its exponent while 2.5 and 100 stay plain.
TEST(FilerWriteTest, PrimaryTableFileText) {
    Data data(2, 2, 1, false);
    Append(data, {1, 2.5}, {3});
    Append(data, {-0.125, 1e-05}, {100});
    TempFile file("set");
    FileTools tools;
    ASSERT_EQ(WriteDataSet(tools, file.Name(), &data, nullptr, new TKQstructure("reply")), SUCCESS);
    // Each value is followed by one blank; two blanks part inputs and outputs.
    EXPECT_EQ(file.Read(), Header("2", "2", "1", "0", "0") +
                               "1 2.5   3 \n"
                               "-0.125 1e-05   100 \n" +
                               kTrailer);
}

TEST(FilerWriteTest, LabelTablesFileText) {
    // The first label in a list, here at 1.0, is written by name alone, while each later label is
    // written as name=value with nine decimals. A row appended without a list is written as [].
    TLabelList sick("sick", 1.0);
    sick.AppendLabel("weight", 0.5);
    Data primary(2, 1, 0, true);
    Append(primary, {1}, {}, &sick);
    Append(primary, {2}, {});
    TempFile file("labels");
    FileTools tools;
    ASSERT_EQ(WriteDataSet(tools, file.Name(), &primary, nullptr, nullptr), SUCCESS);
    EXPECT_EQ(file.Read(), Header("2", "1", "Labels", "0", "0") +
                               "1   [sick weight=0.500000000 ] \n"
                               "2   [] \n" +
                               kTrailer);

    // With a result table: its label list stands where its generated
    // outputs would, then two blanks and the errors.
    Data plain(1, 1, 1, false);
    Append(plain, {4}, {5});
    // A result table with no inputs and one labelled output. The header reports its labels as
    // GeneratedOutputs and its one output as one Error column, whose value 0.5 ends the row.
    Data result(1, 0, 1, true);
    TLabelList x("x", 2.0);
    Append(result, {}, {0.5}, &x);
    // The same TempFile is written again; the comparison below shows that the second write
    // replaces the first text rather than adding to it.
    ASSERT_EQ(WriteDataSet(tools, file.Name(), &plain, &result, nullptr), SUCCESS);
    EXPECT_EQ(file.Read(), Header("1", "1", "1", "Labels", "1") +
                               "4   5 "               // primary
                               "  [x=2.000000000 ] "  // result labels
                               "  0.5 \n" +           // errors
                               kTrailer);
}

// The stream form writes the file form's text, with a stream whose own
// precision it leaves as it was.
TEST(FilerWriteTest, StreamFormWritesTheFileText) {
    TLabelList sick("sick", 1.0);
    sick.AppendLabel("weight", 0.5);
    Data primary(2, 1, 0, true);
    Append(primary, {1.0 / 3.0}, {}, &sick);
    Append(primary, {2}, {});
    Data result(2, 1, 2, false);
    Append(result, {0.25}, {1e-300, -7});
    Append(result, {3}, {4, 5});
    TempFile file("stream");
    FileTools tools;
    ASSERT_EQ(WriteDataSet(tools, file.Name(), &primary, &result, nullptr), SUCCESS);
    std::ostringstream out;
    // At precision 3, 1.0/3.0 would print as 0.333. Matching the file text shows that the writer
    // sets its own precision on the stream, and the check below shows that it restores 3
    // afterwards.
    out.precision(3);
    ASSERT_EQ(WriteDataSet(tools, out, &primary, &result), SUCCESS);
    EXPECT_EQ(out.str(), file.Read());
    EXPECT_EQ(out.precision(), 3);
    Data two(2, 1, 1, false);
    Data three(3, 1, 1, false);
    // The stream form checks row counts too, so two primary rows against three result rows are
    // refused.
    EXPECT_EQ(WriteDataSet(tools, out, &two, &three), ROW_COUNT_ERROR);
}

TEST(FilerWriteTest, LabelListText) {
    TLabelList labels("a", 1.0);
    labels.AppendLabel("b", -0.25);
    labels.AppendLabel("c", 3.0);
    FileTools tools;
    std::ostringstream out;
    WriteLabels(tools, out, &labels);
    // Each label is followed by a blank, and the list by a closing bracket and a blank; a null
    // list gives the empty brackets with the same trailing blank.
    EXPECT_EQ(out.str(), "[a b=-0.250000000 c=3.000000000 ] ");
    std::ostringstream empty;
    WriteLabels(tools, empty, nullptr);
    EXPECT_EQ(empty.str(), "[] ");
}

TEST(FilerWriteTest, ValuesHaveFifteenSignificantDigits) {
    struct Case {
        double value;
        const char* text;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // The cases sit on both sides of each switch to exponent form, as the %g rule does at
    // precision 15. 0.0001 stays fixed while 1e-05 does not, and the fifteen digits of
    // 123456789012345 stay fixed while 1e15 needs an exponent. 123456789012345678 rounds to
    // fifteen digits, -0 keeps its sign, and infinities and NaN are spelled in lower case.
    const Case cases[] = {
        {0.1, "0.1"},
        {1.0 / 3.0, "0.333333333333333"},
        {2.0 / 3.0, "0.666666666666667"},
        {1e-05, "1e-05"},
        {0.0001, "0.0001"},
        {123456789012345.0, "123456789012345"},
        {1e15, "1e+15"},
        {123456789012345678.0, "1.23456789012346e+17"},
        {-0.0, "-0"},
        {-2.5e-300, "-2.5e-300"},
        {inf, "inf"},
        {-inf, "-inf"},
        {std::nan(""), "nan"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ValueText(c.value), c.text);
        // The same text as the stream's own rule at precision 15.
        std::ostringstream stream;
        stream.precision(15);
        stream << c.value;
        EXPECT_EQ(stream.str(), c.text);
    }
}

TEST(FilerWriteTest, RowCountErrorsWriteNothing) {
    FileTools tools;
    TempFile file("none");
    // A negative count is refused before the file is opened, so no file exists afterwards.
    EXPECT_EQ(WriteDataSetHeader(tools, file.Name(), 1, 1, 0, 0, -1), ROW_COUNT_ERROR);
    EXPECT_FALSE(file.Exists());
    // A null primary table has no row count and is refused with the same code as a mismatch.
    EXPECT_EQ(WriteDataSet(tools, file.Name(), nullptr, nullptr, new TKQstructure("reply")),
              ROW_COUNT_ERROR);
    Data two(2, 1, 1, false);
    Data three(3, 1, 1, false);
    EXPECT_EQ(WriteDataSet(tools, file.Name(), &two, &three, nullptr), ROW_COUNT_ERROR);
    // The rows-only writer applies the same check; the final Exists check shows that none of the
    // four refusals created the file.
    EXPECT_EQ(WriteDataSetRows(tools, file.Name(), &two, &three, new TKQstructure("reply")),
              ROW_COUNT_ERROR);
    EXPECT_FALSE(file.Exists());
}

TEST(FilerWriteTest, UnwritableFileIsReported) {
    FileTools tools;
    Data data(1, 1, 1, false);
    // The writers do not create the folder, so opening fails; the whole-set, rows and trailer
    // writers each report this as FILE_OPEN_ERROR.
    const char* path = "/nonexistent-kestran-folder/set.dat";
    EXPECT_EQ(WriteDataSet(tools, path, &data, nullptr, nullptr), FILE_OPEN_ERROR);
    EXPECT_EQ(WriteDataSetRows(tools, path, &data, nullptr, nullptr), FILE_OPEN_ERROR);
    EXPECT_EQ(WriteDataSetTrailer(tools, path), FILE_OPEN_ERROR);
}

TEST(FilerWriteDeathTest, LabelTableWithOutputsIsAProgrammingError) {
    // A labelled table that also has expected outputs fails an assertion inside the writer. The
    // death test matches its message, and /dev/null keeps the output from landing in a file.
    Data data(1, 1, 1, true);
    FileTools tools;
    EXPECT_DEATH(WriteDataSet(tools, "/dev/null", &data, nullptr, nullptr),
                 "Assertion failed: LngExpectedOutputs == 0");
}

TEST(FilerWriteTest, WrittenTablesReadBackEqual) {
    // Every value has at most fifteen significant digits, so the fifteen-digit text reads back as
    // the same double. The values include two below the normal double range, -0 and 1e300.
    Data plain(3, 3, 2, false);
    Append(plain, {0.1, -2.5e-7, 1e300}, {123456.789, 0});
    Append(plain, {2.5e-310, -3.75, 1e-5}, {-0.0, 42});
    Append(plain, {1.0 / 1024, 99999999999999.9, -7}, {3.14159265358979, 2e-308});

    // Row two has no label list, and row three's single label has the value 0.5, which the
    // read-back check compares exactly.
    Data labelled(3, 2, 0, true);
    TLabelList first("cat", 1.0);
    first.AppendLabel("weight", -3.25);
    TLabelList third("dog", 0.5);
    Append(labelled, {1, 2}, {}, &first);
    Append(labelled, {3, 4}, {});
    Append(labelled, {5, 6}, {}, &third);

    FileTools tools;
    for (const Data* table : {&plain, &labelled}) {
        TempFile file("roundtrip");
        ASSERT_EQ(WriteDataSet(tools, file.Name(), table, nullptr, nullptr), SUCCESS);
        Data* read = nullptr;
        ASSERT_EQ(ReadDataSet(tools, file.Name(), &read), SUCCESS);
        // ReadDataSet allocates the table it returns through read; the unique_ptr owns it, so it
        // is freed even when a later ASSERT returns.
        std::unique_ptr<Data> owned(read);
        ExpectSameTables(*table, *read);
    }

    // Both tables without labels: numbers in the order the reader takes them.
    Data result(3, 1, 1, false);
    Append(result, {0.5}, {-0.5});
    Append(result, {0.25}, {-0.25});
    Append(result, {0.125}, {-0.125});
    TempFile file("pair");
    ASSERT_EQ(WriteDataSet(tools, file.Name(), &plain, &result, nullptr), SUCCESS);
    Data* primary = nullptr;
    Data* readResult = nullptr;
    // The reader splits each line back into the two tables, which are then compared separately
    // with the tables that were written.
    ASSERT_EQ(ReadDataSetPair(tools, file.Name(), &primary, &readResult, nullptr), SUCCESS);
    std::unique_ptr<Data> p(primary), r(readResult);
    ExpectSameTables(plain, *p);
    ExpectSameTables(result, *r);
}

// ---- File identification -------------------------------------------------------

TEST(FilerIdentifyTest, TreesForEachKindOfFile) {
    struct Case {
        const char* text;
        const char* tree;  // head, then keyword=head of each pair
    };
    // Keywords match regardless of case, as [dataset] shows, and a comment before the first block
    // is skipped. A count absent from a data header reads as -1 for Rows and 0 for outputs and
    // errors, while ExpectedOutputs = Labels reads as -1 actual outputs. An unrecognised first
    // block yields an error tree that names it.
    const Case cases[] = {
        {"[Network]\n[Layers = 3]\n", "network"},
        {"/* probe */ [FormatVersion = 1.0]\n[DataSet]\n[Rows = 4] [Inputs = 3]\n"
         "[ExpectedOutputs = Labels] [GeneratedOutputs = 2] [Error = 1]\n[Data]\n",
         "data rows=4 inputs=3 actual-outputs=-1 calc-outputs=2 errors=1"},
        {"[dataset]\n[Inputs = 2]\n[Data]\n",
         "data rows=-1 inputs=2 actual-outputs=0 calc-outputs=0 errors=0"},
        {"[DataSet]\n[ExpectedOutputs = 1] [Inputs = 2]\n", "error type=bad-header"},
        {"[Weights]\n", "error type=unknown-header header=Weights"},
    };
    FileTools tools;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TempFile file("probe");
        file.Write(c.text);
        std::unique_ptr<TKQstructure> tree(IdentifyFile(tools, file.Name()));
        ASSERT_NE(tree, nullptr);
        std::string text = tree->GetHead();
        for (int i = 0; i < tree->GetCount(); ++i) {
            // The text is built as the head, then keyword=head for each pair in order, so the
            // expected strings also fix the order of the pairs.
            text += std::string(" ") + tree->GetKeyword(i) + "=" + tree->GetValueAt(i)->GetHead();
        }
        EXPECT_EQ(text, c.tree);
    }
}

TEST(FilerIdentifyTest, MissingFileAndParseErrors) {
    FileTools tools;
    TempFile missing("missing");
    // A file that cannot be read gives an error tree rather than an exception, and the caller
    // still owns that tree.
    std::unique_ptr<TKQstructure> tree(IdentifyFile(tools, missing.Name()));
    ASSERT_NE(tree, nullptr);
    EXPECT_STREQ(tree->GetHead(), "error");
    EXPECT_STREQ(tree->GetValue("type")->GetHead(), "file-read-error");

    TempFile file("bare");
    file.Write("\n1 2 3\n");
    try {
        // Text that parses badly throws FileTools::Error instead. The delete frees a tree only if
        // one is returned, and reaching ADD_FAILURE means that no exception was thrown.
        delete IdentifyFile(tools, file.Name());
        ADD_FAILURE() << "no error";
    } catch (const FileTools::Error& e) {
        EXPECT_STREQ(e.GetMessage(), "start of block expected");
        EXPECT_EQ(e.GetInputStream(), nullptr);
    }
    // A Rows value that is not an integer also throws.
    file.Write("[DataSet]\n[Rows = x]\n");
    EXPECT_THROW(delete IdentifyFile(tools, file.Name()), FileTools::Error);
}
