#include "Tools/Import/CsvReader.h"

#include <utility>

#include "Tools/Common/CommandLine.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

CsvReader::CsvReader(std::string csvText, std::string name, char given)
    : text(std::move(csvText)), fileName(std::move(name)), delimiter(given) {
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) position = 3;
    if (delimiter == 0) delimiter = DetectDelimiter();
}

char CsvReader::DetectDelimiter() const {
    bool quoted = false;
    bool semicolon = false;
    for (size_t i = position; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') quoted = !quoted;
        if (quoted) continue;
        if (c == '\n') break;
        if (c == '\t') return '\t';
        if (c == ';') semicolon = true;
    }
    return semicolon ? ';' : ',';
}

bool CsvReader::AtLineEnd() const {
    if (position >= text.size()) return true;
    if (text[position] == '\n') return true;
    return text[position] == '\r' && (position + 1 == text.size() || text[position + 1] == '\n');
}

void CsvReader::SkipLineEnd() {
    if (position < text.size() && text[position] == '\r') ++position;
    if (position < text.size() && text[position] == '\n') {
        ++position;
        ++line;
    }
}

CsvField CsvReader::ReadQuoted() {
    const int startLine = line;
    CsvField field;
    ++position;  // the opening quote
    while (true) {
        if (position >= text.size()) {
            throw ProgramError(fileName + ":" + std::to_string(startLine) +
                               ": a quoted field is not closed");
        }
        const char c = text[position++];
        if (c == '"') {
            if (position < text.size() && text[position] == '"') {
                field.text += '"';
                ++position;
                continue;
            }
            break;
        }
        if (c == '\n') ++line;
        field.text += c;
    }
    while (position < text.size() && IsBlank(text[position]) && text[position] != delimiter) {
        ++position;
    }
    if (!AtLineEnd() && text[position] != delimiter) {
        throw ProgramError(fileName + ":" + std::to_string(line) +
                           ": text after the closing quote of a field");
    }
    return field;
}

CsvField CsvReader::ReadPlain() {
    const size_t start = position;
    while (!AtLineEnd() && text[position] != delimiter) ++position;
    CsvField field;
    field.text = std::string(Trim(std::string_view(text).substr(start, position - start)));
    return field;
}

bool CsvReader::Next(CsvRecord* record) {
    // Skip lines that hold only blanks.
    while (position < text.size()) {
        size_t probe = position;
        while (probe < text.size() && IsBlank(text[probe]) && text[probe] != delimiter) ++probe;
        const size_t saved = position;
        position = probe;
        if (!AtLineEnd()) {
            position = saved;
            break;
        }
        SkipLineEnd();
    }
    if (position >= text.size()) return false;

    record->fields.clear();
    record->line = line;
    while (true) {
        size_t probe = position;
        while (probe < text.size() && IsBlank(text[probe]) && text[probe] != delimiter) ++probe;
        if (probe < text.size() && text[probe] == '"') {
            position = probe;
            record->fields.push_back(ReadQuoted());
        } else {
            record->fields.push_back(ReadPlain());
        }
        if (AtLineEnd()) break;
        ++position;  // the delimiter
    }
    SkipLineEnd();
    return true;
}
