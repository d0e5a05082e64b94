#include "FileHandler/ParseTools.h"

#include <cstring>
#include <istream>
#include <streambuf>
#include <utility>

#include "FileHandler/InputFile.h"
#include "KQmessage/KeywordText.h"
#include "KQmessage/NumberText.h"

namespace {

constexpr int kEnd = std::char_traits<char>::eof();

// Separators: every byte below "!" or above "~" (control characters, DEL and
// bytes from 128 up) and the comma.
bool IsSeparator(int c) { return c < 33 || c > 126 || c == ','; }

// A special character is a token by itself and ends any word before it; only '[' followed by '~'
// forms a two-character token.
bool IsSpecial(int c) {
    switch (c) {
        case '[':
        case ']':
        case '/':
        case '*':
        case '=':
        case '<':
        case '>':
            return true;
        default:
            return false;
    }
}

}  // namespace

FileTools::Error::Error(Kind what, const char* text, std::istream* in, std::ostream* out, int where,
                        std::string why, std::string fileName)
    : kind(what),
      message(text),
      input(in),
      output(out),
      line(where),
      cause(std::move(why)),
      file(std::move(fileName)) {}

// Returns a copy without stream pointers and with the file name attached. It keeps the original
// cause when newCause is empty.
FileTools::Error FileTools::Error::Closed(const std::string& fileName,
                                          const std::string& newCause) const {
    return Error(kind, message.c_str(), nullptr, nullptr, line, newCause.empty() ? cause : newCause,
                 fileName);
}

FileTools::FileTools() : word{}, line(1), tokenLine(1) {}

// Both counters move together, so the next error reports the new line.
void FileTools::SetLine(int newLine) {
    line = newLine;
    tokenLine = newLine;
}

// The error names tokenLine, the line where the offending token started, which can differ from the
// current line.
void FileTools::Fail(std::istream& in, const char* message) const {
    throw Error(Error::Kind::kFormat, message, &in, nullptr, tokenLine);
}

void FileTools::Fail(std::istream& in, const std::string& message) const {
    Fail(in, message.c_str());
}

void FileTools::Fail(std::istream& in, const char* message, std::string cause) const {
    throw Error(Error::Kind::kFormat, message, &in, nullptr, tokenLine, std::move(cause));
}

// Write errors carry no line number.
void FileTools::FailWriting(std::ostream& out, Error::Kind kind, const char* message) const {
    throw Error(kind, message, nullptr, &out, 0);
}

// Read failures report the current line, because there is no token to point at.
FileTools::Error FileTools::ReadFailure(const std::string& fileName,
                                        const std::ios_base::failure& failure) const {
    return Error(Error::Kind::kRead, "Error reading file", nullptr, nullptr, line,
                 ReadFailureCause(failure), fileName);
}

// Characters are taken straight from the stream buffer: one call per
// character, no sentry, no per-character state checks.
int FileTools::Get(std::istream& in) {
    std::streambuf* buffer = in.rdbuf();
    if (buffer == nullptr) return kEnd;
    int c = buffer->sbumpc();
    // Newlines are counted only while line is positive, so SetLine(0) turns counting off.
    if (c == '\n' && line > 0) ++line;
    return c;
}

int FileTools::Peek(std::istream& in) {
    std::streambuf* buffer = in.rdbuf();
    return buffer == nullptr ? kEnd : buffer->sgetc();
}

// Consumes separators, commas included, and leaves the next significant character unread.
int FileTools::PeekSignificant(std::istream& in) {
    int c = Peek(in);
    while (c != kEnd && IsSeparator(c)) {
        Get(in);
        c = Peek(in);
    }
    return c;
}

bool FileTools::TakeCloseBracket(std::istream& in) {
    if (PeekSignificant(in) != ']') return false;
    Get(in);
    return true;
}

// Returns the word's length and leaves it NUL-terminated in word; a length of 0 means end of
// input. For example, "[Layer=3]" yields "[", "Layer", "=", "3" and "]". A word stops before a
// special character without consuming it, and it stops at a separator after consuming it.
int FileTools::ReadWord(std::istream& in) {
    for (;;) {
        bool end = PeekSignificant(in) == kEnd;
        tokenLine = line;  // errors about this token name the line it starts on
        if (end) {
            word[0] = '\0';
            return 0;
        }
        int c = Get(in);
        if (IsSpecial(c)) {
            int next = Peek(in);
            if (c == '/' && next == '*') {
                Get(in);
                SkipComment(in);
                continue;  // a comment is invisible: read the token after it
            }
            word[0] = static_cast<char>(c);
            if (c == '[' && next == '~') {
                Get(in);
                word[1] = '~';
                word[2] = '\0';
                return 2;
            }
            word[1] = '\0';
            return 1;
        }
        int length = 0;
        word[length++] = static_cast<char>(c);
        for (;;) {
            int next = Peek(in);
            if (next == kEnd || IsSpecial(next)) break;
            Get(in);
            if (IsSeparator(next)) break;
            // A word longer than kWordBufferSize characters fails, so the buffer is never overrun.
            if (length == kWordBufferSize) Fail(in, "Word too long");
            word[length++] = static_cast<char>(next);
        }
        word[length] = '\0';
        return length;
    }
}

std::string FileTools::GetToken(std::istream& in) {
    int length = ReadWord(in);
    return std::string(word, static_cast<size_t>(length));
}

void FileTools::SkipComment(std::istream& in) {
    TCommentEnd end;
    for (;;) {
        const int c = Get(in);
        if (c == kEnd) {
            // At end of file, the error names the line where the file ended rather than where the
            // comment began.
            tokenLine = line;
            Fail(in, "Unexpected end of file during comment");
        }
        if (end.Closes(c)) return;
    }
}

// continuation applies only to the first token. Once a format version statement has been consumed,
// reading goes on as a normal statement start.
Statement FileTools::ReadStatement(std::istream& in, const char* blockName, bool continuation) {
    for (;;) {
        Statement statement = ReadStatementFrom(in, GetToken(in), blockName, continuation);
        // A consumed format version statement comes back as NoStatement:
        // the caller gets the statement after it.
        if (statement.kind != NoStatement) return statement;
        continuation = false;
    }
}

Statement FileTools::ReadStatementFrom(std::istream& in, std::string token, const char* blockName,
                                       bool continuation) {
    Statement statement;
    if (token == "]" && !continuation) Fail(in, "Unexpected ']'");
    // An empty token means end of input. That is an error inside a named block and the normal end
    // at top level.
    if (token.empty()) {
        if (blockName != nullptr) Fail(in, "Unexpected end of file");
        statement.kind = EndOfBlock;
        return statement;
    }
    // In a continuation, the token is already the keyword of the next item in an open statement.
    // For example, after "[Matrix", the word "Weights" is read this way.
    if (token == "[" || continuation) {
        statement.keyword = continuation ? std::move(token) : GetToken(in);
        if (statement.keyword.empty()) Fail(in, "Unexpected end of file");
        if (IsSpecial(statement.keyword[0])) Fail(in, "Unexpected special character");
        int c = PeekSignificant(in);
        // Errors about the rest of the statement name the line of the '=' or ']'.
        tokenLine = line;
        if (c == ']') {
            Get(in);
            statement.kind = KeywordOnly;
            return statement;
        }
        // With neither ']' nor '=' following, the statement stays open and its further items are
        // read as continuations.
        if (c != '=') {
            statement.kind = KeywordOnly;
            statement.open = true;
            return statement;
        }
        Get(in);
        statement.kind = KeyValue;
        statement.value = GetToken(in);
        if (statement.value.empty()) Fail(in, "Unexpected end of file");
        if (IsSpecial(statement.value[0])) Fail(in, "Unexpected special character");
        // FormatVersion is recognized only at the start of a statement; it must be closed, and its
        // value may not exceed 1.0.
        bool version = !continuation && KQ::Is(statement.keyword, "FORMATVERSION");
        if (!TakeCloseBracket(in)) {
            if (version) Fail(in, "Illegal Format of FormatVersion");
            statement.open = true;
            return statement;
        }
        if (version) {
            if (ParseNumber(in, statement.value.c_str()) > 1.0) Fail(in, "Illegal Format Version");
            // A default Statement has kind NoStatement, which ReadStatement and
            // ReadNumberOrStatement treat as "read the next one".
            return Statement();  // consumed; NoStatement tells the caller to read on
        }
        return statement;
    }
    // Any other word, such as a number in a matrix, becomes a plain Token.
    if (token != "[~") {
        statement.kind = Token;
        statement.keyword = std::move(token);
        return statement;
    }
    statement.kind = EndOfBlock;
    std::string name = GetToken(in);
    // The name after "[~" must match the open block's name according to KQ::Is, and at top level
    // no end tag is accepted.
    if (blockName == nullptr || !KQ::Is(name, blockName)) {
        Fail(in, "Unexpected End Tag");
    }
    if (GetToken(in) != "]") Fail(in, "Expected ']'");
    return statement;
}

std::string FileTools::ExpectBlockStart(const Statement& statement, std::istream& in,
                                        const char* keyword) {
    // A null keyword accepts any keyword-only statement, and the function returns that statement's
    // keyword.
    if (keyword != nullptr) {
        if (statement.kind != KeywordOnly || !KQ::Is(statement.keyword, keyword)) {
            Fail(in, std::string("[") + keyword + "] expected");
        }
    } else if (statement.kind != KeywordOnly) {
        Fail(in, "start of block expected");
    }
    return statement.keyword;
}

void FileTools::ExpectEndTag(const Statement& statement, std::istream& in) {
    if (statement.kind != EndOfBlock) Fail(in, "End Tag expected");
}

std::string FileTools::ExpectString(const Statement& statement, std::istream& in,
                                    const char* keyword, const char* required) {
    if (statement.kind != KeyValue || !KQ::Is(statement.keyword, keyword)) {
        // An end tag has no keyword to show; other records show what was found.
        Fail(in, std::string("[") + keyword + " = <string>] expected" + statement.keyword);
    }
    // A null required value returns the value itself; with a required value, only a match passes,
    // and the result is empty.
    if (required == nullptr) return statement.value;
    if (!KQ::Is(statement.value, required)) {
        Fail(in, std::string("[") + keyword + " = " + required + "] expected");
    }
    return std::string();
}

int FileTools::ExpectInteger(const Statement& statement, std::istream& in, const char* keyword) {
    if (statement.kind != KeyValue || !KQ::Is(statement.keyword, keyword)) {
        Fail(in, std::string("[") + keyword + " = <integer>] expected");
    }
    return ParseInteger(in, statement.value.c_str());
}

double FileTools::ExpectNumber(const Statement& statement, std::istream& in, const char* keyword) {
    if (statement.kind != KeyValue || !KQ::Is(statement.keyword, keyword)) {
        Fail(in, std::string("[") + keyword + " = <number>] expected");
    }
    return ParseNumber(in, statement.value.c_str());
}

double FileTools::ExpectNumberToken(const Statement& statement, std::istream& in) {
    if (statement.kind != Token) Fail(in, "Token (number) expected");
    return ParseNumber(in, statement.keyword.c_str());
}

// A word that does not begin with a number keeps the short messages
// "integer-expected" and "number-expected"; every other rejected word is
// named in its message.
int FileTools::ParseInteger(std::istream& in, const char* text) {
    int value = 0;
    // Each scan result is mapped to its own message, and Fail throws, so no case falls through to
    // the next.
    switch (ScanFileInteger(text, &value)) {
        case NumberScan::kOk:
            return value;
        case NumberScan::kFraction:
            Fail(in, "Integer expected, found a fraction: " + QuotedWord(text));
        case NumberScan::kTrailing:
            Fail(in, "Number followed by other characters: " + QuotedWord(text));
        case NumberScan::kOutOfRange:
            // Counts and indexes are 32-bit: a number beyond that range would
            // wrap into a different, plausible-looking value.
            Fail(in, "Integer out of range: " + QuotedWord(text));
        default:
            Fail(in, "integer-expected");
    }
}

double FileTools::ParseNumber(std::istream& in, const char* text) {
    double value = 0.0;
    // Real numbers are also rejected when they are out of range or not finite.
    switch (ScanFileReal(text, &value)) {
        case NumberScan::kOk:
            return value;
        case NumberScan::kTrailing:
            Fail(in, "Number followed by other characters: " + QuotedWord(text));
        case NumberScan::kOutOfRange:
            Fail(in, "Number out of range: " + QuotedWord(text));
        case NumberScan::kNotFinite:
            Fail(in, "Number not finite: " + QuotedWord(text));
        default:
            Fail(in, "number-expected");
    }
}

// Copies including the terminating NUL into a new[] array that the caller owns.
char* FileTools::CopyString(const char* text) {
    size_t length = std::strlen(text);
    char* copy = new char[length + 1];
    std::memcpy(copy, text, length + 1);
    return copy;
}

double FileTools::ReadNumberToken(std::istream& in, const char* blockName) {
    double value = 0.0;
    Statement statement;
    if (ReadNumberOrStatement(in, blockName, &value, &statement)) return value;
    return ExpectNumberToken(statement, in);
}

bool FileTools::ReadNumberOrStatement(std::istream& in, const char* blockName, double* value,
                                      Statement* statement) {
    // A word that does not begin with a special character is parsed as a number directly, without
    // building a statement. For example, "0.5" returns true, while "[~Matrix]" goes down the
    // statement path as an end of block.
    int length = ReadWord(in);
    if (length > 0 && !IsSpecial(word[0])) {
        *value = ParseNumber(in, word);
        return true;
    }
    *statement =
        ReadStatementFrom(in, std::string(word, static_cast<size_t>(length)), blockName, false);
    // A consumed format version statement is followed by reading the statement after it, as
    // ReadStatement does.
    if (statement->kind == NoStatement) *statement = ReadStatement(in, blockName, false);
    return false;
}
