#ifndef KQMESSAGE_KEYWORDTEXT_H
#define KQMESSAGE_KEYWORDTEXT_H

#include <cstddef>
#include <string>

// The texts of keywords and values, as every file reader and the keyword
// trees compare and read them.

namespace KQ {

// The system's case-insensitive comparison of keywords, options and names:
// the letters a to z equal A to Z, every other byte compares as itself
// (unsigned). Returns -1, 0 or +1. It lives in this namespace so that it is
// never confused with the C library's strcasecmp, which depends on the locale.
int strcasecmp(const char* a, const char* b);

// Whether word is keyword, letter case aside (strcasecmp).
inline bool Is(const std::string& word, const char* keyword) {
    return strcasecmp(word.c_str(), keyword) == 0;
}

}  // namespace KQ

// A number read from the start of a text known to hold one, as "%ld" and
// "%lf" read it (trailing characters ignored): ScanKeywordTreeInteger and
// ScanKeywordTreeReal (NumberText.h). A text that holds no number is a
// programming error.
long ScanInteger(const char* text);
double ScanReal(const char* text);

// A word of a file or of the command line as a message shows it: in double
// quotes, control characters as escapes (\n, \t, \x01), and a word longer
// than kShownWordLength characters (of UTF-8) cut after that many, followed
// by "..." and its length: "abc..." (10485760 characters). However long the
// word, the message stays one readable line of bounded length.
constexpr size_t kShownWordLength = 40;
std::string QuotedWord(const std::string& word);
// The same without the quotes, for a name a message shows as it is:
// abc... (10485760 characters).
std::string ShownWord(const std::string& word);

#endif
