#ifndef TOOLS_COMMON_CSVCELLS_H
#define TOOLS_COMMON_CSVCELLS_H

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

// The cells of the CSV files the companion programs read and write.

// Eight decimal digits in memory order (the first the most significant),
// as fast_float and simdjson test and convert them: whether every byte is a
// digit (a carry or borrow between bytes comes only from a byte that is
// not), and their value.
inline bool EightDigits(uint64_t chunk) {
    return (((chunk + 0x4646464646464646) | (chunk - 0x3030303030303030)) & 0x8080808080808080) ==
           0;
}

inline uint64_t ValueOfEightDigits(uint64_t chunk) {
    const uint64_t mask = 0x000000FF000000FF;
    const uint64_t mul1 = 0x000F424000000064;  // 100 + (1000000 << 32)
    const uint64_t mul2 = 0x0000271000000001;  // 1 + (10000 << 32)
    chunk -= 0x3030303030303030;
    chunk = (chunk * 10) + (chunk >> 8);
    return (((chunk & mask) * mul1) + (((chunk >> 16) & mask) * mul2)) >> 32;
}

// Whole numbers of up to 15 digits: exactly the double ScanToolReal reads
// from them ("-0" is minus zero), without its general conversion. Other
// texts are left to it. 16 bytes from the start of text can be read. Up to
// eight digits are taken at once, so that cells of varying length cost no
// mispredicted branches.
inline bool ScanWholeCell(std::string_view text, double* value) {
    constexpr size_t kExactDigits = 15;  // every integer below 10^15 is a double exactly
    const bool negative = !text.empty() && text.front() == '-';
    const size_t first = negative ? 1 : 0;
    const size_t digits = text.size() - first;
    if (digits == 0 || digits > kExactDigits) return false;
    uint64_t whole = 0;
    if (digits <= 8) {
        // The digits moved to the end of eight bytes, '0' before them.
        uint64_t chunk = 0;
        std::memcpy(&chunk, text.data() + first, sizeof chunk);
        const unsigned shift = static_cast<unsigned>(8 * (8 - digits));
        chunk = shift == 0 ? chunk : (chunk << shift) | (0x3030303030303030ULL >> (64 - shift));
        if (!EightDigits(chunk)) return false;
        whole = ValueOfEightDigits(chunk);
    } else {
        for (size_t i = first; i < text.size(); ++i) {
            const unsigned digit = static_cast<unsigned char>(text[i]) - '0';
            if (digit > 9) return false;
            whole = whole * 10 + digit;
        }
    }
    const double magnitude = static_cast<double>(whole);
    *value = negative ? -magnitude : magnitude;
    return true;
}

// Whether a cell is a missing value: empty, "NA", "NaN" or "?".
bool IsMissingCell(std::string_view text);

// The number of a cell as ScanToolReal reads it (KQmessage/NumberText.h);
// with decimalComma a comma is the decimal mark ("1,5" is 1.5; a cell that
// holds a point is no number then). Whole numbers of up to 15 digits, as
// most cells of numeric files are, are read without the general
// conversion: 16 bytes from the start of text must be readable (a field of
// a CsvRecord is).
bool ScanOtherCell(std::string_view text, bool decimalComma, double* value);
inline bool ScanCell(std::string_view text, bool decimalComma, double* value) {
    return ScanWholeCell(text, value) || ScanOtherCell(text, decimalComma, value);
}

// A CSV field: quoted (with quotes doubled) when it holds a comma, a
// semicolon, a tab, a quote, a line end or blanks at either end.
std::string CsvQuote(const std::string& text);

// A name as a report's column shows it: at most kShownName bytes, so that
// the columns stay aligned; a longer one is cut and its length said
// ("abc... (10485760 bytes)"). Messages quote words with QuotedWord and
// ShownWord (KQmessage/KeywordText.h) instead.
constexpr size_t kShownName = 40;
std::string ShownName(const std::string& name);

#endif
