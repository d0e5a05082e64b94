#ifndef TOOLS_IMPORT_CSVREADER_H
#define TOOLS_IMPORT_CSVREADER_H

#include <cstddef>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

// One record of a CSV file: its fields and the line of the file on which it
// starts (a quoted field may run over several lines). An unquoted field has
// its surrounding blanks removed; a quoted one is kept exactly, with "" read
// as one quote.
//
// Layout: the fields' texts stand one after another in text; field i runs
// from ends[i - 1] (0 for the first) to ends[i]. At least kSlack bytes of
// text follow the last field, so that a conversion may read 16 bytes from
// the start of any field (what they hold past the field is undefined). A record keeps its storage
// from one Next to the next, so reading rows allocates nothing once the
// longest record has been seen.
class CsvRecord {
public:
    static constexpr size_t kSlack = 16;

    size_t Size() const { return fields; }
    std::string_view Field(size_t i) const {
        const size_t start = i == 0 ? 0 : ends[i - 1];
        return std::string_view(text.data() + start, ends[i] - start);
    }
    int line = 0;

private:
    friend class CsvReader;
    void AddField(size_t end) {
        if (ends.size() == fields) ends.push_back(0);
        ends[fields++] = end;
    }
    std::vector<char> text;  // its first `used` bytes hold the fields
    size_t used = 0;
    std::vector<size_t> ends;  // the first `fields` entries are the fields' ends
    size_t fields = 0;
};

// Reads the records of a CSV text one by one from a stream, in reads of
// kReadSize bytes (or as given): it holds one read, and more only while the first line
// runs past it (to find the delimiter) or a line end must be told from a
// lone carriage return at the end of a read.
//
// Fields are separated by one delimiter character: comma, semicolon or tab.
// Unless one is given, the first line decides: a tab outside quotes makes it
// tab, else a semicolon makes it semicolon (the files whose numbers have
// decimal commas use semicolons), else comma. A field starting with a quote
// runs to the closing quote and may hold delimiters and line ends. Line ends
// are LF or CRLF; lines that hold only blanks are skipped; a UTF-8 byte order
// mark at the start is ignored.
//
// Errors (an unclosed quote, text after a closing quote) throw ProgramError
// "file:line: what"; a stream that fails to read throws "file: cannot be
// read".
class CsvReader {
public:
    static constexpr size_t kReadSize = size_t{1} << 20;

    // in must outlive the reader; delimiter 0 lets the first line decide.
    // readSize (at least 1) is the size of a read.
    CsvReader(std::istream& in, std::string fileName, char delimiter, size_t readSize = kReadSize);

    // The next record; false at the end of the text.
    bool Next(CsvRecord* record);
    // The delimiter in use (given, or found in the first line).
    char Delimiter() const { return delimiter; }

private:
    // The byte at pos + ahead, or -1 past the end of the text; reads more
    // when the bytes in hand end before it.
    int Peek(size_t ahead) {
        if (pos + ahead < end) return static_cast<unsigned char>(buffer[pos + ahead]);
        return PeekFurther(ahead);
    }
    int PeekFurther(size_t ahead);
    // Keeps the bytes not yet consumed and appends the next read (growing
    // the buffer when it is full of them); false when nothing was added.
    bool Fill();
    char DetectDelimiter();
    bool IsBlank(int c) const { return (c == ' ' || c == '\t') && c != delimiter; }
    void SkipBlanks() {
        while (IsBlank(Peek(0))) ++pos;
    }
    bool AtLineEnd();
    void SkipLineEnd();
    // Each reads one field into record and consumes the delimiter after
    // it: true when one followed, false at the end of the line.
    bool ReadQuoted(CsvRecord* record);
    bool ReadPlain(CsvRecord* record);
    // Reads the line at pos into record when it lies whole in the bytes in
    // hand and holds none of the bytes that need the field by field reading
    // (quotes, blanks, carriage returns): most lines of numeric files. False,
    // with nothing consumed, otherwise.
    bool ReadSimpleLine(CsvRecord* record);

    std::istream& in;
    std::string fileName;
    char delimiter;
    bool special[256] = {};  // the bytes ReadSimpleLine leaves to the field by field reading
    std::vector<char> buffer;
    size_t pos = 0;  // the next byte to consume
    size_t end = 0;  // the bytes in hand are buffer[pos, end)
    bool exhausted = false;
    int line = 1;  // the line at pos
};

#endif
