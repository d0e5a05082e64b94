#ifndef TOOLS_IMPORT_CSVREADER_H
#define TOOLS_IMPORT_CSVREADER_H

#include <string>
#include <vector>

// One field of a CSV record. An unquoted field has its surrounding blanks
// removed; a quoted one is kept exactly, with "" read as one quote.
struct CsvField {
    std::string text;
};

// One record: its fields and the line of the file on which it starts (a
// quoted field may run over several lines).
struct CsvRecord {
    std::vector<CsvField> fields;
    int line = 0;
};

// Reads the records of a CSV text one by one.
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
// "file:line: what".
class CsvReader {
public:
    // delimiter 0 lets the first line decide.
    CsvReader(std::string text, std::string fileName, char delimiter);

    // The next record; false at the end of the text.
    bool Next(CsvRecord* record);

private:
    char DetectDelimiter() const;
    bool AtLineEnd() const;
    void SkipLineEnd();
    CsvField ReadQuoted();
    CsvField ReadPlain();

    std::string text;
    std::string fileName;
    char delimiter;
    size_t position = 0;
    int line = 1;  // the line at position
};

#endif
