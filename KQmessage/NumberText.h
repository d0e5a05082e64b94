#ifndef KQMESSAGE_NUMBERTEXT_H
#define KQMESSAGE_NUMBERTEXT_H

#include <string>

// Conversions between numbers and text in the manner of the C formats "%ld",
// "%lf", "%f" and "%.*f". They never depend on the user's locale: the program
// never calls setlocale, so the C library works in the "C" locale.

// Reads a decimal long integer from the start of text, like "%ld": leading
// white space is skipped, an optional sign is accepted and reading stops at
// the first character that cannot continue the number. Returns false when no
// number starts the text. Values beyond the range of long are clamped.
bool ScanLongPrefix(const char* text, long* value);

// Reads a double from the start of text, like "%lf": leading white space,
// sign, decimal or hexadecimal mantissa, exponent, "inf" and "nan" forms.
// Returns false when no number starts the text.
bool ScanDoublePrefix(const char* text, double* value);

// Whole-word reading: the text must be one number and nothing else. These
// are the rules of every file the program reads; the prefix forms above
// remain for the keyword trees.
enum class NumberScan {
    kOk,
    kNoNumber,    // the text does not begin with a number
    kTrailing,    // a number followed by other characters ("12abc", "1e")
    kFraction,    // an integer field holding a fraction ("2.9")
    kOutOfRange,  // beyond the range of the result type ("1e400", "99999999999")
    kNotFinite,   // "inf", "nan" and their spellings
};

// Which integer forms a text may take besides decimal digits.
enum class IntegerForms {
    kDecimal,  // [sign] digits; leading zeros are decimal ("010" is 10)
    kC,        // also 0x/0X hexadecimal and leading-0 octal ("010" is 8, "0x10" is 16)
};

// An integer: leading white space, optional sign, digits in the given forms, and for decimal
// digits an optional fraction of zeros ("4.0", "4." and "4.00" are 4; files
// written by other tools carry them). The value must fit an int.
NumberScan ScanWholeInteger(const char* text, IntegerForms forms, int* value);

// A finite double: what strtod reads (leading white space too) (decimal or hexadecimal mantissa,
// exponent) covering the whole text. Underflow to zero or a subnormal is
// accepted; overflow is kOutOfRange; infinities and NaNs are kNotFinite.
NumberScan ScanWholeDouble(const char* text, double* value);

// "%ld" of value.
std::string FormatLong(long value);

// "%.*f" of value with the given number of decimals; the text is as long as
// the value needs (no fixed buffer limits it).
std::string FormatFixed(double value, int decimals);

#endif
