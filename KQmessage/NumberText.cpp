#include "KQmessage/NumberText.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

bool IsCSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

bool ScanLongPrefix(const char* text, long* value) {
    const char* p = text;
    while (IsCSpace(*p)) ++p;
    const char* start = p;
    if (*p == '+' || *p == '-') ++p;
    if (*p < '0' || *p > '9') return false;
    errno = 0;
    char* end = nullptr;
    long v = std::strtol(start, &end, 10);
    if (end == start) return false;
    *value = v;  // strtol clamps to LONG_MIN / LONG_MAX on overflow
    return true;
}

bool ScanDoublePrefix(const char* text, double* value) {
    char* end = nullptr;
    double v = std::strtod(text, &end);
    if (end == text) return false;
    *value = v;
    return true;
}

namespace {

int DigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

NumberScan ScanWholeInteger(const char* text, IntegerForms forms, int* value) {
    const char* p = text;
    while (IsCSpace(*p)) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    if (*p < '0' || *p > '9') return NumberScan::kNoNumber;

    int base = 10;
    if (forms == IntegerForms::kC && p[0] == '0') {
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
    for (int digit = DigitValue(*p); digit >= 0 && digit < base; digit = DigitValue(*++p)) {
        magnitude = magnitude * base + digit;
        if (magnitude > cap) magnitude = cap;
    }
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

NumberScan ScanWholeDouble(const char* text, double* value) {
    errno = 0;
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    if (end == text) return NumberScan::kNoNumber;
    if (*end != '\0') return NumberScan::kTrailing;
    if (std::isnan(v)) return NumberScan::kNotFinite;
    if (std::isinf(v)) return errno == ERANGE ? NumberScan::kOutOfRange : NumberScan::kNotFinite;
    *value = v;
    return NumberScan::kOk;
}

std::string FormatLong(long value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%ld", value);
    return buffer;
}

std::string FormatFixed(double value, int decimals) {
    char buffer[64];
    int needed = std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    if (needed >= 0 && static_cast<size_t>(needed) < sizeof buffer) return buffer;
    // Large magnitudes ("%f" of 1e300 has over 300 digits) get a buffer of
    // their own size.
    std::vector<char> big(static_cast<size_t>(needed) + 1);
    std::snprintf(big.data(), big.size(), "%.*f", decimals, value);
    return std::string(big.data());
}
