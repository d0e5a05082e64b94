// The rows of a [Data] block read through large reads must read exactly as
// the statement reader alone reads them (FileTools::SetReadAhead(0)): the
// same values bit for bit, the same labels, the same line count, the same
// error message and cause at the same line on the caller's stream, the same
// position after a slice. Small read sizes put chunk boundaries inside every
// word.

#include <gtest/gtest.h>

#include <cfenv>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "FileHandler/Filer.h"
#include "FileHandler/FilerTestSupport.h"

namespace {

// A source that cannot tell or set its position (a pipe, say).
class OneWayBuffer : public std::streambuf {
public:
    explicit OneWayBuffer(std::string content) : text(std::move(content)) {
        setg(&text[0], &text[0], &text[0] + text.size());
    }

private:
    std::string text;
};

std::string Bits(double value) {
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    char text[24];
    std::snprintf(text, sizeof text, "%016" PRIx64, bits);
    return text;
}

// Every stored value as its bit pattern, and the labels, row by row.
std::string Describe(const char* name, const Data* table) {
    if (table == nullptr) return std::string(name) + ": none\n";
    std::string out =
        std::string(name) + ": " + std::to_string(table->GetNumDataRows()) + " rows\n";
    std::vector<double> in(static_cast<size_t>(table->GetNumInputs()));
    std::vector<double> outValues(static_cast<size_t>(table->GetNumOutputs()));
    for (int row = 0; row < table->GetNumDataRows(); ++row) {
        table->GetInputRow(row, in.data());
        table->GetOutputRow(row, outValues.data());
        for (double v : in) out += Bits(v) + " ";
        out += "| ";
        for (double v : outValues) out += Bits(v) + " ";
        const TLabelList* labels = nullptr;
        table->GetLabels(row, &labels);
        for (int i = 0; labels != nullptr && i < labels->GetCount(); ++i) {
            out += labels->GetLabel(i).GetName() + std::string("=") +
                   Bits(labels->GetLabel(i).GetValue()) + " ";
        }
        out += "\n";
    }
    return out;
}

constexpr size_t kStatementReaderOnly = 0;

// What reading the text with the given read-ahead gives: the tables and the
// line count, or the error with its line and whether it names the caller's
// stream.
std::string Outcome(const std::string& text, size_t readAhead, bool seekable = true) {
    FileTools tools;
    tools.SetLine(1);
    tools.SetReadAhead(readAhead);
    std::istringstream seekableIn(text);
    OneWayBuffer oneWay(text);
    std::istream oneWayIn(&oneWay);
    std::istream& in = seekable ? static_cast<std::istream&>(seekableIn) : oneWayIn;
    Data* primary = nullptr;
    Data* result = nullptr;
    try {
        const int code = ReadDataSetPair(tools, in, &primary, &result);
        std::unique_ptr<Data> ownedPrimary(primary);
        std::unique_ptr<Data> ownedResult(result);
        return "code " + std::to_string(code) + ", line " + std::to_string(tools.GetLine()) + "\n" +
               Describe("primary", primary) + Describe("result", result);
    } catch (const FileTools::Error& error) {
        return std::string(error.GetMessage()) + " (" + error.GetCause() + ") at line " +
               std::to_string(error.GetLine()) +
               (error.GetInputStream() == &in ? "" : " on another stream");
    }
}

// Read sizes that cut words at every place, and the reader's own.
const size_t kReadSizes[] = {1, 2, 3, 5, 8, 64, FileTools::kReadAhead};

void ExpectSameAsStatementReader(const std::string& text) {
    const std::string reference = Outcome(text, kStatementReaderOnly);
    for (size_t bytes : kReadSizes) {
        EXPECT_EQ(Outcome(text, bytes), reference) << "read size " << bytes;
    }
    EXPECT_EQ(Outcome(text, FileTools::kReadAhead, false), reference) << "one-way source";
}

std::string File(const std::string& header, const std::string& rows) {
    return "[DataSet]\n" + header + "\n[Data]\n" + rows + "[~Data]\n[~DataSet]\n";
}

// One row of the given words, in inputs.
std::string Row(const std::string& words) {
    std::istringstream split(words);
    int count = 0;
    for (std::string word; split >> word;) ++count;
    return File("[Rows = 1] [Inputs = " + std::to_string(count) + "]", words + "\n");
}

}  // namespace

TEST(RowScanner, NumberFormsReadAsTheStatementReaderReadsThem) {
    const std::string longDigits = "0." + std::string(700, '0') + "1" + std::string(100, '7');
    const std::string longestWord = "1." + std::string(1022, '3');  // 1024 characters
    const std::string cases[] = {
        // exponents and signs
        "1e5 1E5 1e+5 1e-5 -1.5E-3 2.5e+010 1.e5 -0 +0 +1.5 -.5 +.5e1 -0.0 007",
        // a dot at either end, hexadecimal forms strtod takes
        ".5 5. -5. 0x1p3 0X1.8P1 -0x10 0x.8p1",
        // subnormal, underflow to zero (with its sign), the edges of the range
        "4.9e-324 2.5e-324 1e-310 2.2250738585072011e-308 -4.9e-324 1e-400 -1e-400 2.4e-324",
        "1.7976931348623157e308 -1.7976931348623157e+308 1e-307 2.2250738585072014e-308",
        // 17 digits and more, ties and near-ties
        "0.10000000000000001 0.30000000000000004 9007199254740993 123456789012345678",
        "1.00000000000000011102230246251565404236316680908203125 "
        "1.00000000000000011102230246251565404236316680908203126 "
        "669333006409.931384e-14",
        longDigits + " " + longestWord,
    };
    for (const std::string& words : cases) {
        SCOPED_TRACE(words.substr(0, 80));
        const std::string text = Row(words);
        ASSERT_EQ(Outcome(text, kStatementReaderOnly).rfind("code 0", 0), 0u)
            << Outcome(text, kStatementReaderOnly);
        ExpectSameAsStatementReader(text);
    }
    // Any read-ahead a caller sets is safe.
    EXPECT_EQ(Outcome(Row("1 2"), SIZE_MAX), Outcome(Row("1 2"), kStatementReaderOnly));
}

TEST(RowScanner, LayoutCommentsAndLabelsReadAsTheStatementReaderReadsThem) {
    const std::string header = "[Rows = 3] [Inputs = 2] [ExpectedOutputs = 1]";
    const std::string labels = "[Rows = 3] [Inputs = 1] [ExpectedOutputs = Labels]";
    const std::string cases[] = {
        File(header, "1,2,,3\t4\r\n5 6\r\n7\n8\n9\n"),
        File(header,
             "1\xa0"
             "2\x7f"
             "3 4\x01"
             "5 6 7 8 9"),  // odd bytes are separators
        File(header, "1 /* c */ 2\n/* a /* nested */ b */3 4/* tight */5 6\n7 8 9"),
        File(header, "1 2 3\n[FormatVersion = 1.0] 4 5 6 7 8 9\n"),
        File(labels, "1 [cat]\n2 [cat dog=0.5]\n3 /* none */\n[]\n"),
        File(labels, "1[a]2[b=2 b]\n3 [\nweight = 4\n]"),
        File("[Rows = 1] [Inputs = 1] [ExpectedOutputs = -1] [GeneratedOutputs = Labels] "
             "[Error = 1]",
             "7 0.25 [a] [b=2 b]\n"),
        File("[Rows = 2] [GeneratedOutputs = 1] [Error = 2]", "1 2 3\n4 5 6\n"),
        File("[Rows = 0] [Inputs = 4]", ""),
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(text);
        ASSERT_EQ(Outcome(text, kStatementReaderOnly).rfind("code 0", 0), 0u)
            << Outcome(text, kStatementReaderOnly);
        ExpectSameAsStatementReader(text);
    }
}

TEST(RowScanner, ErrorsAreTheStatementReadersAtTheSameLine) {
    const std::string header = "[Rows = 3] [Inputs = 2] [ExpectedOutputs = 1]";
    const std::string tooLong = "1." + std::string(1023, '3');  // 1025 characters
    const std::string rows[] = {
        "1 2 3\n4 x 6\n7 8 9\n",
        "1 2 3\r\n4 5 6\r\n0.5xyz 8 9\r\n",
        "1 2 1e\n",
        "1 2 3\n\n\n1e5e 5 6\n",
        "1 nan 3\n",
        "1 2 -inf\n",
        "Infinity 2 3\n",
        "1e999 2 3\n",
        "-1e999 2 3\n",
        "0x 2 3\n",
        "+ 2 3\n",
        "1 . 3\n",
        "1..2 2 3\n",
        "--1 2 3\n",
        "1 2 [3]\n",
        "1 2 3\n4 5\n",
        "1 2 3\n4 5 6\n7 8 9 10\n",
        "1 2 3\n4 5 6\n/* ends early */\n",
        "1 2 " + tooLong + "\n",
        "1 2 3 /* never closed\n",
    };
    for (const std::string& text : rows) {
        SCOPED_TRACE(text.substr(0, 80));
        ExpectSameAsStatementReader(File(header, text));
    }
    const std::string files[] = {
        "[DataSet]\n[Rows = 2] [Inputs = 1]\n[Data]\n1\n2",        // no end tags
        "[DataSet]\n[Rows = 2] [Inputs = 1]\n[Data]\n1\n2[~Dat]",  // another block's
        "[DataSet]\n[Rows = 1] [Inputs = 1] [ExpectedOutputs = Labels]\n[Data]\n1 2 [a]\n",
        "[DataSet]\n[Rows = 1] [Inputs = 1] [ExpectedOutputs = Labels]\n[Data]\n1",
        "[DataSet]\n[Rows = 1] [Inputs = 1] [ExpectedOutputs = Labels]\n[Data]\n1 [a=x]\n",
    };
    for (const std::string& text : files) {
        SCOPED_TRACE(text);
        ExpectSameAsStatementReader(text);
    }
}

TEST(RowScanner, ReadsAsStrtodRoundsInAnotherRoundingMode) {
    // Under upward rounding strtod gives 0x1.b6a771ba05169p-8 for this word
    // where a conversion that always rounds to nearest gives ...168p-8.
    struct Upward {
        Upward() { std::fesetround(FE_UPWARD); }
        ~Upward() { std::fesetround(FE_TONEAREST); }
    };
    const std::string text = Row("669333006409.931384e-14 0.7");
    std::string reference;
    std::string fast;
    {
        Upward upward;
        reference = Outcome(text, kStatementReaderOnly);
        fast = Outcome(text, FileTools::kReadAhead);
    }
    EXPECT_EQ(fast, reference);
    EXPECT_NE(fast, Outcome(text, FileTools::kReadAhead));  // the mode made a difference
}

// ---- Random files ------------------------------------------------------------

namespace {

// A word of one of the forms strtod reads, always finite when read.
std::string RandomNumberWord(std::mt19937_64& random) {
    char text[64];
    const int form = static_cast<int>(random() % 6);
    if (form <= 1) {  // any finite double, written exactly or rounded
        double value = 0.0;
        do {
            const uint64_t bits = random();
            std::memcpy(&value, &bits, sizeof value);
        } while (!std::isfinite(value));
        if (form == 0) {
            std::snprintf(text, sizeof text, "%.17g", value);
        } else {
            std::snprintf(text, sizeof text, "%.*g", 1 + static_cast<int>(random() % 20), value);
        }
        return text;
    }
    if (form == 2) {  // hexadecimal
        std::snprintf(text, sizeof text, "%a",
                      std::ldexp(1.0 + static_cast<double>(random() % 4096) / 4096,
                                 static_cast<int>(random() % 200) - 100));
        return text;
    }
    // A decimal of 1 to 30 digits with a sign, a point anywhere and an
    // exponent that keeps it below the largest double.
    std::string word;
    const int sign = static_cast<int>(random() % 4);
    if (sign == 0) word += '-';
    if (sign == 1) word += '+';
    const int digits = 1 + static_cast<int>(random() % 30);
    const int point = static_cast<int>(random() % (digits + 2)) - 1;  // -1: none
    for (int i = 0; i < digits; ++i) {
        if (i == point) word += '.';
        word += static_cast<char>('0' + random() % 10);
    }
    if (point == digits) word += '.';
    if (random() % 2 == 0) {
        word += random() % 2 == 0 ? 'e' : 'E';
        const int exponent = static_cast<int>(random() % 600) - 330 - digits;
        word += std::to_string(exponent);
    }
    return word;
}

// Blanks, tabs, commas, line ends (LF or CR LF), odd bytes and comments.
std::string RandomGap(std::mt19937_64& random) {
    static const char* const gaps[] = {" ",           " ",    " ",      "\t", ",",
                                       "\n",          "\r\n", " \xa0 ", "  ", " /* note */ ",
                                       "/*a/*b*/c*/", "\n\n"};
    return gaps[random() % (sizeof gaps / sizeof gaps[0])];
}

struct RandomFile {
    std::string text;
    std::vector<std::string> words;
};

// rows rows of columns numbers each, with random gaps.
RandomFile MakeRandomFile(std::mt19937_64& random, int rows, int columns) {
    RandomFile file;
    file.text = "[DataSet]\n[Rows = " + std::to_string(rows) +
                "] [Inputs = " + std::to_string(columns - 1) + "] [ExpectedOutputs = 1]\n[Data]\n";
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            file.words.push_back(RandomNumberWord(random));
            file.text += file.words.back() + RandomGap(random);
        }
    }
    file.text += "[~Data]\n[~DataSet]\n";
    return file;
}

}  // namespace

TEST(RowScanner, RandomFilesReadBitForBitAsTheStatementReader) {
    std::mt19937_64 random(20240611);
    // Over a megabyte: the reader's own read size meets several chunk ends.
    const int rows = 2500;
    const int columns = 24;
    RandomFile file = MakeRandomFile(random, rows, columns);
    ASSERT_GT(file.text.size(), 4 * FileTools::kReadAhead);

    const std::string reference = Outcome(file.text, kStatementReaderOnly);
    ASSERT_EQ(reference.rfind("code 0", 0), 0u) << reference.substr(0, 200);
    for (size_t bytes : {size_t{7}, size_t{4096}, FileTools::kReadAhead}) {
        EXPECT_TRUE(Outcome(file.text, bytes) == reference) << "read size " << bytes;
    }

    // Each value is what strtod makes of its word, and the exact forms come
    // back as the doubles they were written from.
    FileTools tools;
    std::istringstream in(file.text);
    Data* primary = nullptr;
    Data* result = nullptr;
    ASSERT_EQ(ReadDataSetPair(tools, in, &primary, &result), SUCCESS);
    std::unique_ptr<Data> table(primary);
    std::vector<double> row(static_cast<size_t>(columns));
    size_t mismatches = 0;
    for (int r = 0; r < rows; ++r) {
        table->GetInputRow(r, row.data());
        table->GetOutputRow(r, row.data() + columns - 1);
        for (int c = 0; c < columns; ++c) {
            const std::string& word = file.words[static_cast<size_t>(r * columns + c)];
            if (Bits(row[static_cast<size_t>(c)]) != Bits(std::strtod(word.c_str(), nullptr))) {
                ++mismatches;
                ADD_FAILURE() << word << " read as " << Bits(row[static_cast<size_t>(c)]);
            }
        }
        if (mismatches > 10) break;
    }
}

TEST(RowScanner, RandomFilesWithOneBadWordFailAsTheStatementReader) {
    std::mt19937_64 random(77);
    const char* const bad[] = {"1e", "2abc", "nan",     "x",  "[y]", "1e999",
                               "0x", "+",    "[~Data]", "/*", "1/2", "-"};
    for (int trial = 0; trial < 24; ++trial) {
        RandomFile file = MakeRandomFile(random, 40, 5);
        // Replace one word, somewhere after the header, by a bad one.
        const std::string& victim = file.words[random() % file.words.size()];
        const size_t at = file.text.find(victim, file.text.find("[Data]") + 6);
        ASSERT_NE(at, std::string::npos);
        std::string text = file.text;
        text.replace(at, victim.size(), bad[trial % (sizeof bad / sizeof bad[0])]);
        SCOPED_TRACE(text.substr(at, 40));
        const std::string reference = Outcome(text, kStatementReaderOnly);
        EXPECT_EQ(reference.rfind("code 0", 0), std::string::npos);
        for (size_t bytes : {size_t{3}, size_t{64}, FileTools::kReadAhead}) {
            EXPECT_EQ(Outcome(text, bytes), reference) << "read size " << bytes;
        }
    }
}

TEST(RowScanner, SlicesContinueWhereTheStatementReaderWould) {
    // Label lists, comments and line ends that fall between and inside
    // slices; a slice may end with a number or with a label list.
    std::string labelled;
    std::string plain;
    for (int r = 0; r < 50; ++r) {
        const std::string gap = r % 3 ? "\n" : " ";
        const std::string end = r % 5 ? " " : "\r\n";
        labelled += std::to_string(r) + " /* r */ " + std::to_string(r * 0.125) + gap +
                    (r % 4 ? "[a]" : "[b c=0.5]") + end;
        plain += std::to_string(r) + gap + std::to_string(r * 0.125) + end;
    }
    const std::string files[] = {
        File("[Rows = 50] [Inputs = 1] [ExpectedOutputs = Labels] [Error = 1]", labelled),
        File("[Rows = 50] [Inputs = 1] [ExpectedOutputs = 1]", plain),
    };
    TempFile file("slices");
    auto slices = [&](size_t readAhead) {
        FileTools tools;
        tools.SetReadAhead(readAhead);
        long offset = 0;
        std::string seen;
        for (int count : {1, 7, 0, 13, 29}) {
            Data* primary = nullptr;
            Data* result = nullptr;
            EXPECT_EQ(ReadDataSetRows(tools, file.Name(), &offset, count, &primary, &result),
                      SUCCESS);
            std::unique_ptr<Data> ownedPrimary(primary);
            std::unique_ptr<Data> ownedResult(result);
            seen += "offset " + std::to_string(offset) + ", line " +
                    std::to_string(tools.GetLine()) + "\n" + Describe("primary", primary) +
                    Describe("result", result);
        }
        return seen;
    };
    for (const std::string& text : files) {
        file.Write(text);
        const std::string reference = slices(kStatementReaderOnly);
        for (size_t bytes : {size_t{1}, size_t{5}, FileTools::kReadAhead}) {
            EXPECT_EQ(slices(bytes), reference) << "read size " << bytes;
        }
    }
}
