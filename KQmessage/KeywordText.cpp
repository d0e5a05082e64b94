#include "KQmessage/KeywordText.h"

#include <string>

#include "KQmessage/KAssert.h"
#include "KQmessage/NumberText.h"

namespace KQ {

int strcasecmp(const char* a, const char* b) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(a);
    const unsigned char* q = reinterpret_cast<const unsigned char*>(b);
    for (;; ++p, ++q) {
        unsigned char c = *p;
        unsigned char d = *q;
        if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 'a' + 'A');
        if (d >= 'a' && d <= 'z') d = static_cast<unsigned char>(d - 'a' + 'A');
        if (c != d) return c < d ? -1 : 1;
        if (c == 0) return 0;
    }
}

}  // namespace KQ

long ScanInteger(const char* text) {
    long value = 0;
    bool err = ScanKeywordTreeInteger(text, &value);
    KASSERT(err == 1);
    return value;
}

double ScanReal(const char* text) {
    double value = 0.0;
    bool err = ScanKeywordTreeReal(text, &value);
    KASSERT(err == 1);
    return value;
}

namespace {

// Whether byte c continues a character of UTF-8 (10xxxxxx).
bool Continues(unsigned char c) { return (c & 0xC0) == 0x80; }

// A control character as an escape, so that the message stays one line.
void AppendShown(std::string* shown, unsigned char c) {
    switch (c) {
        case '\n':
            *shown += "\\n";
            return;
        case '\r':
            *shown += "\\r";
            return;
        case '\t':
            *shown += "\\t";
            return;
        default:
            break;
    }
    if (c < 0x20 || c == 0x7F) {
        const char* digits = "0123456789ABCDEF";
        *shown += "\\x";
        *shown += digits[c >> 4];
        *shown += digits[c & 0xF];
        return;
    }
    *shown += static_cast<char>(c);
}

// The first kShownWordLength characters of word as shown; returns the
// number of characters of the whole word when it is longer, else 0.
size_t ShownPrefix(const std::string& word, std::string* shown) {
    size_t characters = 0;  // characters of UTF-8 (a stray byte counts as one)
    size_t i = 0;
    for (; i < word.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(word[i]);
        if (!Continues(c)) {
            if (characters == kShownWordLength) break;
            ++characters;
        }
        AppendShown(shown, c);
    }
    if (i == word.size()) return 0;
    for (; i < word.size(); ++i) {
        if (!Continues(static_cast<unsigned char>(word[i]))) ++characters;
    }
    return characters;
}

std::string Length(size_t characters) { return " (" + std::to_string(characters) + " characters)"; }

}  // namespace

std::string ShownWord(const std::string& word) {
    std::string shown;
    const size_t characters = ShownPrefix(word, &shown);
    return characters == 0 ? shown : shown + "..." + Length(characters);
}

std::string QuotedWord(const std::string& word) {
    std::string shown = "\"";
    const size_t characters = ShownPrefix(word, &shown);
    return characters == 0 ? shown + "\"" : shown + "...\"" + Length(characters);
}
