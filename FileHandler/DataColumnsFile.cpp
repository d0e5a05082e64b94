/*
 * Turns a TDataColumns into the statement syntax and back. WriteDataColumns writes one statement
 * per input column, one for the classes when there are any, and one per target. Each text is made
 * a single word by EscapeWord and cut by WriteText into More= pieces, and each number is written
 * as the shortest decimal that reads back exactly. ReadDataColumns hands the stream to a
 * SectionReader, which dispatches each keyword-only statement to the reader of its kind; that
 * reader walks the statement's key=value items through NextItem, and TextItem joins More= pieces
 * onto the text last begun. Every problem goes to tools.Fail, and the finished columns must pass
 * their own Check.
 */
#include "FileHandler/DataColumnsFile.h"

#include <cstdio>
#include <cstdlib>
#include <ostream>

#include "KQmessage/KeywordText.h"

using KQ::Is;

namespace {

const char kHex[] = "0123456789ABCDEF";

// The word characters of the statement syntax, but "%", the escape.
bool PlainByte(unsigned char c) {
    // Below 33 covers the blank and control bytes, and above 126 covers byte 127 and every byte
    // from 128; these, the listed specials and the escape itself are all written as %XX.
    if (c < 33 || c > 126) return false;
    for (char special : std::string_view(",[]/*=<>%")) {
        if (c == static_cast<unsigned char>(special)) return false;
    }
    return true;
}

// Both cases are accepted, though EscapeWord writes upper case; -1 marks any other character,
// which UnescapeWord rejects.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The shortest "%.Ng" text (N from 15 up) that reads back as value.
std::string NumberText(double value) {
    char text[40];
    // Tries 15, then 16 digits and keeps the first that reads back unchanged: 0.1 at 15 digits is
    // "0.1". The 17-digit text, written without a check, is the fallback, since 17 significant
    // digits always round-trip a double.
    for (int digits = 15; digits < 17; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, value);
        if (std::strtod(text, nullptr) == value) return text;
    }
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

// Writes keyword=word for text, in pieces of at most kWordPiece characters
// (never splitting an escape), the further ones after More=.
void WriteText(std::ostream& out, const char* keyword, const std::string& text) {
    const std::string word = EscapeWord(text);
    size_t start = 0;
    do {
        size_t length = std::min(kWordPiece, word.size() - start);
        // An escape is three characters: end the piece before one it would cut.
        for (size_t back = 1; back <= 2 && back <= length; ++back) {
            // Only a piece followed by more text is shortened. With a piece of 500, a % at its
            // last character cuts it to 499 and a % at its second-to-last cuts it to 498, so the
            // escape starts the next piece whole.
            if (start + length < word.size() && word[start + length - back] == '%') {
                length -= back;
                break;
            }
        }
        out << (start == 0 ? keyword : "More") << '=' << word.substr(start, length) << ' ';
        start += length;
    } while (start < word.size());
}

void WriteNumberItem(std::ostream& out, const char* keyword, double value) {
    out << keyword << '=' << NumberText(value) << ' ';
}

// Reads the items of one statement of the section.
class SectionReader {
public:
    // The reader keeps references only, so tools, the input and the name must outlive it;
    // ReadDataColumns uses it within one expression.
    SectionReader(FileTools& fileTools, std::istream& input, const std::string& name)
        : tools(fileTools), in(input), blockName(name) {}

    TDataColumns Read() {
        Statement record = Next();
        while (record.kind == KeywordOnly) {
            if (Is(record.keyword, "INPUT")) {
                ReadInput(record);
            } else if (Is(record.keyword, "CLASSES")) {
                ReadClasses(record);
            } else if (Is(record.keyword, "TARGET")) {
                ReadTarget(record);
            } else {
                tools.Fail(in, "Unknown statement in the data columns");
            }
            record = Next();
        }
        // The first statement that is not keyword-only must be the section's end tag.
        tools.ExpectEndTag(record, in);
        const std::string problem = columns.Check();
        if (!problem.empty()) tools.Fail(in, problem);
        return std::move(columns);
    }

private:
    Statement Next() { return tools.ReadStatement(in, blockName.c_str(), false); }

    // The items of an open statement one by one: false after the last.
    bool NextItem(const Statement& start, Statement* item) {
        // While item is still of kind NoStatement, the start statement's open flag decides;
        // afterwards the last item's flag does, so the items stop after the one that closes the
        // statement.
        if (!(item->kind == NoStatement ? start.open : item->open)) return false;
        *item = tools.ReadStatement(in, blockName.c_str(), true);
        if (item->kind != KeyValue) tools.Fail(in, "Keyword=value expected in the data columns");
        return true;
    }

    std::string Text(const std::string& word) {
        std::string text;
        if (!UnescapeWord(word, &text)) tools.Fail(in, "Malformed escape in the data columns");
        return text;
    }

    double Number(const std::string& word) { return tools.ParseNumber(in, word.c_str()); }

    // Name=, Level= and More= items into *name and *levels; false for
    // another keyword, left to the caller.
    bool TextItem(const Statement& item, std::string* name, bool* named,
                  std::vector<std::string>* levels, std::string** last) {
        if (Is(item.keyword, "NAME")) {
            if (*named) tools.Fail(in, "Name given twice");
            *named = true;
            *name = Text(item.value);
            *last = name;
        } else if (Is(item.keyword, "LEVEL") && levels != nullptr) {
            levels->push_back(Text(item.value));
            *last = &levels->back();
        } else if (Is(item.keyword, "MORE")) {
            if (*last == nullptr) tools.Fail(in, "More= continues no text");
            **last += Text(item.value);
        } else {
            return false;
        }
        return true;
    }

    void ReadInput(const Statement& start) {
        TInputColumn column;
        bool named = false;
        std::string* last = nullptr;
        Statement item;
        while (NextItem(start, &item)) {
            if (TextItem(item, &column.name, &named, &column.levels, &last)) continue;
            if (!Is(item.keyword, "FILL")) tools.Fail(in, "Unknown item of an input column");
            // Fill ends any text, so a More= after it fails as continuing nothing.
            column.fill.push_back(Number(item.value));
            last = nullptr;
        }
        if (!named) tools.Fail(in, "Input column without a name");
        columns.inputs.push_back(std::move(column));
    }

    void ReadClasses(const Statement& start) {
        // Classes are filled in place, so a second Classes statement is caught by their not being
        // empty.
        if (!columns.classes.empty()) tools.Fail(in, "Classes given twice");
        bool named = false;
        std::string* last = nullptr;
        Statement item;
        while (NextItem(start, &item)) {
            if (!TextItem(item, &columns.classColumn, &named, &columns.classes, &last)) {
                tools.Fail(in, "Unknown item of the classes");
            }
        }
        if (!named) tools.Fail(in, "Classes without the name of their column");
        if (columns.classes.empty()) tools.Fail(in, "Classes without a class");
    }

    void ReadTarget(const Statement& start) {
        std::string name;
        bool named = false;
        std::string* last = nullptr;
        int scaling = 0;  // Mean= and Scale= items given
        double mean = 0.0;
        double scale = 0.0;
        Statement item;
        while (NextItem(start, &item)) {
            if (TextItem(item, &name, &named, nullptr, &last)) continue;
            last = nullptr;
            if (Is(item.keyword, "MEAN")) {
                mean = Number(item.value);
                scaling |= 1;
            } else if (Is(item.keyword, "SCALE")) {
                scale = Number(item.value);
                scaling |= 2;
            } else {
                tools.Fail(in, "Unknown item of a target");
            }
        }
        if (!named) tools.Fail(in, "Target without a name");
        // Bit 1 marks Mean= and bit 2 marks Scale=: 1 or 2 alone fail, 3 stores both, and a target
        // with neither stores only its name.
        if (scaling == 1 || scaling == 2) tools.Fail(in, "A target's scaling needs Mean and Scale");
        columns.targets.push_back(name);
        if (scaling == 3) {
            columns.targetMean.push_back(mean);
            columns.targetScale.push_back(scale);
        }
    }

    FileTools& tools;
    std::istream& in;
    const std::string& blockName;
    TDataColumns columns;
};

}  // namespace

std::string EscapeWord(std::string_view text) {
    // The empty text becomes a lone %, a word no other text produces, since every other % is
    // followed by two digits; "a b" becomes "a%20b".
    if (text.empty()) return "%";
    std::string word;
    word.reserve(text.size());
    for (char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (PlainByte(byte)) {
            word += c;
        } else {
            word += '%';
            word += kHex[byte >> 4];
            word += kHex[byte & 0xF];
        }
    }
    return word;
}

bool UnescapeWord(std::string_view word, std::string* text) {
    text->clear();
    if (word == "%") return true;
    for (size_t i = 0; i < word.size(); ++i) {
        if (word[i] != '%') {
            *text += word[i];
            continue;
        }
        // An escape needs two characters after the %: a trailing "%4" fails, and "%41" gives
        // 4*16+1 = 65.
        if (i + 2 >= word.size()) return false;
        const int high = HexValue(word[i + 1]);
        const int low = HexValue(word[i + 2]);
        if (high < 0 || low < 0) return false;
        *text += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return true;
}

void WriteDataColumns(FileTools& tools, std::ostream& out, const TDataColumns& columns) {
    tools.WriteKeyword(out, "DataColumns", true);
    for (const TInputColumn& column : columns.inputs) {
        out << "[Input ";
        WriteText(out, "Name", column.name);
        for (const std::string& level : column.levels) WriteText(out, "Level", level);
        for (double value : column.fill) WriteNumberItem(out, "Fill", value);
        out << "]\n";
    }
    if (columns.HasClasses()) {
        out << "[Classes ";
        WriteText(out, "Name", columns.classColumn);
        for (const std::string& label : columns.classes) WriteText(out, "Level", label);
        out << "]\n";
    }
    for (size_t k = 0; k < columns.targets.size(); ++k) {
        out << "[Target ";
        WriteText(out, "Name", columns.targets[k]);
        // Mean and Scale are written only for targets whose index has a scale stored.
        if (k < columns.targetScale.size()) {
            WriteNumberItem(out, "Mean", columns.targetMean[k]);
            WriteNumberItem(out, "Scale", columns.targetScale[k]);
        }
        out << "]\n";
    }
    tools.WriteEndTag(out, "DataColumns");
}

TDataColumns ReadDataColumns(FileTools& tools, std::istream& in, const std::string& blockName) {
    return SectionReader(tools, in, blockName).Read();
}
