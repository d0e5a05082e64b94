/*
 * Converts text to numbers under several grammars and numbers to text for the files.
 * ScanWholeInteger serves both the parameter-file and file integer scanners, which differ only in
 * whether hexadecimal and octal forms are read. The keyword-tree and file-real scanners wrap
 * strtol and strtod. The tool scanners first strip blanks and one "+" through ToolNumber, because
 * std::from_chars takes no plus sign, and ScanToolIntegerList splits on commas and expands ranges
 * through ScanToolInteger. FormatLong and FormatFixed wrap snprintf.
 */
#include "KQmessage/NumberText.h"

#include <cctype>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// These are exactly the bytes isspace accepts in the "C" locale, tested without any call into the
// locale.
bool IsCSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Gives the value of a hexadecimal digit of either case, or -1. Callers also compare it against
// the base, so 8 and 9 end an octal run and letters end a decimal one.
int DigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The whole-text integer of the network and data set files, and with
// cForms (hexadecimal and octal besides decimal) of the parameter file.
NumberScan ScanWholeInteger(const char* text, bool cForms, int* value) {
    const char* p = text;
    while (IsCSpace(*p)) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    // At least one digit must follow the sign, so "x10" and "-" are kNoNumber, and "0x" is only
    // looked for after a leading 0.
    if (*p < '0' || *p > '9') return NumberScan::kNoNumber;

    int base = 10;
    if (cForms && p[0] == '0') {
        if (p[1] == 'x' || p[1] == 'X') {
            if (DigitValue(p[2]) < 0) return NumberScan::kTrailing;  // "0x" alone, "0xg"
            base = 16;
            p += 2;
        } else if (p[1] != '.') {
            base = 8;  // "0" itself reads the same in both bases; "0.0" is decimal
        }
    }
    // The magnitude is capped just past the int range, so it cannot overflow.
    const long long cap = static_cast<long long>(INT_MAX) + 2;
    long long magnitude = 0;
    // The loop stops at the first byte that is no digit of the base. In octal, "09" stops at the
    // 9, which is then reported as kTrailing.
    for (int digit = DigitValue(*p); digit >= 0 && digit < base; digit = DigitValue(*++p)) {
        magnitude = magnitude * base + digit;
        // Clamping to INT_MAX + 2 keeps the product far from overflow while every clamped value
        // stays out of range in both signs. For example, "-2147483649" has magnitude INT_MAX + 2,
        // which is below INT_MIN once negated.
        if (magnitude > cap) magnitude = cap;
    }
    // Only decimal numbers take a fraction, and it is checked for trailing text before its digits.
    // So "4." and "4.00" are 4, "4.5x" is kTrailing and "4.5" is kFraction.
    if (*p == '.' && base == 10) {
        const char* fraction = ++p;
        while (*p >= '0' && *p <= '9') ++p;
        if (*p != '\0') return NumberScan::kTrailing;
        for (const char* q = fraction; q < p; ++q) {
            if (*q != '0') return NumberScan::kFraction;
        }
    }
    if (*p != '\0') return NumberScan::kTrailing;
    const long long signedValue = negative ? -magnitude : magnitude;
    if (signedValue < INT_MIN || signedValue > INT_MAX) return NumberScan::kOutOfRange;
    *value = static_cast<int>(signedValue);
    return NumberScan::kOk;
}

// Only blanks and tabs are trimmed. An all-blank text becomes empty, which ScanToolInteger and
// ScanToolReal refuse.
std::string_view TrimBlanks(std::string_view text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return std::string_view();
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// What the companion programs' scanners hand to std::from_chars: the text
// without the blanks around it and without one "+" before the number. Empty
// when the "+" is followed by another sign ("+-5" is no number).
std::string_view ToolNumber(std::string_view text) {
    text = TrimBlanks(text);
    if (text.empty() || text.front() != '+') return text;
    text.remove_prefix(1);
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) return std::string_view();
    return text;
}

}  // namespace

bool ScanKeywordTreeInteger(const char* text, long* value) {
    const char* p = text;
    while (IsCSpace(*p)) ++p;
    const char* start = p;
    if (*p == '+' || *p == '-') ++p;
    // A sign must be followed directly by a digit, so "- 5" and "-x" are no number. Here start
    // still includes the sign that strtol reads.
    if (*p < '0' || *p > '9') return false;
    errno = 0;
    char* end = nullptr;
    long v = std::strtol(start, &end, 10);
    if (end == start) return false;
    *value = v;  // strtol clamps to LONG_MIN / LONG_MAX on overflow
    return true;
}

bool ScanKeywordTreeReal(const char* text, double* value) {
    char* end = nullptr;
    double v = std::strtod(text, &end);
    if (end == text) return false;
    *value = v;
    return true;
}

NumberScan ScanParameterInteger(const char* text, int* value) {
    return ScanWholeInteger(text, true, value);
}

NumberScan ScanFileInteger(const char* text, int* value) {
    return ScanWholeInteger(text, false, value);
}

NumberScan ScanFileReal(const char* text, double* value) {
    // errno is cleared so that an ERANGE seen afterwards comes from this strtod alone. That tells
    // an overflow such as "1e400" apart from a written "inf".
    errno = 0;
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    if (end == text) return NumberScan::kNoNumber;
    // Nothing, not even white space, may follow the number.
    if (*end != '\0') return NumberScan::kTrailing;
    if (std::isnan(v)) return NumberScan::kNotFinite;
    if (std::isinf(v)) return errno == ERANGE ? NumberScan::kOutOfRange : NumberScan::kNotFinite;
    *value = v;
    return NumberScan::kOk;
}

bool ScanToolInteger(std::string_view text, long long min, long long max, long long* value) {
    text = ToolNumber(text);
    if (text.empty()) return false;
    long long parsed = 0;
    const char* end = text.data() + text.size();
    // from_chars reports values beyond long long as an error, and min and max bound the rest. For
    // example, "300" with max 255 is refused.
    const std::from_chars_result result = std::from_chars(text.data(), end, parsed);
    if (result.ec != std::errc() || result.ptr != end || parsed < min || parsed > max) {
        return false;
    }
    *value = parsed;
    return true;
}

bool ScanToolReal(std::string_view text, double* value) {
    text = ToolNumber(text);
    // from_chars would take "inf" and "nan".
    if (text.empty() || !(std::isdigit(static_cast<unsigned char>(text.front())) ||
                          text.front() == '.' || text.front() == '-')) {
        return false;
    }
    double parsed = 0.0;
    const char* end = text.data() + text.size();
    const std::from_chars_result result =
        std::from_chars(text.data(), end, parsed, std::chars_format::general);
    if (result.ec != std::errc() || result.ptr != end || !std::isfinite(parsed)) return false;
    *value = parsed;
    return true;
}

bool ScanToolIntegerList(std::string_view text, long long min, long long max, bool ranges,
                         std::vector<long long>* values) {
    values->clear();
    while (true) {
        // Each item runs to the next comma or to the end. An empty item, as in "1,,2" or after a
        // trailing comma, trims to empty and fails ScanToolInteger.
        const size_t comma = text.find(',');
        const std::string_view item = TrimBlanks(text.substr(0, comma));
        // A range's dash follows its first number, which may carry a sign.
        const size_t dash = ranges ? item.find('-', 1) : std::string_view::npos;
        long long first = 0;
        long long last = 0;
        if (dash == std::string_view::npos) {
            if (!ScanToolInteger(item, min, max, &first)) return false;
            last = first;
        } else if (!ScanToolInteger(item.substr(0, dash), min, max, &first) ||
                   !ScanToolInteger(item.substr(dash + 1), min, max, &last) || last < first) {
            return false;
        }
        // Every value of a range is stored, so "3-6" appends 3, 4, 5 and 6. A single number
        // appends only itself.
        for (long long v = first; v <= last; ++v) values->push_back(v);
        if (comma == std::string_view::npos) return true;
        // The item and its comma are dropped before the next round, so the list ends only at an
        // item with no comma after it.
        text.remove_prefix(comma + 1);
    }
}

std::string FormatLong(long value) {
    char buffer[32];
    // 32 bytes hold any long written in decimal with its sign and the terminating zero.
    std::snprintf(buffer, sizeof buffer, "%ld", value);
    return buffer;
}

std::string FormatFixed(double value, int decimals) {
    char buffer[64];
    int needed = std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    // snprintf returns the length the whole text needs, not counting the zero. Only when that fits
    // is the stack buffer returned.
    if (needed >= 0 && static_cast<size_t>(needed) < sizeof buffer) return buffer;
    // Large magnitudes ("%f" of 1e300 has over 300 digits) get a buffer of
    // their own size.
    std::vector<char> big(static_cast<size_t>(needed) + 1);
    std::snprintf(big.data(), big.size(), "%.*f", decimals, value);
    return std::string(big.data());
}
