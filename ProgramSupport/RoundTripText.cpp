#include "ProgramSupport/RoundTripText.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <system_error>

namespace {

constexpr int kFewestDigits = 6;  // "%g" shows six digits by default
constexpr int kMostDigits = 17;   // every double reads back from 17 digits

// Whole numbers of magnitude below 10^6 have at most six digits, so "%.6g"
// writes them in fixed notation without a point: their decimal digits.
constexpr double kWholeLimit = 1e6;

// The decimal digits of 0 .. 999: text[n] holds n with leading zeros to
// three digits, skip[n] how many of them to leave out.
struct DigitTable {
    char text[1000][5];  // three digits and room to copy three bytes from any of them
    unsigned char skip[1000];
};

constexpr DigitTable MakeDigitTable() {
    DigitTable table{};
    for (int n = 0; n < 1000; ++n) {
        table.text[n][0] = static_cast<char>('0' + n / 100);
        table.text[n][1] = static_cast<char>('0' + n / 10 % 10);
        table.text[n][2] = static_cast<char>('0' + n % 10);
        table.skip[n] = static_cast<unsigned char>(n < 10 ? 2 : n < 100 ? 1 : 0);
    }
    return table;
}

constexpr DigitTable kDigits = MakeDigitTable();

// The digits of n < 1000 without leading zeros, at at: always three bytes
// stored, so that no branch depends on the number of digits.
char* PutDigits(unsigned n, char* at) {
    const unsigned skip = kDigits.skip[n];
    std::memcpy(at, kDigits.text[n] + skip, 3);
    return at + 3 - skip;
}

}  // namespace

// std::to_chars with a precision writes what "%.*g" writes, and
// std::from_chars reads what strtod reads (both correctly rounded), without
// the C library's format parsing and locale look-ups.
char* WriteRoundTripText(double value, char* text) {
    char* const limit = text + kRoundTripTextRoom;
    if (value > -kWholeLimit && value < kWholeLimit) {
        const int whole = static_cast<int>(value);
        if (static_cast<double>(whole) == value) {
            char* at = text;
            if (std::signbit(value)) *at++ = '-';  // "-0" for minus zero, as "%g" writes it
            const unsigned magnitude = static_cast<unsigned>(whole < 0 ? -whole : whole);
            const unsigned high = magnitude / 1000;
            if (high > 0) {
                at = PutDigits(high, at);
                std::memcpy(at, kDigits.text[magnitude % 1000], 3);  // with leading zeros
                return at + 3;
            }
            return PutDigits(magnitude, at);
        }
    }
    if (!std::isfinite(value)) {
        const int length = std::snprintf(text, kRoundTripTextRoom, "%g", value);
        return text + length;
    }
    // No "%.*g" with fewer digits than the shortest text that reads back
    // (std::to_chars gives it) can read back, so the search starts there.
    char shortest[kRoundTripTextRoom];
    const std::to_chars_result end =
        std::to_chars(shortest, shortest + sizeof shortest, value, std::chars_format::scientific);
    int digits = 0;
    for (const char* c = shortest; c < end.ptr && *c != 'e'; ++c) {
        if (*c >= '0' && *c <= '9') ++digits;
    }
    for (digits = digits < kFewestDigits ? kFewestDigits : digits; digits < kMostDigits; ++digits) {
        char* const written =
            std::to_chars(text, limit, value, std::chars_format::general, digits).ptr;
        double back = 0.0;
        const std::from_chars_result read = std::from_chars(text, written, back);
        if (read.ec == std::errc() && read.ptr == written && back == value) return written;
    }
    return std::to_chars(text, limit, value, std::chars_format::general, kMostDigits).ptr;
}

std::string RoundTripText(double value) {
    char text[kRoundTripTextRoom];
    return std::string(text, WriteRoundTripText(value, text));
}
