/*
 * Tests the FileTools text layer that network files are read and written through: the tokenizer,
 * the statement reader, the Expect and Parse checks, and the statement writers. Describe drives
 * ReadStatement until the end of the block, feeding each record's open flag back as the
 * continuation mode, and prints one compact record per statement; ErrorOf turns a thrown
 * FileTools::Error into its message and line. Cases fix how tokens and nested comments split, how
 * FormatVersion statements are consumed, which end tags close a block, what each error says and on
 * which line, which numbers are accepted, and that written statements read back the same.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "FileHandler/ParseTools.h"

namespace {

// Reads statements from text until the end of input (or blockName's end tag)
// and describes them, one per record: kind, keyword, value, "+" when open.
// Continuation mode follows the open flag, as the file readers do.
std::string Describe(const std::string& text, const char* blockName = nullptr) {
    std::istringstream in(text);
    FileTools tools;
    std::string out;
    bool continuation = false;
    // The guard stops the loop at 100 records so a reader that never reports the end cannot hang
    // the test.
    for (int guard = 0; guard < 100; ++guard) {
        Statement s = tools.ReadStatement(in, blockName, continuation);
        // kinds is indexed by s.kind, so its order has to follow the numbering of the statement
        // kinds.
        static const char* kinds[] = {"End", "Tok", "Kw", "KV"};
        out += std::string(kinds[s.kind]) + "(" + s.keyword;
        if (s.kind == KeyValue) out += "=" + s.value;
        out += s.open ? ")+ " : ") ";
        // An open record means the bracket is not yet closed, so the next read continues inside
        // it; "[A B=2 D]" thus gives Kw(A)+ KV(B=2)+ Kw(D).
        continuation = s.open;
        if (s.kind == EndOfBlock) break;
    }
    return out;
}

struct ErrorSeen {
    std::string message;
    int line;
};

ErrorSeen ErrorOf(const std::string& text, const char* blockName = nullptr) {
    try {
        Describe(text, blockName);
    } catch (const FileTools::Error& error) {
        return {error.GetMessage(), error.GetLine()};
    }
    return {"no error", 0};
}

}  // namespace

// The cases show '=', '/', '<', '>' and '*' as one-character tokens, "[~" as one token only when
// written together, and commas, blanks, tabs, line ends, control bytes and high bytes all acting
// as separators. The literal with high bytes is split after \xff so that b is not read as a
// further hex digit of that escape.
TEST(Tokenizer, SplitsWordsSpecialsAndComments) {
    struct Case {
        const char* text;
        const char* tokens;
    } cases[] = {
        {"From=0", "<From><=><0>"},
        {"a/b", "<a></><b>"},
        {"1,2 3\t4\r\n5", "<1><2><3><4><5>"},
        {"-1.5e-3 [~x]", "<-1.5e-3><[~><x><]>"},
        {"/* a /* b */ c */ 5", "<5>"},
        {"/**/x/*y*/", "<x>"},
        {"[ ~", "<[><~>"},
        {"a\x01\x7f\xff"
         "b",
         "<a><b>"},
        {"<>*", "<<><>><*>"},
        {"/* comment only */", ""},
    };
    for (const Case& c : cases) {
        std::istringstream in(c.text);
        FileTools tools;
        std::string tokens;
        // An empty token marks the end of input, which is why a text of only a comment yields no
        // tokens.
        for (std::string t = tools.GetToken(in); !t.empty(); t = tools.GetToken(in)) {
            tokens += "<" + t + ">";
        }
        EXPECT_EQ(tokens, c.tokens) << c.text;
    }
}

TEST(Tokenizer, NestedCommentsCloseOnTheirOwnTerms) {
    // After an inner comment, "/" right away closes the outer one too.
    std::istringstream in("/* /* */ still comment */ 7 /* /* *// 8");
    FileTools tools;
    // In the first comment the inner pair closes first and the outer comment runs on to its own
    // closing mark, so 7 is the first token.
    EXPECT_EQ(tools.GetToken(in), "7");
    EXPECT_EQ(tools.GetToken(in), "8");
    // After 8 the input is exhausted and the empty token reports it.
    EXPECT_EQ(tools.GetToken(in), "");
}

TEST(Tokenizer, TakeCloseBracketSkipsSeparatorsOnly) {
    struct Case {
        const char* text;
        bool taken;
        const char* rest;  // the next token after the call
        int line;          // the line the reader stands on after it
    } cases[] = {
        {"]x", true, "x", 1},         {" ,\n\t] x", true, "x", 2},
        {"\n\nx]", false, "x", 3},     // the separators before x are gone
        {"/* x */ ]", false, "]", 1},  // a comment is not skipped here
        {"", false, "", 1},
    };
    for (const auto& c : cases) {
        std::istringstream in(c.text);
        FileTools tools;
        EXPECT_EQ(tools.TakeCloseBracket(in), c.taken) << c.text;
        EXPECT_EQ(tools.GetLine(), c.line) << c.text;
        EXPECT_EQ(tools.GetToken(in), c.rest) << c.text;
    }
}

// Blanks, line ends and a comment after '=' are allowed inside a statement, and bare words outside
// brackets are Tok records. A standalone FormatVersion bracket is consumed without a record,
// whatever the case of its keyword and for 0.5 as well as 1.0, but after another item in a bracket
// it is an ordinary KV. An unclosed "[Rows" is returned open, and the next read meets the end of
// input.
TEST(StatementReader, ReadsRecordsOfEveryKind) {
    struct Case {
        const char* text;
        const char* records;
    } cases[] = {
        {"[Rows=10]", "KV(Rows=10) End() "},
        {"[ Rows = 10 ]", "KV(Rows=10) End() "},
        {"[Rows\n=\n10]", "KV(Rows=10) End() "},
        {"[Rows = /* n */ 10]", "KV(Rows=10) End() "},
        {"1,2 3", "Tok(1) Tok(2) Tok(3) End() "},
        {"/* a /* b */ */ 5", "Tok(5) End() "},
        {"[A B=2 D]", "Kw(A)+ KV(B=2)+ Kw(D) End() "},
        {"[From=0 To=1 Weight=0.250000 Trainable ]",
         "KV(From=0)+ KV(To=1)+ KV(Weight=0.250000)+ Kw(Trainable) End() "},
        {"[FormatVersion = 1.0] [Rows = 3]", "KV(Rows=3) End() "},
        {"[FormatVersion = 0.5][formatversion=1] x", "Tok(x) End() "},
        {"[A FormatVersion=7]", "Kw(A)+ KV(FormatVersion=7) End() "},
        {"[Matrix]", "Kw(Matrix) End() "},
        {"= <", "Tok(=) Tok(<) End() "},
        {"[Rows", "Kw(Rows)+ End() "},  // returned open; the next read meets the end
        {"", "End() "},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Describe(c.text), c.records) << c.text;
    }
}

TEST(StatementReader, EndTagsCloseTheNamedBlockOnly) {
    // End tags match the block name without regard to case or inner blanks.
    EXPECT_EQ(Describe("1 [~data]", "Data"), "Tok(1) End() ");
    EXPECT_EQ(Describe("[~ DATA ]", "Data"), "End() ");
    // Any other name, or a word after the name, is an error even though a block is open.
    EXPECT_EQ(ErrorOf("[~Other]", "Data").message, "Unexpected End Tag");
    EXPECT_EQ(ErrorOf("[~Data x]", "Data").message, "Expected ']'");
    // An end tag where no block is open.
    EXPECT_EQ(ErrorOf("[~Data]").message, "Unexpected End Tag");
}

TEST(StatementReader, RejectsBrokenStatementsWithMessageAndLine) {
    struct Case {
        const char* text;
        const char* blockName;
        const char* message;
        int line;
    } cases[] = {
        {"1\n2\n", "Data", "Unexpected end of file", 3},
        {"[", nullptr, "Unexpected end of file", 1},
        {"[Rows =", nullptr, "Unexpected end of file", 1},
        {"[=3]", nullptr, "Unexpected special character", 1},
        {"[Rows = ]", nullptr, "Unexpected special character", 1},
        {"\n\n[Rows /* n */ = 10]", nullptr, "Unexpected special character", 3},
        {"/* never closed\n\n", nullptr, "Unexpected end of file during comment", 3},
        {"[FormatVersion = 1.1]", nullptr, "Illegal Format Version", 1},
        {"[FormatVersion = new]", nullptr, "number-expected", 1},
        {"[FormatVersion = 1.0 x]", nullptr, "Illegal Format of FormatVersion", 1},
        {"x\n]", nullptr, "Unexpected ']'", 2},
        {"[a ]]", nullptr, "Unexpected ']'", 1},
    };
    for (const Case& c : cases) {
        ErrorSeen seen = ErrorOf(c.text, c.blockName);
        EXPECT_EQ(seen.message, c.message) << c.text;
        EXPECT_EQ(seen.line, c.line) << c.text;
    }
}

TEST(StatementReader, WordsLongerThanTheBufferAreRejected) {
    // A word of exactly kWordBufferSize characters is accepted; one more character fails, both for
    // a bare word and for a keyword inside a bracket.
    std::string fits(FileTools::kWordBufferSize, 'a');
    EXPECT_EQ(Describe(fits), "Tok(" + fits + ") End() ");
    EXPECT_EQ(ErrorOf(fits + "a").message, "Word too long");
    EXPECT_EQ(ErrorOf("[" + fits + "b]").message, "Word too long");
}

TEST(StatementReader, ManyFormatVersionsAndCommentsNeedNoRecursion) {
    std::string text;
    // 200000 version statements, each followed by an empty comment, must all be skipped before
    // last is returned.
    for (int i = 0; i < 200000; ++i) text += "[FormatVersion=1]/**/";
    text += "last";
    EXPECT_EQ(Describe(text), "Tok(last) End() ");
    std::string nested(400000, ' ');
    // Each even index gets '/' and the next '*', so 400000 characters hold 200000 nested comment
    // openers that are never closed.
    for (size_t i = 0; i < nested.size(); i += 2) nested[i] = '/', nested[i + 1] = '*';
    EXPECT_EQ(ErrorOf(nested).message, "Unexpected end of file during comment");
}

// Hand-built statements test each Expect check alone; the stream in is only passed through so
// errors can name it.
TEST(ExpectOperations, DemandTheirRecords) {
    FileTools tools;
    std::istringstream in;
    Statement keyValue;
    keyValue.kind = KeyValue;
    keyValue.keyword = "NetworkType";
    keyValue.value = "MLP";
    Statement start;
    start.kind = KeywordOnly;
    start.keyword = "DataSet";
    Statement end;
    end.kind = EndOfBlock;
    Statement token;
    token.kind = Token;
    token.keyword = "0.5";

    // Keyword checks ignore case, and a null name accepts any block start, returning the keyword
    // as found.
    EXPECT_EQ(tools.ExpectBlockStart(start, in, "DATASET"), "DataSet");
    EXPECT_EQ(tools.ExpectBlockStart(start, in, nullptr), "DataSet");
    EXPECT_EQ(tools.ExpectString(keyValue, in, "NETWORKTYPE", nullptr), "MLP");
    // When a required value is given and matches regardless of case, the result is empty; with no
    // required value the value itself is returned.
    EXPECT_EQ(tools.ExpectString(keyValue, in, "NETWORKTYPE", "mlp"), "");
    EXPECT_EQ(tools.ExpectNumberToken(token, in), 0.5);
    tools.ExpectEndTag(end, in);

    // Every failure must carry in as its input stream and no output stream.
    auto message = [&](auto action) -> std::string {
        try {
            action();
        } catch (const FileTools::Error& error) {
            EXPECT_EQ(error.GetInputStream(), &in);
            EXPECT_EQ(error.GetOutputStream(), nullptr);
            return error.GetMessage();
        }
        return "no error";
    };
    // Each message names the expected form: the keyword together with either the required value or
    // the kind of value.
    EXPECT_EQ(message([&] { tools.ExpectBlockStart(keyValue, in, "DATA"); }), "[DATA] expected");
    EXPECT_EQ(message([&] { tools.ExpectBlockStart(end, in, nullptr); }),
              "start of block expected");
    EXPECT_EQ(message([&] { tools.ExpectEndTag(start, in); }), "End Tag expected");
    EXPECT_EQ(message([&] { tools.ExpectString(start, in, "NETWORKTYPE", nullptr); }),
              "[NETWORKTYPE = <string>] expectedDataSet");
    EXPECT_EQ(message([&] { tools.ExpectString(end, in, "NETWORKTYPE", nullptr); }),
              "[NETWORKTYPE = <string>] expected");
    EXPECT_EQ(message([&] { tools.ExpectString(keyValue, in, "NETWORKTYPE", "BASIC"); }),
              "[NETWORKTYPE = BASIC] expected");
    EXPECT_EQ(message([&] { tools.ExpectInteger(start, in, "ROWS"); }),
              "[ROWS = <integer>] expected");
    EXPECT_EQ(message([&] { tools.ExpectNumber(start, in, "GAIN"); }),
              "[GAIN = <number>] expected");
    EXPECT_EQ(message([&] { tools.ExpectNumberToken(start, in); }), "Token (number) expected");
}

// Both parsers take a whole word and fail if any character is left over.
TEST(ExpectOperations, NumbersMustFillTheWord) {
    struct Case {
        const char* text;
        double value;         // when message is null
        const char* message;  // the error, or null
    };
    // Integer results are compared as doubles; a null message means the call must succeed with the
    // given value.
    auto run = [](bool integer, const Case& c) {
        FileTools tools;
        std::istringstream in;
        try {
            double value = integer ? tools.ParseInteger(in, c.text) : tools.ParseNumber(in, c.text);
            EXPECT_EQ(c.message, nullptr) << c.text;
            EXPECT_EQ(value, c.value) << c.text;
        } catch (const FileTools::Error& error) {
            EXPECT_STREQ(error.GetMessage(), c.message) << c.text;
        }
    };
    // Integers accept a sign, decimal leading zeros and a zero fraction, refuse exponents, hex and
    // non-zero fractions, and must fit in 32 signed bits: -2147483648 passes, -2147483649 fails.
    const Case integers[] = {
        {"12", 12, nullptr},
        {"-3", -3, nullptr},
        {"+7", 7, nullptr},
        {"010", 10, nullptr},  // decimal: a leading zero is not octal here
        {"4.0", 4, nullptr},   // other tools write integers with a zero fraction
        {"4.", 4, nullptr},
        {"-2.000", -2, nullptr},
        {"-2147483648", -2147483648.0, nullptr},
        {"12abc", 0, "Number followed by other characters: \"12abc\""},
        {"1e5", 0, "Number followed by other characters: \"1e5\""},
        {"0x10", 0, "Number followed by other characters: \"0x10\""},
        {"4.0x", 0, "Number followed by other characters: \"4.0x\""},
        {"2.9", 0, "Integer expected, found a fraction: \"2.9\""},
        {"1.05", 0, "Integer expected, found a fraction: \"1.05\""},
        // Counts are 32-bit: a larger number is refused, not wrapped.
        {"4294967297", 0, "Integer out of range: \"4294967297\""},
        {"-2147483649", 0, "Integer out of range: \"-2147483649\""},
        {"x", 0, "integer-expected"},
        {"-", 0, "integer-expected"},
        {".5", 0, "integer-expected"},
    };
    for (const Case& c : integers) run(true, c);

    // Numbers are read in double precision: underflow gives zero, while overflow, nan and
    // infinities are errors, and an incomplete exponent such as 1e counts as left-over text.
    const Case numbers[] = {
        {"0.1234567890123", 0.1234567890123, nullptr},  // not single precision
        {"-1.5e-3", -1.5e-3, nullptr},
        {"7", 7, nullptr},
        {"1e-400", 0, nullptr},  // underflow reads as zero
        {"0.5xyz", 0, "Number followed by other characters: \"0.5xyz\""},
        {"1e", 0, "Number followed by other characters: \"1e\""},
        {"2abc", 0, "Number followed by other characters: \"2abc\""},
        {"-1e400", 0, "Number out of range: \"-1e400\""},
        {"nan", 0, "Number not finite: \"nan\""},
        {"-inf", 0, "Number not finite: \"-inf\""},
        {"Infinity", 0, "Number not finite: \"Infinity\""},
        {"-", 0, "number-expected"},
        {"x", 0, "number-expected"},
    };
    for (const Case& c : numbers) run(false, c);
}

TEST(ExpectOperations, ReadNumberTokenMatchesTheGeneralPath) {
    // ReadNumberToken must match a statement read followed by ExpectNumberToken: same values, same
    // stop point and same message, for numbers, comments, version statements, end tags and bad
    // words.
    const char* texts[] = {"1.5 -2 [~Data]",
                           "/* c */ 3 [~Data]",
                           "[FormatVersion=1] 4 [~Data]",
                           "[Rows = 3]",
                           "[~Data]",
                           "[~Other]",
                           "x",
                           ""};
    for (const char* text : texts) {
        auto run = [&](bool fast) {
            std::istringstream in(text);
            FileTools tools;
            std::string seen;
            try {
                // Up to four reads per text; the first error ends the run and its message is
                // appended, so runs that stop at different reads give different strings.
                for (int i = 0; i < 4; ++i) {
                    double v =
                        fast ? tools.ReadNumberToken(in, "Data")
                             : tools.ExpectNumberToken(tools.ReadStatement(in, "Data", false), in);
                    seen += std::to_string(v) + " ";
                }
            } catch (const FileTools::Error& error) {
                seen += error.GetMessage();
            }
            return seen;
        };
        EXPECT_EQ(run(true), run(false)) << text;
    }
}

// The last bool chooses the form: true writes a bracketed line "[K = v]", false writes "K=v "
// inside a bracket opened by WriteOpenBracket and closed by WriteCloseBracket. The number writer's
// precision of 6 gives 0.250000, and WriteEndTag with a null name adds no line to the expected
// text.
TEST(StatementWriters, WriteTheTextTheReaderReadsBack) {
    FileTools tools;
    std::ostringstream out;
    tools.WriteFormatVersion(out);
    tools.WriteKeyword(out, "NeuralNetwork", true);
    tools.WriteInteger(out, "Rows", 10, true);
    tools.WriteInteger(out, "Bias", -1, true);
    tools.WriteString(out, "NetworkType", "MLP", true);
    tools.WriteOpenBracket(out, true);
    tools.WriteInteger(out, "From", 0, false);
    tools.WriteInteger(out, "To", 1, false);
    tools.WriteNumber(out, "Weight", 0.25, 6, false);
    tools.WriteKeyword(out, "Trainable", false);
    tools.WriteCloseBracket(out, true, true);
    tools.WriteNumber(out, "One", 1.0, 6, true);
    tools.WriteEndTag(out, nullptr);
    tools.WriteEndTag(out, "NeuralNetwork");
    tools.WriteNewLine(out);
    EXPECT_EQ(out.str(),
              "[FormatVersion = 1.0]\n\n"
              "[NeuralNetwork]\n"
              "[Rows = 10]\n"
              "[Bias = -1]\n"
              "[NetworkType = MLP]\n"
              "[From=0 To=1 Weight=0.250000 Trainable ]\n"
              "[One = 1.000000]\n"
              "[~NeuralNetwork]\n"
              "\n");
    // The bracketed line is cut out and read back to show the reader splits it into the same four
    // items.
    std::string line = out.str().substr(out.str().find("[From"));
    line = line.substr(0, line.find('\n') + 1);
    EXPECT_EQ(Describe(line), "KV(From=0)+ KV(To=1)+ KV(Weight=0.250000)+ Kw(Trainable) End() ");
}

TEST(StatementWriters, NumbersTooLongForTwentyCharactersAreWrittenWhole) {
    FileTools tools;
    std::ostringstream out;
    // With 15 decimals these numbers are longer than 20 characters and are written in full rather
    // than cut; the 64-bit integer keeps all its digits too.
    tools.WriteNumber(out, "Weight", 12345.5, 15, false);
    tools.WriteNumber(out, "Gain", -100.0, 15, true);
    tools.WriteInteger(out, "Big", -9223372036854775807L, true);
    EXPECT_EQ(out.str(),
              "Weight=12345.500000000000000 "
              "[Gain = -100.000000000000000]\n"
              "[Big = -9223372036854775807]\n");
}

TEST(StatementWritersDeathTest, EndTagsAndVersionsAreBracketedOnly) {
    FileTools tools;
    std::ostringstream out;
    Statement end;
    end.kind = EndOfBlock;
    // WriteStatement must stop on a failed assertion for an end-of-block statement written
    // unbracketed and for a default-constructed statement written bracketed.
    EXPECT_DEATH(tools.WriteStatement(end, out, false), "Assertion failed");
    Statement none;
    EXPECT_DEATH(tools.WriteStatement(none, out, true), "Assertion failed");
}

TEST(StatementReader, ErrorsNameTheLineWhereTheirTokenBegins) {
    // The line end after "x" is consumed with the word; the error still
    // names line 2, where x stands.
    std::istringstream in("1\n2 x\n3\n");
    FileTools tools;
    EXPECT_EQ(tools.ReadNumberToken(in, "Data"), 1.0);
    EXPECT_EQ(tools.ReadNumberToken(in, "Data"), 2.0);
    try {
        tools.ReadNumberToken(in, "Data");
        ADD_FAILURE();
    } catch (const FileTools::Error& error) {
        EXPECT_STREQ(error.GetMessage(), "number-expected");
        EXPECT_EQ(error.GetLine(), 2);
    }
    // GetLine reports where reading stopped, not where the last token began.
    EXPECT_EQ(tools.GetLine(), 3);
}
