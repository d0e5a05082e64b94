#include "FileHandler/ShortDecimal.h"

#include <cstdint>
#include <cstring>

namespace {

// 10^0 .. 10^22, each exactly a double (5^22 < 2^53).
constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                   1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                   1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr int kLargestPower = 22;
constexpr uint64_t kWholePowersOfTen[] = {1,      10,      100,      1000,     10000,
                                          100000, 1000000, 10000000, 100000000};
// Wholes up to 2^53 convert to double exactly.
constexpr uint64_t kLargestExactWhole = uint64_t{1} << 53;
// 19 decimal digits always fit 64 bits; leading zeros count among them, so
// that a longer run of digits is left to strtod before it could overflow.
constexpr long kMostDigits = 19;
// An exponent of up to 4 digits; more go to strtod.
constexpr long kMostExponentDigits = 4;

constexpr uint64_t kEachByte = 0x0101010101010101ULL;
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "8 digits are read in little-endian order");

bool IsDigit(char c) { return static_cast<unsigned char>(c - '0') < 10u; }

// How many of the 8 bytes at p are decimal digits before the first that is
// not (0 to 8), and the value of those digits, without a branch on the
// bytes: the byte order is the little-endian one, the first byte lowest.
inline unsigned LeadingDigits(const char* p, uint64_t* value) {
    uint64_t bytes = 0;
    std::memcpy(&bytes, p, sizeof bytes);
    const uint64_t offsets = bytes ^ (kEachByte * '0');  // digits become 0 .. 9
    // The top bit of a byte is set where it is not a digit: 7 bits of the
    // offset plus 118 pass 127 exactly from 10 on, without a carry into the
    // next byte; an offset of 128 and above has the top bit already.
    const uint64_t others =
        (((offsets & (kEachByte * 0x7F)) + kEachByte * 118) | offsets) & (kEachByte * 0x80);
    const unsigned count = others == 0 ? 8 : static_cast<unsigned>(__builtin_ctzll(others)) / 8;
    if (count == 0) {
        *value = 0;
        return 0;
    }
    // The digits moved to the high end, zeros before them, then combined
    // in pairs, fours and eights.
    uint64_t digits = offsets << (8 * (8 - count));
    digits = (digits * 10 + (digits >> 8)) & 0x00FF00FF00FF00FFULL;
    digits = (digits * 100 + (digits >> 16)) & 0x0000FFFF0000FFFFULL;
    digits = (digits * 10000 + (digits >> 32)) & 0x00000000FFFFFFFFULL;
    *value = digits;
    return count;
}

// Adds the digits at p, past the first 8 that *whole already holds, to
// *whole and *count; the position after them.
const char* TakeMoreDigits(const char* p, uint64_t* whole, long* count) {
    for (;;) {
        uint64_t part = 0;
        const unsigned taken = LeadingDigits(p, &part);
        *whole = *whole * kWholePowersOfTen[taken] + part;  // wraps only past 19 digits
        *count += taken;
        p += taken;
        if (taken < 8) return p;
    }
}

// Adds the run of digits at p to *whole and *count; the position after it.
inline const char* TakeDigits(const char* p, uint64_t* whole, long* count) {
    uint64_t part = 0;
    const unsigned taken = LeadingDigits(p, &part);
    *whole = *whole * kWholePowersOfTen[taken] + part;
    *count += taken;
    p += taken;
    return taken < 8 ? p : TakeMoreDigits(p, whole, count);
}

}  // namespace

const char* ScanShortDecimal(const char* p, double* value) {
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    uint64_t whole = 0;
    long count = 0;
    p = TakeDigits(p, &whole, &count);
    int scale = 0;  // the power of ten that whole is to be multiplied by
    if (*p == '.') {
        const long before = count;
        p = TakeDigits(p + 1, &whole, &count);
        scale = static_cast<int>(before - count);
    } else if (*p == 'x' || *p == 'X') {
        return nullptr;  // hexadecimal
    }
    if (count == 0 || count > kMostDigits) return nullptr;
    if (*p == 'e' || *p == 'E') {
        const char* q = p + 1;
        const bool down = *q == '-';
        if (*q == '-' || *q == '+') ++q;
        const char* exponentDigits = q;
        int exponent = 0;
        for (; IsDigit(*q); ++q) {
            if (q - exponentDigits == kMostExponentDigits) return nullptr;
            exponent = exponent * 10 + (*q - '0');
        }
        if (q == exponentDigits) return nullptr;  // "1e": strtod reads the 1 alone
        scale += down ? -exponent : exponent;
        p = q;
    }
    if (whole > kLargestExactWhole) return nullptr;
    double v = static_cast<double>(whole);
    if (scale < 0) {
        if (scale < -kLargestPower) return nullptr;
        v /= kPowersOfTen[-scale];
    } else if (scale > 0) {
        if (scale > kLargestPower) return nullptr;
        v *= kPowersOfTen[scale];
    }
    *value = negative ? -v : v;
    return p;
}
