#ifndef FILEHANDLER_SHORTDECIMAL_H
#define FILEHANDLER_SHORTDECIMAL_H

#include <cstddef>

// The row scanner's conversion of the numbers most data files are made of:
// short decimal integers ("0", "255", "-3") and decimals of up to 19 digits,
// leading zeros included ("0.5", "-0.123456789012345", "1.5e-3", with an
// exponent of up to 4 digits). Such a number is a whole m of at most 2^53
// times a power of ten 10^k with |k| <= 22; both are doubles exactly, so one
// division or multiplication, rounded to nearest, gives the double nearest
// to the decimal: what strtod gives in the "C" locale when the rounding
// mode is to nearest. Every other text is declined and left to strtod.

// The digits are read 8 bytes at a time: the bytes up to kShortDecimalSlack
// past the byte that ends the number must be readable (their content does
// not matter).
constexpr size_t kShortDecimalSlack = 8;

// Reads the number that text begins with: an optional sign, digits with an
// optional point (at least one digit), an optional exponent ("e" or "E",
// an optional sign, at least one digit). Returns the position after it and
// sets *value when the number has the short form above; otherwise returns
// null and leaves *value alone. The number must end at a byte that is none
// of "+-.0123456789eExX" (a zero byte, say). Whether the number is the
// whole word is for the caller to see at the position returned. Valid only
// in round-to-nearest mode.
const char* ScanShortDecimal(const char* text, double* value);

#endif
