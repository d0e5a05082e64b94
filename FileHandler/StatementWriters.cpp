// The statement writers of FileTools: bracketed statements on lines of
// their own, end tags, the format version line, and the items of a
// statement that the caller opens and closes.

#include <ostream>

#include "FileHandler/ParseTools.h"
#include "KQmessage/KAssert.h"
#include "KQmessage/NumberText.h"

// Chooses the text of each statement kind. With bracket, a statement is written as "[...]" on its
// own line. Without it, the item is followed by a space, for items inside a statement that the
// caller opens with WriteOpenBracket and closes with WriteCloseBracket.
void FileTools::WriteStatement(const Statement& statement, std::ostream& out, bool bracket) {
    switch (statement.kind) {
        case FormatVersion:
            // The format version and end tags are only written bracketed, on lines of their own,
            // and the assertion requires it.
            KASSERT(bracket);
            out << "[FormatVersion = 1.0]\n\n";
            break;
        case EndOfBlock:
            KASSERT(bracket);
            // An empty keyword writes nothing at all, so an end tag without a name emits no line.
            if (!statement.keyword.empty()) out << "[~" << statement.keyword << "]\n";
            break;
        case KeywordOnly:
            if (bracket) {
                out << '[' << statement.keyword << "]\n";
            } else {
                out << statement.keyword << ' ';
            }
            break;
        case KeyValue:
            if (bracket) {
                out << '[' << statement.keyword << " = " << statement.value << "]\n";
            } else {
                // Unbracketed, key and value are joined by "=" without spaces, as in "rows=150 ".
                out << statement.keyword << '=' << statement.value << ' ';
            }
            break;
        case Token:
            out << statement.keyword << ' ';
            break;
        // Any kind not handled above ends here, where the assertion cannot hold since the kind is
        // not Token.
        default:
            KASSERT(statement.kind == Token);
    }
}

void FileTools::WriteOpenBracket(std::ostream& out, bool bracket) {
    if (bracket) out << '[';
}

// Newline matters only with bracket. Without it, neither the bracket nor the newline is written.
void FileTools::WriteCloseBracket(std::ostream& out, bool bracket, bool newline) {
    if (!bracket) return;
    out << ']';
    if (newline) out << '\n';
}

void FileTools::WriteFormatVersion(std::ostream& out) {
    Statement statement;
    statement.kind = FormatVersion;
    WriteStatement(statement, out, true);
}

void FileTools::WriteNewLine(std::ostream& out) { out << '\n'; }

void FileTools::WriteKeyword(std::ostream& out, const char* name, bool bracket) {
    Statement statement;
    statement.kind = KeywordOnly;
    statement.keyword = name;
    WriteStatement(statement, out, bracket);
}

void FileTools::WriteEndTag(std::ostream& out, const char* name) {
    Statement statement;
    statement.kind = EndOfBlock;
    // A null name leaves the keyword empty, so WriteStatement writes nothing.
    if (name != nullptr) statement.keyword = name;
    WriteStatement(statement, out, true);
}

void FileTools::WriteString(std::ostream& out, const char* name, const char* value, bool bracket) {
    Statement statement;
    statement.kind = KeyValue;
    statement.keyword = name;
    statement.value = value;
    WriteStatement(statement, out, bracket);
}

void FileTools::WriteInteger(std::ostream& out, const char* name, long value, bool bracket) {
    WriteString(out, name, FormatLong(value).c_str(), bracket);
}

// The value is written with precision decimals through FormatFixed, so 0.5 with 3 gives "0.500".
void FileTools::WriteNumber(std::ostream& out, const char* name, double value, int precision,
                            bool bracket) {
    WriteString(out, name, FormatFixed(value, precision).c_str(), bracket);
}
