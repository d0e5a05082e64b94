#ifndef FILEHANDLER_PARSETOOLS_H
#define FILEHANDLER_PARSETOOLS_H

#include <cstddef>
#include <cstdint>
#include <ios>
#include <iosfwd>
#include <string>

// The statement syntax shared by network files and data set files:
//
//   words separated by blanks, line ends or commas      1.5e-3  -0.25,7
//   bracketed statements                                [Rows = 10]  [Matrix Weights]
//   items of one statement read one by one              [From=0 To=2 Weight=0.5 Trainable]
//   blocks closed by an end tag naming their start      [DataSet] ... [~DataSet]
//   nestable comments                                   /* a /* b */ c */
//   an optional format version, consumed by the reader  [FormatVersion = 1.0]
//
// Keywords are compared with KQ::strcasecmp. FileTools is the reading and
// writing context of one file; it counts the lines it reads so that an error
// can say where it was found.

// The record kinds; the numbers are fixed.
enum StatementKind : int32_t {
    EndOfBlock = 0,     // end of input at top level, or the end tag of the open block
    Token = 1,          // a bare word (or a lone special character) outside brackets
    KeywordOnly = 2,    // [Keyword ...] or, in continuation mode, an item without "="
    KeyValue = 3,       // [Keyword = value ...] or, in continuation mode, Keyword=value
    NoStatement = 4,    // the reader's initial value; never returned
    FormatVersion = 5,  // the writer's code for the format version line
};

// One statement record. open is true while the closing "]" has not been read,
// so that further items of the same statement follow.
struct Statement {
    int32_t kind = NoStatement;
    std::string keyword;  // the keyword, or the token itself for Token
    std::string value;    // set for KeyValue only
    bool open = false;
};

// The end of a comment of the statement syntax, found character by
// character after its opening "/*". Comments nest: every "/*" inside a
// comment needs its own "*/". After an inner comment ends, the character
// before the next one counts as the "*" of the inner comment's opening, so
// "*/" directly after it ... "/" closes the outer comment as well.
class TCommentEnd {
public:
    // Takes the comment's next character; true when it closes the comment.
    bool Closes(int c) {
        if (previous == '*' && c == '/') {
            --depth;
            previous = '*';
        } else if (previous == '/' && c == '*') {
            ++depth;
            previous = ' ';
        } else {
            previous = c;
        }
        return depth == 0;
    }

private:
    int depth = 1;
    int previous = ' ';
};

class FileTools {
public:
    // An error found while reading or writing a network or data set file:
    // its kind, the message, the stream on which it was found (the other one
    // is null), the line of the input where it was found (0 when unknown), a
    // cause (empty when there is none): for errors of the file itself rather
    // than its text the reason reported by the system ("Permission denied",
    // "No space left on device"), for an error of the text the detail that
    // the fixed message leaves out ("the data ends after 4 of the 5 rows
    // declared"), and the name of the file. The operations that open a file
    // by its name give their errors that name; errors of a stream the caller
    // opened name no file.
    class Error {
    public:
        // What failed, set where the error is thrown, so that a caller can
        // word the kinds differently without reading the message.
        enum class Kind {
            kOpen,    // the file cannot be opened, or the file to write cannot be created
            kFormat,  // the text breaks the format or a limit of the reader; when
                      // writing, what is to be written has no form in the format
            kRead,    // the system failed while reading (an I/O error)
            kWrite,   // the system failed while writing, syncing or renaming the file
        };

        Error(Kind kind, const char* message, std::istream* input, std::ostream* output, int line,
              std::string cause = std::string(), std::string file = std::string());
        Kind GetKind() const { return kind; }
        const char* GetMessage() const { return message.c_str(); }
        std::istream* GetInputStream() const { return input; }
        std::ostream* GetOutputStream() const { return output; }
        int GetLine() const { return line; }
        const std::string& GetCause() const { return cause; }
        const std::string& GetFile() const { return file; }

        // This error as it leaves the operation that opened fileName: without
        // its streams, which close as it travels, and naming the file. A
        // cause given replaces the one it carries.
        Error Closed(const std::string& fileName,
                     const std::string& newCause = std::string()) const;

    private:
        Kind kind;
        std::string message;
        std::istream* input;
        std::ostream* output;
        int line;
        std::string cause;
        std::string file;
    };

    // The longest word the reader accepts.
    static constexpr int kWordBufferSize = 1024;

    FileTools();

    // Line counting: the number of the line the reader stands on. Readers
    // that open a file start it at 1; 0 means the position is unknown (after
    // a seek, for instance). Errors name the line on which the token they are
    // about begins.
    void SetLine(int newLine);
    int GetLine() const { return line; }

    // How many bytes at a time the data set reader takes from its source for
    // the rows of a [Data] block; 0 reads them through the statement reader
    // alone. Either way the rows read the same.
    static constexpr size_t kReadAhead = 256 * 1024;  // large reads cost little per byte
    void SetReadAhead(size_t bytes) { readAhead = bytes; }
    size_t GetReadAhead() const { return readAhead; }

    // Reading.
    std::string GetToken(std::istream& in);
    void SkipComment(std::istream& in);
    Statement ReadStatement(std::istream& in, const char* blockName, bool continuation);
    std::string ExpectBlockStart(const Statement& statement, std::istream& in, const char* keyword);
    void ExpectEndTag(const Statement& statement, std::istream& in);
    // Returns the value; with a required text, returns the empty text when
    // the value equals it.
    std::string ExpectString(const Statement& statement, std::istream& in, const char* keyword,
                             const char* required);
    int ExpectInteger(const Statement& statement, std::istream& in, const char* keyword);
    double ExpectNumber(const Statement& statement, std::istream& in, const char* keyword);
    double ExpectNumberToken(const Statement& statement, std::istream& in);
    // The next character that is not a separator, left unread: the
    // separators before it are consumed (comments are not skipped). The end
    // of input gives std::char_traits<char>::eof().
    int PeekSignificant(std::istream& in);
    // PeekSignificant, then takes the character when it is "]": true when
    // it did.
    bool TakeCloseBracket(std::istream& in);
    // The whole text must be the number: an integer as ScanFileInteger reads
    // it, a number as ScanFileReal does (KQmessage/NumberText.h). A text
    // that does not begin with a number throws "integer-expected" or
    // "number-expected"; any other rejected text is named in the message.
    int ParseInteger(std::istream& in, const char* text);
    double ParseNumber(std::istream& in, const char* text);
    // A heap copy that the caller releases with delete[].
    static char* CopyString(const char* text);

    // ReadStatement(in, blockName, false) followed by ExpectNumberToken,
    // without building a record when the next token is a plain word: the
    // reading of weight matrices and data rows.
    double ReadNumberToken(std::istream& in, const char* blockName);
    // The same without the expectation: true with *value when the next
    // token is a plain word (a number, or the word's error is thrown),
    // false with *statement holding the record read instead.
    bool ReadNumberOrStatement(std::istream& in, const char* blockName, double* value,
                               Statement* statement);

    // Throws a kFormat Error with the message, the input stream and the
    // current line.
    [[noreturn]] void Fail(std::istream& in, const char* message) const;
    [[noreturn]] void Fail(std::istream& in, const std::string& message) const;
    // The same with a cause that tells more than the message.
    [[noreturn]] void Fail(std::istream& in, const char* message, std::string cause) const;
    // The writers' form: throws Error of the kind (kFormat or kWrite) with the
    // message and the output stream.
    [[noreturn]] void FailWriting(std::ostream& out, Error::Kind kind, const char* message) const;
    // A read of fileName that failed in the system (an I/O error), as it
    // leaves the operation that opened the file: a kRead "Error reading file"
    // with the system's cause, at the line the reader stands on.
    Error ReadFailure(const std::string& fileName, const std::ios_base::failure& failure) const;

    // Writing (StatementWriters.cpp). Numbers are formatted as "%ld" and
    // "%.*f" and written whole, however long their text.
    void WriteStatement(const Statement& statement, std::ostream& out, bool bracket);
    void WriteOpenBracket(std::ostream& out, bool bracket);
    void WriteCloseBracket(std::ostream& out, bool bracket, bool newline);
    void WriteFormatVersion(std::ostream& out);
    void WriteNewLine(std::ostream& out);
    void WriteKeyword(std::ostream& out, const char* name, bool bracket);
    void WriteEndTag(std::ostream& out, const char* name);
    void WriteString(std::ostream& out, const char* name, const char* value, bool bracket);
    void WriteInteger(std::ostream& out, const char* name, long value, bool bracket);
    void WriteNumber(std::ostream& out, const char* name, double value, int precision,
                     bool bracket);

private:
    int Get(std::istream& in);
    int Peek(std::istream& in);
    // Reads the next token into word; returns its length, 0 at end of input.
    int ReadWord(std::istream& in);
    Statement ReadStatementFrom(std::istream& in, std::string token, const char* blockName,
                                bool continuation);

    char word[kWordBufferSize + 1];
    int line;       // the line the reader stands on
    int tokenLine;  // the line on which the last token began
    size_t readAhead = kReadAhead;
};

#endif
