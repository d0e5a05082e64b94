/*
 * Runs each text through seven number scanners and compares how they differ. The keyword-tree
 * scanners read a leading number and ignore the rest, the parameter and file scanners give a
 * NumberScan reason for each refusal, and the tool scanners need the whole text to be a number,
 * with blanks allowed around it.
 */
#include "KQmessage/NumberText.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string Shown(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// Gives the value on kOk or a word naming the refusal; any other result counts as "not finite",
// which the nan case shows for ScanFileReal.
std::string Shown(NumberScan scan, double value) {
    switch (scan) {
        case NumberScan::kOk:
            return Shown(value);
        case NumberScan::kNoNumber:
            return "none";
        case NumberScan::kTrailing:
            return "trailing";
        case NumberScan::kFraction:
            return "fraction";
        case NumberScan::kOutOfRange:
            return "range";
        default:
            return "not finite";
    }
}

// What each scanner makes of one text: the value, or how it refuses it.
struct Reading {
    std::string keywordTreeInteger, keywordTreeReal, parameterInteger, fileInteger, fileReal,
        toolInteger, toolReal;
};

// Refusing boolean scanners show "none", so leftover values in l, d or i are never compared.
// ScanToolInteger gets the full long long range, so only its grammar can refuse a text.
Reading Read(const char* text) {
    Reading r;
    long l = 0;
    double d = 0.0;
    int i = 0;
    long long ll = 0;
    r.keywordTreeInteger = ScanKeywordTreeInteger(text, &l) ? std::to_string(l) : "none";
    r.keywordTreeReal = ScanKeywordTreeReal(text, &d) ? Shown(d) : "none";
    NumberScan scan = ScanParameterInteger(text, &i);
    r.parameterInteger = Shown(scan, i);
    scan = ScanFileInteger(text, &i);
    r.fileInteger = Shown(scan, i);
    scan = ScanFileReal(text, &d);
    r.fileReal = Shown(scan, d);
    r.toolInteger = ScanToolInteger(text, LLONG_MIN, LLONG_MAX, &ll) ? std::to_string(ll) : "none";
    r.toolReal = ScanToolReal(text, &d) ? Shown(d) : "none";
    return r;
}

}  // namespace

// One text through every grammar: the differences the names promise.
TEST(NumberText, EachGrammarReadsItsOwnForms) {
    // Only ScanParameterInteger reads a leading 0 as octal ("010" is 8, "09" stops at 9). The int
    // scanners accept "4.0" but report "fraction" for "2.9" and "range" for 99999999999.
    // ScanFileReal reports "range" and "not finite" where ScanKeywordTreeReal gives inf and nan.
    struct Case {
        const char* text;
        Reading expected;  // keyword tree int, real; parameter; file int, real; tool int, real
    } cases[] = {
        {"010", {"10", "10", "8", "10", "10", "10", "10"}},
        {"09", {"9", "9", "trailing", "9", "9", "9", "9"}},
        {"0x10", {"0", "16", "16", "trailing", "16", "none", "none"}},
        {"0x1p3", {"0", "8", "trailing", "trailing", "8", "none", "none"}},
        {"4.0", {"4", "4", "4", "4", "4", "none", "4"}},
        {"2.9", {"2", "2.9", "fraction", "fraction", "2.9", "none", "2.9"}},
        {"12abc", {"12", "12", "trailing", "trailing", "trailing", "none", "none"}},
        {"1e3", {"1", "1000", "trailing", "trailing", "1000", "none", "1000"}},
        {" -7 ", {"-7", "-7", "trailing", "trailing", "trailing", "-7", "-7"}},
        {"+5", {"5", "5", "5", "5", "5", "5", "5"}},
        {"+-5", {"none", "none", "none", "none", "none", "none", "none"}},
        {"99999999999",
         {"99999999999", "1e+11", "range", "range", "1e+11", "99999999999", "1e+11"}},
        {"1e400", {"1", "inf", "trailing", "trailing", "range", "none", "none"}},
        {"nan", {"none", "nan", "none", "none", "not finite", "none", "none"}},
        {"", {"none", "none", "none", "none", "none", "none", "none"}},
    };
    for (const Case& c : cases) {
        const Reading r = Read(c.text);
        const Reading& e = c.expected;
        EXPECT_EQ(r.keywordTreeInteger, e.keywordTreeInteger) << '"' << c.text << '"';
        EXPECT_EQ(r.keywordTreeReal, e.keywordTreeReal) << '"' << c.text << '"';
        EXPECT_EQ(r.parameterInteger, e.parameterInteger) << '"' << c.text << '"';
        EXPECT_EQ(r.fileInteger, e.fileInteger) << '"' << c.text << '"';
        EXPECT_EQ(r.fileReal, e.fileReal) << '"' << c.text << '"';
        EXPECT_EQ(r.toolInteger, e.toolInteger) << '"' << c.text << '"';
        EXPECT_EQ(r.toolReal, e.toolReal) << '"' << c.text << '"';
    }
}

// ScanToolReal allows blanks around the number but no suffix, infinity, nan, overflow, hex,
// doubled sign or blank after the sign; integer bounds are inclusive.
TEST(NumberText, ToolNumbersAreStrict) {
    double real = 0.0;
    for (const char* good : {"1", "-2.5", "+3e-2", " 4 ", ".5", "1E3"}) {
        EXPECT_TRUE(ScanToolReal(good, &real)) << good;
    }
    for (const char* bad :
         {"", "x", "1x", "inf", "-nan", "1e999", "0x10", "++1", "+-1", "1,5", "- 1"}) {
        EXPECT_FALSE(ScanToolReal(bad, &real)) << bad;
    }
    long long integer = 0;
    EXPECT_TRUE(ScanToolInteger("9", 0, 9, &integer));
    EXPECT_FALSE(ScanToolInteger("10", 0, 9, &integer));
    EXPECT_FALSE(ScanToolInteger("-1", 0, 9, &integer));

    std::vector<long long> list;
    // The list keeps the written order and expands each a-b range upward, so "3, 0-2,7" gives 3,
    // 0, 1, 2, 7.
    EXPECT_TRUE(ScanToolIntegerList("3, 0-2,7", 0, 9, true, &list));
    EXPECT_EQ(list, (std::vector<long long>{3, 0, 1, 2, 7}));
    // Each of these makes the whole list fail, among them empty items, a reversed range and a
    // range past the upper bound.
    for (const char* bad : {"", "1,", ",1", "3-1", "1-10", "a", "1 2", "-1"}) {
        EXPECT_FALSE(ScanToolIntegerList(bad, 0, 9, true, &list)) << bad;
    }
    // With the fourth argument false, a chained range is refused too.
    EXPECT_FALSE(ScanToolIntegerList("13-8-3", 1, 100, false, &list));
}
