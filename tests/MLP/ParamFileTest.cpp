/*
 * Tests the parameter-file reader on text in memory. ReadParameterFile either fills a TRunSettings
 * or fails with a TRunProblem holding a line and a message, and it can also collect warnings. Read
 * turns the main settings into one comparable line. Further tests cover the helpers around it:
 * CheckRequiredSettings for the entries a run needs, and CheckEvaluator against chosen sets of
 * supported instructions. EditDistance finds near-miss keywords, and ReadTrainingOptions must
 * yield the same options from a keyword tree that a parameter file gives.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "KQmessage/TKQstructure.h"
#include "MLP/NearMiss.h"
#include "MLP/ParamFile.h"
#include "NeuralNets/Library/ParameterTree.h"
#include "NeuralNets/Training/OptionNames.h"

namespace {

// The settings read from text, described in one line, or the error message.
std::string Read(const std::string& text) {
    // On failure only the problem's line and message are returned. Each feature gets a leading
    // space, so f= stays bare when there are none.
    std::istringstream in(text);
    TRunSettings s;
    TRunProblem problem;
    if (!ReadParameterFile(in, &s, &problem)) {
        return "error, line " + std::to_string(problem.line) + ": " + problem.message;
    }
    std::string features;
    for (int f : s.features) features += " " + std::to_string(f);
    return "w=" + s.weightFile + " d=" + s.destinationFile + " t=" + s.trainingFile +
           " e=" + s.errorFunctionWord + " n=" + std::to_string(s.epochs) +
           " #f=" + std::to_string(s.featureCount) + " f=" + features;
}

}  // namespace

// Empty text gives the defaults: destination trained.wgt, 0 epochs and no features. The count from
// #Features decides how many integers Features reads, so after #Features : 0 the list stays empty
// and the 1 is passed over.
TEST(ParameterFile, ReadsStatementsWithAnySeparator) {
    // Integers read like C literals: 010 is octal 8, 0x10 is 16, -0X1f is -31, and a zero fraction
    // as in 4.0 is allowed.
    struct Case {
        std::string text;
        const char* settings;
    } cases[] = {
        {"", "w= d=trained.wgt t= e= n=0 #f=0 f="},
        {"WeightFile : net.wgt\nTrainingFile = data.dat\nEpochs : 25\n",
         "w=net.wgt d=trained.wgt t=data.dat e= n=25 #f=0 f="},
        // keywords in any case, separator any character, value glued to it or not
        {"weightfile :a WEIGHTFILE :b epochs : 25 ERRORFUNCTION ~ CrossEntropy",
         "w=b d=trained.wgt t= e=CrossEntropy n=25 #f=0 f="},
        // the separator is the next non-blank character, whatever it is
        {"Epochs 25", "w= d=trained.wgt t= e= n=5 #f=0 f="},
        {"Epochs=25 Epochs : 3", "w= d=trained.wgt t= e= n=3 #f=0 f="},
        {"Epochs : 010", "w= d=trained.wgt t= e= n=8 #f=0 f="},
        {"Epochs : 0x10", "w= d=trained.wgt t= e= n=16 #f=0 f="},
        {"Epochs : -0X1f", "w= d=trained.wgt t= e= n=-31 #f=0 f="},
        {"Epochs : +7", "w= d=trained.wgt t= e= n=7 #f=0 f="},
        {"Epochs : 4.0", "w= d=trained.wgt t= e= n=4 #f=0 f="},  // a zero fraction is fine
        {"Epochs : 0", "w= d=trained.wgt t= e= n=0 #f=0 f="},
        {"#Features : 2 Features : 3 5", "w= d=trained.wgt t= e= n=0 #f=2 f= 3 5"},
        {"#Features : 2 Features :\n 0x3\n 010", "w= d=trained.wgt t= e= n=0 #f=2 f= 3 8"},
        // Features before #Features: only the separator is read, 3 and 5 are free words
        {"Features : 3 5 #Features : 2 Features : 1 0", "w= d=trained.wgt t= e= n=0 #f=2 f= 1 0"},
        {"Features : 3 5", "w= d=trained.wgt t= e= n=0 #f=0 f="},
        {"#Features : 0 Features : 1", "w= d=trained.wgt t= e= n=0 #f=0 f="},
        {"DestinationFile : out.wgt a remark in plain words Epochs : 1",
         "w= d=out.wgt t= e= n=1 #f=0 f="},
        // a word beginning with // skips the rest of its line, however long
        {"// trained with Epochs : 5\nEpochs : 3 //DestinationFile : x.wgt\nTrainingFile : t",
         "w= d=trained.wgt t=t e= n=3 #f=0 f="},
        {"//" + std::string(300, 'x') + " WeightFile : a\nWeightFile : b",
         "w=b d=trained.wgt t= e= n=0 #f=0 f="},
        // ... but a value may begin with //
        {"WeightFile : //server/net.wgt", "w=//server/net.wgt d=trained.wgt t= e= n=0 #f=0 f="},
    };
    // A repeated keyword keeps its later value: weightfile :a WEIGHTFILE :b gives w=b. In Epochs
    // 25 the 2 is the separator, which leaves 5.
    for (const auto& c : cases) EXPECT_EQ(Read(c.text), c.settings) << c.text;
}

TEST(ParameterFile, RejectsValuesItCannotUse) {
    // 256 characters, one more than the longest word accepted.
    std::string longWord(256, 'x');
    struct Case {
        std::string text;
        std::string message;
    } cases[] = {
        {"Epochs : ten", "error, line 1: Epochs expects an integer, found \"ten\""},
        {"Epochs : - 3", "error, line 1: Epochs expects an integer, found \"-\""},
        {"Epochs : 0x", "error, line 1: Epochs expects an integer, found \"0x\""},
        // An integer is the whole word.
        {"Epochs : 25abc", "error, line 1: Epochs expects an integer, found \"25abc\""},
        {"Epochs : 09", "error, line 1: Epochs expects an integer, found \"09\""},
        {"Epochs : 1e3", "error, line 1: Epochs expects an integer, found \"1e3\""},
        {"\n\nEpochs :\n 2.5",
         "error, line 4: Epochs expects an integer, found a fraction: \"2.5\""},
        {"Epochs : 010.0", "error, line 1: Epochs expects an integer, found \"010.0\""},
        {"#Features : 2 Features : 1 0x",
         "error, line 1: Features expects 2 integers, found \"0x\""},
        {"Epochs :", "error, line 1: Epochs expects an integer, found end of file"},
        {"Epochs", "error, line 1: Epochs expects a value, found end of file"},
        {"WeightFile :", "error, line 1: WeightFile expects a value, found end of file"},
        {"Epochs : 99999999999", "error, line 1: Epochs value out of range: \"99999999999\""},
        {"#Features : -2", "error, line 1: #Features must not be negative, found \"-2\""},
        {"#Features : 2 Features : 3 Epochs : 4",
         "error, line 1: Features expects 2 integers, found \"Epochs\""},
        {"#Features : 3 Features : 1 2",
         "error, line 1: Features expects 3 integers, found end of file"},
        {"#Features : 1 Features 3",
         "error, line 1: Features expects 1 integer, found end of file"},
        {"Epochs : 5\n#Features : 2\nEpochs : 5",
         "error, line 2: #Features 2 is not followed by a Features list"},
        {"#Features : 1 Features : 4 #Features : 1",
         "error, line 1: #Features 1 is not followed by a Features list"},
        {"WeightFile : " + longWord,
         "error, line 1: WeightFile value longer than 255 characters: \"" + longWord.substr(0, 40) +
             "...\" (256 characters)"},
        {longWord, "error, line 1: Word longer than 255 characters: \"" + longWord.substr(0, 40) +
                       "...\" (256 characters)"},
    };
    // A keyword with its separator but no value expects an integer. A keyword alone has not even
    // its separator and expects a value. 99999999999 lies beyond the int range, and a Features
    // list stops at Epochs without taking it.
    for (const auto& c : cases) EXPECT_EQ(Read(c.text), c.message) << c.text;
    // A word of exactly 255 characters is fine.
    EXPECT_EQ(Read("WeightFile : " + longWord.substr(1)).substr(0, 259),
              "w=" + longWord.substr(1) + " d");
}

// The checks run in the order weight file, training file, epochs, and the first failure comes back
// as a C string; nullptr means the entries a run needs are there.
TEST(ParameterFile, RequiredEntriesAreCheckedInOrder) {
    TRunSettings s;
    EXPECT_STREQ(CheckRequiredSettings(s), "No weight file specified");
    s.epochs = 5;
    EXPECT_STREQ(CheckRequiredSettings(s), "No weight file specified");
    s.weightFile = "n.wgt";
    EXPECT_STREQ(CheckRequiredSettings(s), "No training file specified");
    s.trainingFile = "d.dat";
    EXPECT_EQ(CheckRequiredSettings(s), nullptr);
    s.epochs = 0;
    EXPECT_STREQ(CheckRequiredSettings(s), "Number of epochs not specified");
    s.epochs = -3;  // negative limits pass; the trainer runs no iteration
    EXPECT_EQ(CheckRequiredSettings(s), nullptr);
}

// The compatibility mode: "Legacy" in any letter case selects the legacy
// arithmetic; anything else is rejected naming the value.
TEST(ParameterFile, CompatibilityIsLegacyOrRejected) {
    // The value is case-free and comes back spelt Legacy; an empty file leaves the default
    // arithmetic, which NameOf gives as an empty name.
    struct Case {
        const char* text;
        const char* compatibility;  // or the message
    } cases[] = {
        {"", ""},
        {"Compatibility : Legacy", "Legacy"},
        {"COMPATIBILITY = legacy", "Legacy"},
        {"Compatibility : Old", "error: Compatibility must be Legacy, found \"Old\""},
        {"Compatibility :", "error: Compatibility expects a value, found end of file"},
    };
    for (const auto& c : cases) {
        std::istringstream in(c.text);
        TRunSettings s;
        TRunProblem problem;
        const bool read = ReadParameterFile(in, &s, &problem);
        EXPECT_EQ(
            read ? NameOf(s.training.arithmetic, kArithmeticNames) : "error: " + problem.message,
            c.compatibility)
            << c.text;
    }
}

// Threads, Evaluator and WeightDecay: optional; bad values are refused with
// the line they stand on.
TEST(ParameterFile, SpeedAndPenaltySettings) {
    // threads=0 and an empty evaluator are the unset defaults; a file can only give 1 to 256
    // threads. baseline is read as Baseline, and THREADS = 0x10 gives 16.
    struct Case {
        const char* text;
        const char* settings;  // threads, evaluator, weight decay; or the message
    } cases[] = {
        {"", "threads=0 evaluator= decay=0"},
        {"Threads : 1 Evaluator : PerRow WeightDecay : 0.25",
         "threads=1 evaluator=PerRow decay=0.25"},
        {"THREADS = 0x10 evaluator : baseline weightdecay : 1e-3",
         "threads=16 evaluator=Baseline decay=0.001"},
        // 0 (and -0) is no penalty
        {"Threads : 256 WeightDecay : 3 WeightDecay : -0", "threads=256 evaluator= decay=0"},
        {"\nThreads : 0", "error, line 2: Threads must be between 1 and 256, found \"0\""},
        {"Threads : 257", "error, line 1: Threads must be between 1 and 256, found \"257\""},
        {"Threads : -1", "error, line 1: Threads must be between 1 and 256, found \"-1\""},
        {"Threads : two", "error, line 1: Threads expects an integer, found \"two\""},
        {"Threads : 1.5", "error, line 1: Threads expects an integer, found a fraction: \"1.5\""},
        {"Evaluator : SSE",
         "error, line 1: Evaluator must be PerRow, Baseline, AVX2 or AVX512, found \"SSE\""},
        {"Evaluator :", "error, line 1: Evaluator expects a value, found end of file"},
        {"WeightDecay :\n\n-0.5",
         "error, line 3: WeightDecay must not be negative, found \"-0.5\""},
        {"WeightDecay : inf", "error, line 1: WeightDecay must be a finite number, found \"inf\""},
        {"WeightDecay : nan", "error, line 1: WeightDecay must be a finite number, found \"nan\""},
        {"WeightDecay : 1e400",
         "error, line 1: WeightDecay must be a finite number, found \"1e400\""},
        {"WeightDecay : 0.1x", "error, line 1: WeightDecay expects a number, found \"0.1x\""},
        {"WeightDecay : small", "error, line 1: WeightDecay expects a number, found \"small\""},
    };
    // 1e400 overflows a double to infinity and is refused as not finite. 0.1x and small are
    // refused as no number, because the whole word must be a number.
    for (const auto& c : cases) {
        std::istringstream in(c.text);
        TRunSettings s;
        TRunProblem problem;
        std::string got;
        if (ReadParameterFile(in, &s, &problem)) {
            char decay[32];
            // %g would print a negative zero as -0, so decay=0 for WeightDecay : -0 shows a
            // positive zero is stored; 1e-3 prints as 0.001.
            std::snprintf(decay, sizeof decay, "%g", s.training.penalty.epsilon2);
            got = "threads=" + std::to_string(s.training.threads) +
                  " evaluator=" + NameOf(s.training.evaluator, kEvaluatorNames) + " decay=" + decay;
        } else {
            got = "error, line " + std::to_string(problem.line) + ": " + problem.message;
        }
        EXPECT_EQ(got, c.settings) << c.text;
    }
}

// ValidationFile, Patience and ProgressFile: optional; Patience is read like
// Epochs and must be at least 1.
TEST(ParameterFile, EarlyStoppingAndProgressSettings) {
    // Patience defaults to 20 and reads like Epochs: 010 is 8, and 0x7fffffff, 2147483647, is
    // accepted as its largest value.
    struct Case {
        const char* text;
        const char* settings;  // validation file, patience, progress file; or the message
    } cases[] = {
        {"", "validation= patience=20 progress="},
        {"ValidationFile : v.dat Patience : 5 ProgressFile : p.csv",
         "validation=v.dat patience=5 progress=p.csv"},
        {"validationfile = v.dat PATIENCE : 010", "validation=v.dat patience=8 progress="},
        {"Patience : 0x7fffffff", "validation= patience=2147483647 progress="},
        {"\nPatience : 0", "error, line 2: Patience must be between 1 and 2147483647, found \"0\""},
        {"Patience : -3", "error, line 1: Patience must be between 1 and 2147483647, found \"-3\""},
        {"Patience : 2.5", "error, line 1: Patience expects an integer, found a fraction: \"2.5\""},
        {"Patience : many", "error, line 1: Patience expects an integer, found \"many\""},
        {"ValidationFile :", "error, line 1: ValidationFile expects a value, found end of file"},
        {"ProgressFile :", "error, line 1: ProgressFile expects a value, found end of file"},
        {"StartIteration : 0",
         "error, line 1: StartIteration must be between 1 and 2147483647, found \"0\""},
        {"Epochs : 0x7fffffff\nStartIteration : 2",
         "error, line 2: StartIteration 2 with Epochs 2147483647 numbers iterations past "
         "2147483647"},
    };
    // StartIteration 2 with 2147483647 epochs would number iterations past 2147483647, the largest
    // 32-bit int, so the pair is refused on StartIteration's line.
    for (const auto& c : cases) {
        std::istringstream in(c.text);
        TRunSettings s;
        TRunProblem problem;
        std::string got;
        if (ReadParameterFile(in, &s, &problem)) {
            got = "validation=" + s.validationFile + " patience=" + std::to_string(s.patience) +
                  " progress=" + s.progressFile;
        } else {
            got = "error, line " + std::to_string(problem.line) + ": " + problem.message;
        }
        EXPECT_EQ(got, c.settings) << c.text;
    }
}

// RowWeightFile and ValidationWeightFile: optional file names, case-free
// keywords, refused with the legacy arithmetic wherever that stands.
TEST(ParameterFile, RowWeightFiles) {
    // Each file keeps the line it was named on, 0 when absent, and a repeated keyword keeps the
    // later file. A clash with Compatibility : Legacy is reported on the row-weight keyword's
    // line, whether Compatibility stands before or after it.
    struct Case {
        const char* text;
        const char* settings;  // the two files with their lines; or the message
    } cases[] = {
        {"", "rows= (0) validation= (0)"},
        {"RowWeightFile : w.txt\nValidationWeightFile : v.txt",
         "rows=w.txt (1) validation=v.txt (2)"},
        {"rowweightfile = a.txt ROWWEIGHTFILE : b.txt", "rows=b.txt (1) validation= (0)"},
        {"RowWeightFile :", "error, line 1: RowWeightFile expects a value, found end of file"},
        {"RowWeightFile : w.txt\nCompatibility : Legacy",
         "error, line 1: RowWeightFile cannot be used with Compatibility : Legacy (the original "
         "arithmetic has no row weights)"},
        {"Compatibility : Legacy\n\nValidationWeightFile : v.txt",
         "error, line 3: ValidationWeightFile cannot be used with Compatibility : Legacy (the "
         "original arithmetic has no row weights)"},
    };
    for (const auto& c : cases) {
        std::istringstream in(c.text);
        TRunSettings s;
        TRunProblem problem;
        std::string got;
        if (ReadParameterFile(in, &s, &problem)) {
            got = "rows=" + s.rowWeightFile + " (" + std::to_string(s.rowWeightFileLine) +
                  ") validation=" + s.validationWeightFile + " (" +
                  std::to_string(s.validationWeightFileLine) + ")";
        } else {
            got = "error, line " + std::to_string(problem.line) + ": " + problem.message;
        }
        EXPECT_EQ(got, c.settings) << c.text;
    }
}

// The options of a parameter file are those a keyword tree with the same
// words gives (the library's way in): both read the names of one table.
TEST(ParameterFile, TrainingOptionsAreThoseOfTheSameWordsInAKeywordTree) {
    // Each text is read from the file, and a keyword tree is built by hand from the same words.
    // weightDecay becomes a QUADPENALTY subtree under WeightPenalty.
    struct Case {
        const char* text;
        std::vector<std::pair<const char*, const char*>> entries;
        const char* weightDecay;  // the penalty tree's EPSILON2, or null
    } cases[] = {
        {"", {}, nullptr},
        {"ErrorFunction : crossentropy Compatibility : LEGACY Threads : 3 Evaluator : perrow "
         "Minimizer : lbfgs Memory : 0x11 Summation : tree WeightDecay : 0.01",
         {{"ErrorFunction", "crossentropy"},
          {"Compatibility", "LEGACY"},
          {"Threads", "3"},
          {"Evaluator", "perrow"},
          {"Minimizer", "lbfgs"},
          {"Memory", "17"},
          {"Summation", "tree"}},
         "0.01"},
        {"Minimiser : lbfgs", {{"Minimizer", "lbfgs"}}, nullptr},
        {"ErrorFunction : MeanSquaredError Evaluator : Baseline Minimizer : BFGS "
         "Summation : Sequential WeightDecay : 0",
         {{"ErrorFunction", "MeanSquaredError"},
          {"Evaluator", "Baseline"},
          {"Minimizer", "BFGS"},
          {"Summation", "Sequential"}},
         nullptr},
    };
    for (const auto& c : cases) {
        std::istringstream in(c.text);
        TRunSettings s;
        TRunProblem problem;
        ASSERT_TRUE(ReadParameterFile(in, &s, &problem)) << c.text << problem.message;
        TKQstructure params("Params");
        // The tree takes the values as written, except that Memory 0x11 appears as 17 and
        // Minimiser appears as Minimizer. WeightDecay : 0 builds no penalty subtree.
        for (const auto& entry : c.entries) params.SetString(entry.first, entry.second);
        if (c.weightDecay != nullptr) {
            auto penalty = std::make_unique<TKQstructure>("QUADPENALTY");
            penalty->SetString("EPSILON2", c.weightDecay);
            // release() empties the unique_ptr, so the subtree is no longer deleted here once
            // AddValue has its pointer.
            params.AddValue("WeightPenalty", penalty.release());
        }
        EXPECT_TRUE(s.training == ReadTrainingOptions(&params)) << c.text;
    }
}

// Words that look like misspelt keywords, and keywords glued to their
// values, are read as before and reported, with their lines.
TEST(ParameterFile, WarnsAboutNearMissesAndGluedValues) {
    struct Case {
        const char* text;
        const char* settings;  // as Read() describes them
        const char* warnings;  // "line: message" each, joined by " | "
    } cases[] = {
        {"WeightFile : n.wgt Epochs : 3 a remark in plain words, with punctuation.",
         "w=n.wgt d=trained.wgt t= e= n=3 #f=0 f=", ""},
        // a keyword with its separator glued on is a word of its own
        {"Epochs: 25", "w= d=trained.wgt t= e= n=0 #f=0 f=",
         "1: \"Epochs:\" is not a keyword and is skipped; did you mean Epochs?"},
        {"Epoch : 150\nDestinatonFile : x.wgt\n#Feature : 2", "w= d=trained.wgt t= e= n=0 #f=0 f=",
         "1: \"Epoch\" is not a keyword and is skipped; did you mean Epochs? | "
         "2: \"DestinatonFile\" is not a keyword and is skipped; did you mean DestinationFile? | "
         "3: \"#Feature\" is not a keyword and is skipped; did you mean #Features?"},
        // letter case aside, up to two edits; a swap of neighbours is one
        {"EPCOHS : 1 weightfiles : a TRAINNGFILES : b Treads : 2 Evaluater : x",
         "w= d=trained.wgt t= e= n=0 #f=0 f=",
         "1: \"EPCOHS\" is not a keyword and is skipped; did you mean Epochs? | "
         "1: \"weightfiles\" is not a keyword and is skipped; did you mean WeightFile? | "
         "1: \"TRAINNGFILES\" is not a keyword and is skipped; did you mean TrainingFile? | "
         "1: \"Treads\" is not a keyword and is skipped; did you mean Threads? | "
         "1: \"Evaluater\" is not a keyword and is skipped; did you mean Evaluator?"},
        // three edits are a different word
        {"Epo : 1 ErrorFunctions_x : y", "w= d=trained.wgt t= e= n=0 #f=0 f=", ""},
        {"ValidatonFile : v.dat Patiense : 3", "w= d=trained.wgt t= e= n=0 #f=0 f=",
         "1: \"ValidatonFile\" is not a keyword and is skipped; did you mean ValidationFile? | "
         "1: \"Patiense\" is not a keyword and is skipped; did you mean Patience?"},
        // the separator is the first character after the keyword, whatever it is
        {"Epochs 150", "w= d=trained.wgt t= e= n=50 #f=0 f=",
         "1: \"1\" after Epochs is taken as the separator, not as part of the value (write "
         "Epochs : value)"},
        {"\nWeightFile ./net.wgt", "w=/net.wgt d=trained.wgt t= e= n=0 #f=0 f=",
         "2: \".\" after WeightFile is taken as the separator, not as part of the value (write "
         "WeightFile : value)"},
        {"#Features : 1 Features 30", "w= d=trained.wgt t= e= n=0 #f=1 f= 0",
         "1: \"3\" after Features is taken as the separator, not as part of the value (write "
         "Features : value)"},
        {"Epochs = 5 TrainingFile ~d.dat", "w= d=trained.wgt t=d.dat e= n=5 #f=0 f=", ""},
        // a statement written as one word
        {"Epochs=30\n#Features:2", "w= d=trained.wgt t= e= n=0 #f=0 f=",
         "1: \"Epochs=30\" is one word and is skipped: write Epochs : 30, the keyword and its "
         "value apart | 2: \"#Features:2\" is one word and is skipped: write #Features : 2, "
         "the keyword and its value apart"},
        // settings that others make pointless, named with their lines
        {"Memory : 5\nPatience : 3 Minimizer : BFGS", "w= d=trained.wgt t= e= n=0 #f=0 f=",
         "1: Memory has no effect with Minimizer : BFGS (it is the number of pairs LBFGS "
         "keeps) | 2: Patience has no effect without a ValidationFile"},
        {"Memory : 5 Minimizer : LBFGS Patience : 3 ValidationFile : v.dat",
         "w= d=trained.wgt t= e= n=0 #f=0 f=", ""},
        {"RowWeightFile : w.txt\nValidationWeightFile : v.txt",
         "w= d=trained.wgt t= e= n=0 #f=0 f=",
         "2: ValidationWeightFile has no effect without a ValidationFile"},
    };
    // A word within two edits of a keyword, letter case aside, draws a did-you-mean warning:
    // Epochs: is one insertion away from Epochs. Epo, three edits short, passes silently. In
    // Epochs 150 the 1 becomes the separator and 50 the value.
    for (const auto& c : cases) {
        std::istringstream in(c.text);
        TRunSettings s;
        TRunProblem problem;
        std::vector<TRunProblem> warnings;
        // The fourth argument collects the warnings. The same text then goes through Read, so
        // warnings must leave the settings as they would be without them.
        ASSERT_TRUE(ReadParameterFile(in, &s, &problem, &warnings)) << c.text << problem.message;
        std::string joined;
        for (const TRunProblem& w : warnings) {
            joined += (joined.empty() ? "" : " | ") + std::to_string(w.line) + ": " + w.message;
        }
        // Memory without LBFGS, and Patience or ValidationWeightFile without a ValidationFile, are
        // warned on their own lines; RowWeightFile alone draws no warning.
        EXPECT_EQ(joined, c.warnings) << c.text;
        EXPECT_EQ(Read(c.text), c.settings) << c.text;
    }
}

namespace {

// Each predicate answers which instruction sets count as supported: only Baseline, all but AVX512,
// or all of them.
bool BaselineOnly(InstructionSet set) { return set == InstructionSet::kBaseline; }
bool NoAVX512(InstructionSet set) { return set != InstructionSet::kAVX512; }
bool Every(InstructionSet) { return true; }

}  // namespace

TEST(ParameterFile, EvaluatorMustRunOnThisProcessor) {
    // An empty string means the evaluator is usable. PerRow and Baseline pass even when only
    // Baseline is supported. A refusal lists PerRow, Baseline and each supported extension, and an
    // unknown name such as AVX gets the list of known names instead.
    struct Case {
        const char* name;
        bool (*supported)(InstructionSet);
        const char* problem;
    } cases[] = {
        {"PerRow", BaselineOnly, ""},
        {"baseline", BaselineOnly, ""},
        {"AVX512", Every, ""},
        {"avx2", NoAVX512, ""},
        {"AVX2", BaselineOnly,
         "Evaluator AVX2: this processor does not run AVX2 instructions (it runs PerRow, "
         "Baseline)"},
        {"avx512", NoAVX512,
         "Evaluator AVX512: this processor does not run AVX512 instructions (it runs PerRow, "
         "Baseline, AVX2)"},
        {"AVX", Every, "Evaluator must be PerRow, Baseline, AVX2 or AVX512, found \"AVX\""},
    };
    for (const auto& c : cases) EXPECT_EQ(CheckEvaluator(c.name, c.supported), c.problem) << c.name;
}

TEST(ParameterFile, EditDistanceCountsInsertionsDeletionsReplacementsAndSwaps) {
    // A swap of neighbours counts as one edit: Epcohs is 1 and Epcosh 2 (two swaps). ca to abc
    // costs 3, not the 2 that a swap followed by an insertion would give. Beyond the limit these
    // cases expect limit plus one: kitten to sitting is 3 with limit 5 but 2 with limit 1.
    struct Case {
        const char* a;
        const char* b;
        int limit;
        int edits;
    } cases[] = {
        {"Epochs", "EPOCHS", 2, 0},
        {"Epoch", "Epochs", 2, 1},
        {"Epcohs", "Epochs", 2, 1},
        {"Epcosh", "Epochs", 2, 2},
        {"Epxchs", "Epochs", 2, 1},
        {"", "abc", 5, 3},
        {"abc", "", 5, 3},
        {"Epo", "Epochs", 2, 3},
        {"kitten", "sitting", 5, 3},
        {"kitten", "sitting", 1, 2},
        {"ca", "abc", 5, 3},  // no character edited twice
        {"Features", "#Features", 2, 1},
        {"abcdef", "badcfe", 5, 3},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EditDistance(c.a, c.b, c.limit), c.edits) << c.a << " " << c.b;
    }
}
