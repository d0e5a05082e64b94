#ifndef PROGRAMSUPPORT_ROUNDTRIPTEXT_H
#define PROGRAMSUPPORT_ROUNDTRIPTEXT_H

#include <cstddef>
#include <string>

// The text of value that reads back (strtod) as the same double, in the
// general notation of "%g" with the fewest significant digits that do so,
// but never fewer than 6 ("%.6g" to "%.17g"): 0.1 is "0.1", 100000 is
// "100000", 1e-05 is "1e-05", 0.1 + 0.2 is "0.30000000000000004".
// Infinities and NaNs are written as "%g" writes them.
std::string RoundTripText(double value);

// The room WriteRoundTripText needs: the longest text ("-1.2345678901234567e-300"
// has 24 characters) with a margin.
constexpr std::size_t kRoundTripTextRoom = 32;

// The same text written at text, which has kRoundTripTextRoom bytes; returns
// the end of the text (no zero byte is written; the bytes after it within
// the room may have changed). For writers of many numbers: nothing is
// allocated.
char* WriteRoundTripText(double value, char* text);

#endif
