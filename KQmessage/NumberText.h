#ifndef KQMESSAGE_NUMBERTEXT_H
#define KQMESSAGE_NUMBERTEXT_H

#include <string>
#include <string_view>
#include <vector>

// Every reading of a number from text, one scanner per grammar, each named
// after the texts it reads, and the formatting of numbers into the files.
// None depends on the user's locale: the programs never call setlocale, so
// the C library works in the "C" locale.
//
//   texts                                scanner                 "010"  "0x10"  "4.0"  "12abc"
//   keyword tree values                  ScanKeywordTreeInteger  10     0       4      12
//     (TKQstructure: ParseLong,          ScanKeywordTreeReal     10     16      4      12
//      ParseReal, ScanInteger, ScanReal)
//   parameter file integers              ScanParameterInteger    8      16      4      refused
//   network and data set files           ScanFileInteger         10     refused 4      refused
//     (FileTools::ParseInteger,          ScanFileReal            10     16      4      refused
//      FileTools::ParseNumber), and the
//      parameter file's reals
//   the companion programs' options,     ScanToolInteger         10     refused refused refused
//     CSV cells and progress lines       ScanToolReal            10     refused 4      refused
//
// The data set reader converts the numbers of data rows itself
// (FileHandler/RowScanner.cpp), for speed: it accepts exactly the words that
// ScanFileReal accepts, with the same values, and leaves every other word to
// FileTools::ParseNumber.

// The outcome of a whole-text scan.
enum class NumberScan {
    kOk,
    kNoNumber,    // the text does not begin with a number
    kTrailing,    // a number followed by other characters ("12abc", "1e")
    kFraction,    // an integer field holding a fraction ("2.9")
    kOutOfRange,  // beyond the range of the result type ("1e400", "99999999999")
    kNotFinite,   // "inf", "nan" and their spellings
};

// Keyword tree values, as "%ld" reads them: leading white space, an optional
// sign, decimal digits; reading stops at the first character that cannot
// continue the number, and the rest of the text is ignored ("12abc" is 12,
// "1.5" is 1). False when no number starts the text. Values beyond the range
// of long are clamped.
bool ScanKeywordTreeInteger(const char* text, long* value);

// Keyword tree values, as "%lf" reads them: what strtod reads from the start
// of the text (leading white space, sign, decimal or hexadecimal mantissa,
// exponent, "inf" and "nan"); the rest of the text is ignored ("3.5e2x" is
// 350). False when no number starts the text.
bool ScanKeywordTreeReal(const char* text, double* value);

// Parameter file integers, in the manner of "%i" filling the whole text:
// leading white space, an optional sign, then 0x or 0X and hexadecimal
// digits ("0x10" is 16), a leading 0 and octal digits ("010" is 8, "09" is
// kTrailing), or decimal digits, which may carry a fraction of zeros ("4.0",
// "4." and "4.00" are 4; "4.5" is kFraction). The value must fit an int.
NumberScan ScanParameterInteger(const char* text, int* value);

// Network and data set file integers (counts, layer numbers, indexes):
// leading white space, an optional sign and decimal digits, leading zeros
// included ("010" is 10), optionally with a fraction of zeros ("4.0", as
// other tools write them), covering the whole text. The value must fit an
// int.
NumberScan ScanFileInteger(const char* text, int* value);

// Network and data set file reals (weights, gains, data and label values)
// and the parameter file's reals: what strtod reads (leading white space,
// sign, decimal or hexadecimal mantissa, exponent: "1.5", "-2e-3", "0x1p3")
// covering the whole text. Underflow to zero or a subnormal is accepted;
// overflow is kOutOfRange; infinities and NaNs are kNotFinite.
NumberScan ScanFileReal(const char* text, double* value);

// The companion programs' integers: blanks and tabs around the number
// aside, an optional sign ("+" or "-") and decimal digits, nothing else
// ("010" is 10; "0x10", "4.0" and "1e3" are refused), within [min, max].
bool ScanToolInteger(std::string_view text, long long min, long long max, long long* value);

// The companion programs' reals: blanks and tabs around the number aside, an
// optional sign ("+" or "-") and a decimal number in plain or exponent
// notation ("1.5", "-.5", "2e-3"); no hexadecimal, no "inf" or "nan"; the
// value must be finite.
bool ScanToolReal(std::string_view text, double* value);

// A comma-separated list of ScanToolInteger numbers in [min, max]; with
// ranges, "a-b" stands for a, a+1, ..., b. Empty items and descending ranges
// are refused: returns false.
bool ScanToolIntegerList(std::string_view text, long long min, long long max, bool ranges,
                         std::vector<long long>* values);

// "%ld" of value.
std::string FormatLong(long value);

// "%.*f" of value with the given number of decimals; the text is as long as
// the value needs (no fixed buffer limits it).
std::string FormatFixed(double value, int decimals);

#endif
