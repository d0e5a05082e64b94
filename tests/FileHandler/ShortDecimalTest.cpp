// The short decimal conversion against strtod: wherever it accepts a text,
// it must stop where strtod stops and give strtod's value bit for bit.

#include "FileHandler/ShortDecimal.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

namespace {

std::string Bits(double value) {
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    char text[24];
    std::snprintf(text, sizeof text, "%016" PRIx64, bits);
    return text;
}

// Whether the conversion took the text; where it did, a failure unless
// strtod reads the same number: the same length, the same bits.
bool TakenAsStrtodReadsIt(const std::string& word) {
    const std::string text = word + std::string(kShortDecimalSlack, '\0');
    double value = -123.0;
    const char* end = ScanShortDecimal(text.c_str(), &value);
    if (end == nullptr) {
        EXPECT_EQ(value, -123.0) << text << ": declined, but changed the value";
        return false;
    }
    char* strtodEnd = nullptr;
    const double expected = std::strtod(text.c_str(), &strtodEnd);
    EXPECT_EQ(end - text.c_str(), strtodEnd - text.c_str()) << text;
    EXPECT_EQ(Bits(value), Bits(expected)) << text;
    return true;
}

}  // namespace

TEST(ShortDecimal, TakesTheCommonFormsAsStrtodReadsThem) {
    const char* const taken[] = {
        // integers, with signs and leading zeros
        "0", "-0", "+0", "1", "255", "-7", "007", "-000", "9007199254740992", "9007199254740991",
        "1000000000000000e-3",
        // decimals as data files write them
        "0.5", "-0.5", ".5", "5.", "-.25", "+.5", "0.1", "0.2", "0.3", "0.7", "1.1",
        "-0.123456789012345", "0.999999999999999", "123456.789", "3.141592653589793", "0.000001",
        "0.000123456789012345", "00000.00000",
        // exponents
        "1e5", "1E5", "1e+5", "1e-5", "1.5e-3", "-1.5E-3", "2.5e+010", "1.e5", "+.5e1", "1e22",
        "1e-22", "12e20", "123e21", "0e0", "-0e-0", "1.23456789012345e-05",
        // the largest whole converted exactly, in places
        "9.007199254740992e15", "90071992547409.92", "9007199254740992e-22",
        // the number ends before a byte that strtod does not read either
        "1y", "2abc", "1e5e", "1..2", "1.5.", "-1-", "12 34", "5,6", "7]"};
    for (const char* text : taken) {
        EXPECT_TRUE(TakenAsStrtodReadsIt(text)) << text << " declined";
    }
}

TEST(ShortDecimal, DeclinesWhatItCannotConvertExactly) {
    const char* const declined[] = {
        // no digits; hexadecimal, and an x after digits wherever it stands
        "", "-", "+", ".", "-.", "e5", ".e5", "-e1", "x", "inf", "nan", "Infinity", "0x10", "1x",
        "-0X1p3",
        // an exponent marker without digits: strtod reads the number before it
        "1e", "1e+", "1E-", "1ex",
        // more than 19 significant digits, or a whole beyond 2^53
        "12345678901234567890", "0.12345678901234567890", "9007199254740993",
        "18446744073709551615", "1.00000000000000011102230246251565404236316680908203125",
        // powers of ten beyond 10^22, five-digit exponents
        "1e23", "1e-23", "0.000000000000000001e-5", "123e23", "1e00001", "0e99999",
        // more than 19 digits with the zeros before the first significant one
        "0.0000000000000000000001", "00000000000000000001", "-0.00000000000000000000"};
    for (const char* text : declined) {
        EXPECT_FALSE(TakenAsStrtodReadsIt(text)) << text << " taken";
    }
}

TEST(ShortDecimal, RandomTextsReadAsStrtodReadsThem) {
    std::mt19937_64 random(8128);
    // Texts over the alphabet of the short forms, and plausible decimals of
    // up to 20 digits with a point and an exponent anywhere.
    const char alphabet[] = "+-.0123456789eE";
    int taken = 0;
    for (int trial = 0; trial < 200000; ++trial) {
        std::string text;
        if (trial % 2 == 0) {
            const int length = 1 + static_cast<int>(random() % 12);
            for (int i = 0; i < length; ++i) text += alphabet[random() % (sizeof alphabet - 1)];
        } else {
            if (random() % 3 == 0) text += random() % 2 ? '-' : '+';
            const int digits = 1 + static_cast<int>(random() % 20);
            const int point = static_cast<int>(random() % (digits + 2)) - 1;  // -1: none
            for (int i = 0; i < digits; ++i) {
                if (i == point) text += '.';
                text += static_cast<char>('0' + random() % 10);
            }
            if (random() % 3 == 0) {
                text += 'e';
                text += std::to_string(static_cast<int>(random() % 61) - 30);
            }
        }
        if (TakenAsStrtodReadsIt(text)) ++taken;
        if (HasFailure()) {
            ADD_FAILURE() << "first failing text: " << text;
            return;
        }
    }
    EXPECT_GT(taken, 60000);  // the comparison covered many accepted texts
}

TEST(ShortDecimal, ShortestRoundTripTextsOfRandomDoubles) {
    // What a writer of 15 or 17 significant digits makes of any double in
    // the range of data values: taken or not, never a different number.
    std::mt19937_64 random(31337);
    std::uniform_real_distribution<double> magnitude(-8.0, 8.0);
    for (int trial = 0; trial < 100000; ++trial) {
        const double v = (random() % 2 ? -1.0 : 1.0) * std::pow(10.0, magnitude(random));
        char text[40];
        std::snprintf(text, sizeof text, trial % 2 ? "%.15g" : "%.17g", v);
        TakenAsStrtodReadsIt(text);
        if (HasFailure()) return;
    }
}
