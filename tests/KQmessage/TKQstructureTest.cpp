/*
 * Unit tests for the KQML tree type TKQstructure and its helpers: case-insensitive comparison,
 * bounded quoting of words, capacity growth, keyword replacement and removal, value formatting,
 * deep copies, the error trees that checks and parsers throw, assertion deaths and argument
 * joining. Two local helpers turn results into one printed KQML line, so that most checks compare
 * plain strings: ErrorText runs an action and prints the tree of the TKQstructure::Error it
 * throws, and Text prints a tree directly.
 */
#include <gtest/gtest.h>

#include <string>

#include "KQmessage/KQML.h"
#include "KQmessage/KeywordText.h"

namespace {

// The error tree of a thrown TKQstructure::Error, printed in KQML text form.
template <typename F>
std::string ErrorText(F action) {
    // Only TKQstructure::Error is caught; any other exception leaves the helper and fails the test
    // through gtest.
    try {
        action();
    } catch (const TKQstructure::Error& error) {
        std::ostringstream out;
        Print(error.GetTree(), out);
        return out.str();
    }
    // Reached only when the action returns normally, so a check that should pass can be compared
    // with "no error".
    return "no error";
}

std::string Text(const TKQstructure& tree) {
    std::ostringstream out;
    Print(&tree, out);
    return out.str();
}

}  // namespace

// The test compares exact values, so the function must return -1, 0 or 1 rather than a raw
// difference; "[" (0x5B) against "{" (0x7B), neither a letter, gives -1.
TEST(StrCaseCmp, ComparesAsciiLettersWithoutCase) {
    struct Case {
        const char* a;
        const char* b;
        int expected;
    } cases[] = {
        {"abc", "ABD", -1},
        {"Params", "PARAMS", 0},
        {"b", "A", 1},
        {"", "", 0},
        {"a", "", 1},
        {"", "a", -1},
        {"[", "{", -1},
        {"_", "a", 1},  // a folds to A (0x41), below _ (0x5F)
        // bytes above 127 compare unsigned and are never folded
        {"\xe9", "\xc9", 1},
        {"\xe9", "a", 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(KQ::strcasecmp(c.a, c.b), c.expected) << c.a << " vs " << c.b;
    }
}

// However long a word, a message quotes a bounded prefix of it on one line
// and says how long it is.
TEST(QuotedWord, ShowsABoundedPrefixOnOneLineWithTheLength) {
    // Forty characters is the longest word shown whole; one more switches to a prefix plus the
    // length.
    const std::string forty(40, 'a');
    const std::string e = "\xc3\xa9";  // e acute, two bytes of UTF-8
    std::string accents;
    // 41 characters but 82 bytes: the expected text keeps 40 whole characters (80 bytes) and
    // reports 41, so the cut and the count go by characters.
    for (int i = 0; i < 41; ++i) accents += e;
    std::string accented40;
    for (int i = 0; i < 40; ++i) accented40 += e;
    struct Case {
        std::string word;
        std::string shown;
    } cases[] = {
        {"", "\"\""},
        {"Epochs", "\"Epochs\""},
        {forty, "\"" + forty + "\""},
        {forty + "b", "\"" + forty + "...\" (41 characters)"},
        {std::string(10 << 20, 'x'), "\"" + std::string(40, 'x') + "...\" (10485760 characters)"},
        // Characters, not bytes, and never half of one.
        {accents, "\"" + accented40 + "...\" (41 characters)"},
        // Control characters cannot break the line.
        {"two\nlines\tand\x01", "\"two\\nlines\\tand\\x01\""},
    };
    // The substr keeps a failure message short for the 10 MiB word.
    for (const Case& c : cases) EXPECT_EQ(QuotedWord(c.word), c.shown) << c.word.substr(0, 50);
}

TEST(KQstructure, NewTreesAndCopiesHaveTheirCapacities) {
    TKQstructure tree;
    EXPECT_STREQ(tree.GetHead(), "unknown");
    EXPECT_EQ(tree.GetCount(), 0);
    // A default tree is headed "unknown" and starts with room for 16 pairs.
    EXPECT_EQ(tree.GetCapacity(), 16);

    TKQstructure copy(tree);
    // Copying an empty tree reserves nothing; the first pair set grows it to 16.
    EXPECT_EQ(copy.GetCapacity(), 0);
    copy.SetString("k", "v");
    EXPECT_EQ(copy.GetCapacity(), 16);

    TKQstructure big("big");
    for (int i = 0; i < 17; ++i) big.SetInteger(("k" + std::to_string(i)).c_str(), i);
    // The 17th pair doubles 16 to 32, and GetKeyword still returns pairs in insertion order.
    EXPECT_EQ(big.GetCapacity(), 32);
    for (int i = 0; i < 17; ++i) EXPECT_EQ(big.GetKeyword(i), "k" + std::to_string(i));
    // A copy is sized exactly to its count.
    EXPECT_EQ(TKQstructure(big).GetCapacity(), 17);
}

TEST(KQstructure, AddValueReplacesInPlaceKeepingTheFirstSpelling) {
    TKQstructure tree("Params");
    tree.SetString("Alpha", "1");
    tree.AddValue("Rate", new TKQstructure("x"));
    tree.SetString("Omega", "2");
    // The keyword matches without case, and the pair keeps the first spelling "Rate" and its place
    // between Alpha and Omega.
    tree.AddValue("RATE", new TKQstructure("y"));  // x is destroyed (ASan sees a leak otherwise)
    EXPECT_EQ(Text(tree), "(Params :Alpha 1 :Rate y :Omega 2)");
    EXPECT_STREQ(tree.FindValue("rAtE")->GetHead(), "y");
    EXPECT_EQ(tree.FindValue("missing"), nullptr);
}

TEST(KQstructure, RemoveValueMovesTheLastPairIntoTheGap) {
    TKQstructure tree("t");
    tree.SetString("a", "1");
    tree.SetString("b", "2");
    tree.SetString("c", "3");
    // Removing a from a, b, c moves c into slot 0, hence the order c then b.
    tree.RemoveValue("A");
    EXPECT_EQ(Text(tree), "(t :c 3 :b 2)");
    tree.RemoveValue("absent");
    EXPECT_EQ(tree.GetCount(), 2);
}

TEST(KQstructure, SettersFormatTheirValues) {
    TKQstructure tree("t");
    tree.SetInteger("i", -5);
    tree.SetReal("r", 0.1);
    tree.SetBoolean("b", true);
    tree.SetBoolean("f", false);
    EXPECT_EQ(Text(tree), "(t :i -5 :r 0.100000 :b true :f false)");

    // "%f" of a huge value has over 300 digits; it is stored whole.
    tree.SetReal("huge", 1e300);
    std::string huge = tree.FindValue("huge")->GetHead();
    // Printed with %f, 1e300 has 301 integer digits plus ".000000", seven more characters.
    EXPECT_EQ(huge.size(), 301u + 7u);
    EXPECT_EQ(huge.substr(0, 5), "10000");
    EXPECT_EQ(huge.substr(huge.size() - 7), ".000000");
}

TEST(KQstructure, CopiesAndAssignmentsAreDeep) {
    TKQstructure source("s");
    source.AddValue("inner", new TKQstructure("i"));
    source.FindValue("inner")->SetString("leaf", "1");

    TKQstructure copy(source);
    copy.FindValue("inner")->SetString("leaf", "2");
    EXPECT_EQ(Text(source), "(s :inner (i :leaf 1))");
    EXPECT_EQ(Text(copy), "(s :inner (i :leaf 2))");

    TKQstructure target("t");
    target.SetString("old", "x");
    target = source;
    EXPECT_EQ(Text(target), "(s :inner (i :leaf 1))");
    // After assignment the capacity equals the source's count, 1, whatever the target held before.
    EXPECT_EQ(target.GetCapacity(), 1);
    // Self-assignment changes nothing (through a second name, so that no
    // compiler flags the statement itself).
    const TKQstructure& same = target;
    target = same;
    EXPECT_EQ(Text(target), "(s :inner (i :leaf 1))");
    // Assigning a tree one of its own values is safe.
    target = *target.FindValue("inner");
    EXPECT_EQ(Text(target), "(i :leaf 1)");
}

TEST(KQstructure, ChecksThrowTheirErrorTrees) {
    TKQstructure tree("Params");
    tree.SetString("ErrorFunction", "CrossEntropy");
    EXPECT_EQ(ErrorText([&] { tree.RequireValue("rows"); }),
              "(error :type invalid-message :expected rows)");
    // An empty value only asks that the keyword be present, giving the same error as RequireValue.
    EXPECT_EQ(ErrorText([&] { tree.RequireTag("rows", ""); }),
              "(error :type invalid-message :expected rows)");
    EXPECT_EQ(ErrorText([&] { tree.RequireTag("errorfunction", "MeanSquaredError"); }),
              "(error :type invalid-message :tag errorfunction :expected-value MeanSquaredError)");
    // Both the keyword and the value are compared without case.
    EXPECT_EQ(ErrorText([&] { tree.RequireTag("ErrorFunction", "crossentropy"); }), "no error");
    EXPECT_EQ(ErrorText([&] { tree.RequireTag("ErrorFunction", ""); }), "no error");
    EXPECT_STREQ(tree.RequireValue("ERRORFUNCTION")->GetHead(), "CrossEntropy");
}

TEST(KQstructure, ConversionsReadLeadingNumbersAndRejectOthers) {
    // Only a leading number is read and the rest ignored, so "1.5" gives 1 as an integer; text
    // with no leading number throws.
    EXPECT_EQ(ParseReal("3.5e2x"), 350.0);
    EXPECT_EQ(ParseReal("  -0.25"), -0.25);
    EXPECT_EQ(ParseLong("12abc"), 12);
    EXPECT_EQ(ParseLong("1.5"), 1);
    EXPECT_TRUE(ParseBoolean("True"));
    EXPECT_FALSE(ParseBoolean("FALSE"));
    EXPECT_EQ(ScanInteger("-7"), -7);
    EXPECT_EQ(ScanReal("2.5"), 2.5);

    EXPECT_EQ(ErrorText([] { ParseReal("abc"); }),
              "(error :type invalid-message :number-expected abc)");
    EXPECT_EQ(ErrorText([] { ParseLong("x1"); }),
              "(error :type invalid-message :integer-expected x1)");
    // Words other than true or false, in any case, give a type-error rather than an
    // invalid-message.
    EXPECT_EQ(ErrorText([] { ParseBoolean("yes"); }), "(error :type type-error :expected boolean)");
}

TEST(KQstructureDeathTest, ProgrammingErrorsAreAssertions) {
    TKQstructure tree;
    // Misuse aborts through an assertion instead of throwing an Error.
    EXPECT_DEATH(tree.AddValue("k", nullptr), "Assertion failed");
    EXPECT_DEATH(tree.GetValue("k"), "Assertion failed");
    EXPECT_DEATH(ScanReal("abc"), "Assertion failed: err == 1");
}

TEST(KQstructure, JoinArgumentsSkipsTheProgramName) {
    char program[] = "KESTRAN";
    char one[] = "a";
    char two[] = "bc";
    char* words[] = {program, one, two};
    // words[0] is skipped and each later word is followed by one space; the result is allocated
    // with new[] and freed by the caller with delete[].
    char* joined = JoinArguments(3, words);
    EXPECT_STREQ(joined, "a bc ");
    delete[] joined;
    joined = JoinArguments(1, words);
    EXPECT_STREQ(joined, "");
    delete[] joined;
}
