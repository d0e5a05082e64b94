#include "KQmessage/KeywordText.h"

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

std::string QuotedWord(const std::string& word) {
    if (word.size() <= kShownWordLength) return "\"" + word + "\"";
    return "\"" + word.substr(0, kShownWordLength) + "...\"";
}
