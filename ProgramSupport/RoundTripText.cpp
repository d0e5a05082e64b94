#include "ProgramSupport/RoundTripText.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kFewestDigits = 6;  // "%g" shows six digits by default
constexpr int kMostDigits = 17;   // every double reads back from 17 digits

}  // namespace

std::string RoundTripText(double value) {
    char text[32];
    if (!std::isfinite(value)) {
        std::snprintf(text, sizeof text, "%g", value);
        return text;
    }
    // No "%.*g" with fewer digits than the shortest text that reads back
    // (std::to_chars gives it) can read back, so the search starts there.
    char shortest[32];
    const std::to_chars_result end =
        std::to_chars(shortest, shortest + sizeof shortest, value, std::chars_format::scientific);
    int digits = 0;
    for (const char* c = shortest; c < end.ptr && *c != 'e'; ++c) {
        if (*c >= '0' && *c <= '9') ++digits;
    }
    for (digits = digits < kFewestDigits ? kFewestDigits : digits; digits < kMostDigits; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, value);
        if (std::strtod(text, nullptr) == value) return text;
    }
    std::snprintf(text, sizeof text, "%.*g", kMostDigits, value);
    return text;
}
