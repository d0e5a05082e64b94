/*
 * Writes and reads output class names kept as "class k = name" lines in a file's leading comment,
 * and reads a [DataColumns] section from that same comment. Names are percent-escaped when
 * written, so that they cannot open or close a comment or break a line, and they are unescaped
 * when read. LeadingCommentLines walks the blanks and nested comments at the start of a stream and
 * returns the commented lines with their line numbers. ReadClassNames and ReadCommentColumns both
 * read the stream through it.
 */
#include "Tools/Common/ClassNames.h"

#include <istream>
#include <sstream>

#include "FileHandler/DataColumnsFile.h"
#include "ProgramSupport/ProgramError.h"

#include "KQmessage/NumberText.h"
#include "Tools/Common/CommandLine.h"

namespace {

const char kHex[] = "0123456789ABCDEF";

// '%', '*', '/', control bytes and DEL are always escaped; a blank is escaped only in the first or
// last place, where trimming would lose it.
bool NeedsEscape(unsigned char c, bool atEnd) {
    return c == '%' || c == '*' || c == '/' || c < 0x20 || c == 0x7F || (atEnd && c == ' ');
}

// -1 marks a byte that is not a hex digit in either case, so the '%' before it stays literal.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// One "class k = name" line of a comment: sets *index and *name.
bool ClassLine(const std::string& line, long long* index, std::string* name) {
    std::string_view rest = Trim(line);
    const std::string_view word = "class ";
    if (rest.substr(0, word.size()) != word) return false;
    rest.remove_prefix(word.size());
    const size_t equals = rest.find('=');
    if (equals == std::string_view::npos) return false;
    // The index must read as an integer from 0 to 2^30; a line that fails any of these checks is
    // not a class line, and the caller skips it.
    if (!ScanToolInteger(rest.substr(0, equals), 0, 1 << 30, index)) return false;
    *name = UnescapeCommentText(std::string(Trim(rest.substr(equals + 1))));
    return true;
}

}  // namespace

std::string EscapeCommentText(const std::string& text) {
    std::string escaped;
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // A text of one character counts as being at both ends.
        const bool atEnd = i == 0 || i + 1 == text.size();
        if (NeedsEscape(c, atEnd)) {
            escaped += '%';
            // The byte's two upper-case hex digits follow: '/' (0x2F) becomes "%2F".
            escaped += kHex[c >> 4];
            escaped += kHex[c & 0xF];
        } else {
            escaped += static_cast<char>(c);
        }
    }
    return escaped;
}

std::string UnescapeCommentText(const std::string& text) {
    std::string plain;
    for (size_t i = 0; i < text.size(); ++i) {
        // Only a '%' followed by two hex digits is decoded, and i + 2 < size keeps both reads in
        // range; "50%" stays "50%".
        if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
            HexValue(text[i + 2]) >= 0) {
            plain += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
            i += 2;
        } else {
            plain += text[i];
        }
    }
    return plain;
}

std::string ClassNameLines(const std::vector<std::string>& names) {
    std::string lines;
    for (size_t k = 0; k < names.size(); ++k) {
        // Classes are numbered from 0 in vector order, the indexes that ReadClassNames expects.
        lines += "   class " + std::to_string(k) + " = " + EscapeCommentText(names[k]) + "\n";
    }
    return lines;
}

std::vector<CommentLine> LeadingCommentLines(std::istream& in) {
    std::vector<CommentLine> lines;
    // Walk the leading blanks and comments (comments nest) line by line.
    int depth = 0;
    int number = 1;
    // A line is kept when any of its characters lies inside a comment; blank lines between
    // comments are dropped but still counted.
    bool lineInComment = false;
    std::string line;
    int c = 0;
    while ((c = in.get()) != std::char_traits<char>::eof()) {
        if (c == '/' && in.peek() == '*') {
            in.get();
            ++depth;
            continue;
        }
        if (depth > 0 && c == '*' && in.peek() == '/') {
            in.get();
            --depth;
            continue;
        }
        // The walk ends at the first non-blank character outside a comment, and that character has
        // already been taken from the stream.
        if (depth == 0 && c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
        // Carriage returns are dropped, so CRLF files give the same lines as LF files.
        if (c == '\r') continue;
        if (c != '\n') {
            line += static_cast<char>(c);
            lineInComment = lineInComment || depth > 0;
            continue;
        }
        // A line is recorded only at its line end, with the number it began on.
        if (lineInComment) lines.push_back({number, std::move(line)});
        line.clear();
        lineInComment = false;
        ++number;
    }
    return lines;
}

std::vector<std::string> ReadClassNames(std::istream& in, int outputs) {
    // An outputs value of zero or below gives no slots, and so an empty result.
    std::vector<std::string> names(static_cast<size_t>(outputs > 0 ? outputs : 0));
    std::vector<bool> named(names.size(), false);
    bool consistent = true;
    for (const CommentLine& line : LeadingCommentLines(in)) {
        long long index = 0;
        std::string name;
        if (!ClassLine(line.text, &index, &name)) continue;
        // An index beyond the outputs, or a class named twice, makes the set inconsistent; the
        // first test also keeps named[] in range.
        if (index >= outputs || named[static_cast<size_t>(index)]) {
            consistent = false;
        } else {
            names[static_cast<size_t>(index)] = name;
            named[static_cast<size_t>(index)] = true;
        }
    }
    // Every class from 0 to outputs-1 must be named, or nothing is returned: with outputs 3 and
    // only classes 0 and 2 named, the result is empty.
    for (bool done : named) consistent = consistent && done;
    if (!consistent || names.empty()) names.clear();
    return names;
}

std::optional<TDataColumns> ReadCommentColumns(std::istream& in, const std::string& fileName) {
    const std::vector<CommentLine> lines = LeadingCommentLines(in);
    size_t first = 0;
    while (first < lines.size() && Trim(lines[first].text) != "[DataColumns]") ++first;
    if (first == lines.size()) return std::nullopt;
    std::string section;
    for (size_t i = first; i < lines.size(); ++i) {
        // Lines of the comment that the section skips are kept as blank
        // lines, so that the reader counts the file's lines.
        for (int gap = i > first ? lines[i - 1].number + 1 : lines[i].number; gap < lines[i].number;
             ++gap) {
            section += '\n';
        }
        section += lines[i].text + "\n";
        if (Trim(lines[i].text) == "[~DataColumns]") break;
    }
    std::istringstream text(section);
    FileTools tools;
    // Starting the line count at the header's line makes the reader's errors name lines of the
    // whole file.
    tools.SetLine(lines[first].number);
    try {
        const std::string name =
            tools.ExpectBlockStart(tools.ReadStatement(text, nullptr, false), text, "DATACOLUMNS");
        return ReadDataColumns(tools, text, name);
    } catch (const FileTools::Error& error) {
        // The error is reworded with the caller's file name, because the reader saw only the text
        // in memory.
        throw ProgramError(
            FileErrorLine(fileName, error.GetLine(), error.GetMessage(), error.GetCause()));
    }
}
