// Row weights through the real program (RowWeightFile, ValidationWeightFile):
// every weight 1 is the run without weights, byte for byte, on every path; a
// weight of 0 is a row left out; weighted runs give one result on every
// evaluator and thread count; bad weight files are refused in one line.

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "DriverFolder.h"
#include "NeuralNets/Kernels/InstructionSet.h"

namespace {

// One weight per line, every digit.
std::string WeightText(const std::vector<double>& weights) {
    std::string text;
    char number[40];
    for (double w : weights) {
        std::snprintf(number, sizeof number, "%.17g\n", w);
        text += number;
    }
    return text;
}

std::vector<double> Weights(int rows, const std::function<double(int)>& weightOf) {
    std::vector<double> weights;
    for (int r = 0; r < rows; ++r) weights.push_back(weightOf(r));
    return weights;
}

// The iris rows of iris.dat with the rows (numbered from 0) that keep
// gives true, as a data set file of their own.
std::string IrisRows(const std::string& iris, const std::function<bool(int)>& keep) {
    const size_t begin = iris.find("[Data]") + 6;
    const size_t end = iris.find("[~Data]");
    std::string rows;
    int kept = 0;
    int row = 0;
    size_t at = iris.find('\n', begin) + 1;
    while (at < end) {
        const size_t next = iris.find('\n', at) + 1;
        const std::string line = iris.substr(at, next - at);
        if (line.find_first_of("0123456789") != std::string::npos) {
            if (keep(row)) {
                rows += line;
                ++kept;
            }
            ++row;
        }
        at = next;
    }
    return "[DataSet] [Rows = " + std::to_string(kept) +
           "] [Inputs = 4] [ExpectedOutputs = 3] [Data]\n" + rows + "[~Data] [~DataSet]\n";
}

// Standard error without the seconds of its stop line.
std::string WithoutSeconds(const std::string& err) {
    return std::regex_replace(err, std::regex(" after [0-9.e+-]+ s\n"), "\n");
}

// A progress file without its seconds column.
std::string WithoutSecondsColumn(const std::string& progress) {
    return std::regex_replace(progress, std::regex(",[^,\n]*\n"), "\n");
}

// Every evaluator this processor runs.
std::vector<std::string> Evaluators() {
    std::vector<std::string> names = {"PerRow", "Baseline"};
    if (IsSupported(InstructionSet::kAVX2)) names.push_back("AVX2");
    if (IsSupported(InstructionSet::kAVX512)) names.push_back("AVX512");
    return names;
}

}  // namespace

class DriverRowWeights : public DriverFolder {
protected:
    void SetUp() override {
        DriverFolder::SetUp();
        Copy("examples/iris/iris.wgt");
        Copy("examples/iris/iris.dat");
        Copy("tests/crosscheck/skip.wgt");
        iris = File("iris.dat");
        // 750 rows, three blocks of the tree order: the iris rows five times.
        std::string rows;
        const std::string one = IrisRows(iris, [](int) { return true; });
        const std::string body = one.substr(one.find("[Data]") + 7);
        for (int copy = 0; copy < 5; ++copy) rows += body.substr(0, body.find("[~Data]"));
        WriteTextFile(dir + "/big.dat",
                      "[DataSet] [Rows = 750] [Inputs = 4] [ExpectedOutputs = 3]"
                      " [Data]\n" +
                          rows + "[~Data] [~DataSet]\n");
        WriteTextFile(dir + "/ones.txt", WeightText(Weights(150, [](int) { return 1.0; })));
        WriteTextFile(dir + "/ones-big.txt", WeightText(Weights(750, [](int) { return 1.0; })));
    }

    // The run of settings (without DestinationFile) writing to destination.
    ProgramRun RunTo(const std::string& settings, const std::string& destination) {
        return Run(settings + "\nDestinationFile : " + destination + "\n");
    }

    std::string iris;
};

// Both error functions, both minimisers, both orders of summation, every
// evaluator, one to three threads, early stopping: the weight file of ones
// changes no byte of standard output, of the network written, of the
// progress file and (but for the seconds) of standard error.
TEST_F(DriverRowWeights, EveryWeightOneIsTheRunWithoutWeights) {
    struct Case {
        std::string settings;
        std::string ones;
    };
    std::vector<Case> cases;
    const std::vector<std::string> evaluators = Evaluators();
    int k = 0;
    for (const char* data : {"iris.dat", "big.dat"}) {
        const bool big = std::string(data) == "big.dat";
        for (const char* network : {"iris.wgt", "skip.wgt"}) {
            for (const char* error : {"CrossEntropy", "MeanSquaredError"}) {
                for (const char* minimizer : {"BFGS", "LBFGS"}) {
                    // The paths taken in turn, so that each shows up with each.
                    const std::string& evaluator = evaluators[k % evaluators.size()];
                    const int threads = 1 + k % 3;
                    ++k;
                    cases.push_back(
                        {std::string("WeightFile : ") + network + " TrainingFile : " + data +
                             " ErrorFunction : " + error + " Epochs : 25 Minimizer : " + minimizer +
                             " Evaluator : " + evaluator + " Threads : " + std::to_string(threads) +
                             (big ? " Summation : Tree" : ""),
                         big ? "ones-big.txt" : "ones.txt"});
                }
            }
        }
    }
    // Early stopping with weighted validation rows.
    WriteTextFile(dir + "/val.dat", IrisRows(iris, [](int r) { return r % 3 == 0; }));
    WriteTextFile(dir + "/ones-val.txt", WeightText(Weights(50, [](int) { return 1.0; })));
    cases.push_back(
        {"WeightFile : iris.wgt TrainingFile : iris.dat ErrorFunction : CrossEntropy "
         "Epochs : 40 ValidationFile : val.dat Patience : 3 ProgressFile : p.csv "
         "Threads : 2",
         "ones.txt\nValidationWeightFile : ones-val.txt"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings);
        const ProgramRun plain = RunTo(c.settings, "plain.wgt");
        ASSERT_EQ(plain.status, 0) << plain.err;
        const std::string plainProgress = Exists("p.csv") ? File("p.csv") : "";
        const ProgramRun weighted = RunTo(c.settings + "\nRowWeightFile : " + c.ones, "ones.wgt");
        ASSERT_EQ(weighted.status, 0) << weighted.err;
        EXPECT_EQ(plain.out, weighted.out);
        EXPECT_EQ(WithoutRemark(File("plain.wgt")), WithoutRemark(File("ones.wgt")));
        EXPECT_EQ(WithoutSeconds(plain.err), WithoutSeconds(weighted.err));
        if (!plainProgress.empty()) {
            EXPECT_EQ(WithoutSecondsColumn(plainProgress), WithoutSecondsColumn(File("p.csv")));
        }
    }
}

// With the order of row sums, a row of weight 0 adds exact zeros to every
// sum and a row of weight 1 its own terms, and W counts the rows of weight
// 1: a run with weights 0 and 1 is the run on the rows of weight 1, for
// both error functions, in training and in early stopping.
TEST_F(DriverRowWeights, AWeightOfZeroLeavesTheRowOut) {
    auto kept = [](int r) { return r % 4 != 1 && r != 7; };
    WriteTextFile(dir + "/kept.dat", IrisRows(iris, kept));
    WriteTextFile(dir + "/zeros.txt",
                  WeightText(Weights(150, [&](int r) { return kept(r) ? 1.0 : 0.0; })));
    WriteTextFile(dir + "/val.dat", IrisRows(iris, [](int r) { return r % 2 == 0; }));
    WriteTextFile(dir + "/val-kept.dat", IrisRows(iris, [](int r) { return r % 4 == 0; }));
    WriteTextFile(dir + "/val-zeros.txt",
                  WeightText(Weights(75, [](int r) { return r % 2 == 0 ? 1.0 : 0.0; })));
    for (const char* error : {"CrossEntropy", "MeanSquaredError"}) {
        for (const char* network : {"iris.wgt", "skip.wgt"}) {
            SCOPED_TRACE(std::string(network) + ", " + error);
            const std::string common = std::string("WeightFile : ") + network +
                                       " ErrorFunction : " + error + " Epochs : 30 Threads : 2" +
                                       " ProgressFile : p.csv Patience : 5";
            const ProgramRun subset =
                RunTo(common + " TrainingFile : kept.dat ValidationFile : val-kept.dat", "a.wgt");
            ASSERT_EQ(subset.status, 0) << subset.err;
            const std::string subsetProgress = File("p.csv");
            const ProgramRun weighted =
                RunTo(common +
                          " TrainingFile : iris.dat RowWeightFile : zeros.txt"
                          " ValidationFile : val.dat ValidationWeightFile : val-zeros.txt",
                      "b.wgt");
            ASSERT_EQ(weighted.status, 0) << weighted.err;
            EXPECT_EQ(subset.out, weighted.out);
            EXPECT_EQ(WithoutRemark(File("a.wgt")), WithoutRemark(File("b.wgt")));
            EXPECT_EQ(WithoutSeconds(subset.err), WithoutSeconds(weighted.err));
            EXPECT_EQ(WithoutSecondsColumn(subsetProgress), WithoutSecondsColumn(File("p.csv")));
        }
    }
}

// Weights of many sizes: every evaluator and thread count prints and writes
// the same, in both orders of summation; the weights make a difference.
TEST_F(DriverRowWeights, WeightedRunsAreTheSameOnEveryPath) {
    WriteTextFile(dir + "/w.txt", WeightText(Weights(150, [](int r) {
                      return r % 9 == 4 ? 0.0 : 0.125 + (r * 37 % 23) * 0.3;
                  })));
    WriteTextFile(dir + "/w-big.txt", WeightText(Weights(750, [](int r) {
                      return r % 9 == 4 ? 0.0 : 0.125 + (r * 37 % 23) * 0.3;
                  })));
    for (const char* error : {"CrossEntropy", "MeanSquaredError"}) {
        for (const char* data : {"iris.dat", "big.dat"}) {
            const bool big = std::string(data) == "big.dat";
            const std::string common =
                std::string("WeightFile : skip.wgt TrainingFile : ") + data +
                " ErrorFunction : " + error + " Epochs : 20 Minimizer : LBFGS" +
                (big ? " Summation : Tree RowWeightFile : w-big.txt" : " RowWeightFile : w.txt");
            SCOPED_TRACE(common);
            const ProgramRun reference = RunTo(common + " Evaluator : PerRow Threads : 1", "r.wgt");
            ASSERT_EQ(reference.status, 0) << reference.err;
            for (const std::string& evaluator : Evaluators()) {
                for (int threads : {1, 3}) {
                    SCOPED_TRACE(evaluator + ", " + std::to_string(threads) + " threads");
                    const ProgramRun run = RunTo(common + " Evaluator : " + evaluator +
                                                     " Threads : " + std::to_string(threads),
                                                 "o.wgt");
                    EXPECT_EQ(reference.out, run.out);
                    EXPECT_EQ(File("r.wgt"), File("o.wgt"));
                }
            }
            const std::string unweighted = std::string("WeightFile : skip.wgt TrainingFile : ") +
                                           data + " ErrorFunction : " + error +
                                           " Epochs : 20 Minimizer : LBFGS" +
                                           (big ? " Summation : Tree" : "");
            EXPECT_NE(reference.out, RunTo(unweighted, "u.wgt").out);
        }
    }
}

// A bad weight file stops the run before training, in one line on standard
// error naming the file, the line and the row; nothing on standard output.
TEST_F(DriverRowWeights, BadWeightFilesAreRefusedInOneLine) {
    std::string ones149, negative, text, more;
    for (int r = 0; r < 149; ++r) ones149 += "1\n";
    const struct {
        std::string weights;
        std::string extra;  // further settings
        std::string message;
    } cases[] = {
        {ones149, "",
         "Row weight file w.txt, line 150: the file ends after 149 weights, but training file "
         "iris.dat has 150 rows\n"},
        {ones149 + "1 1\n", "",
         "Row weight file w.txt, line 150: row 151: a weight beyond the 150 rows of training "
         "file iris.dat: \"1\"\n"},
        {"/* weights */ 1 2\n-0.5\n" + ones149, "",
         "Row weight file w.txt, line 2: row 3: the weight \"-0.5\" is negative; a weight must "
         "be 0 or more\n"},
        {"1\ninf\n" + ones149, "",
         "Row weight file w.txt, line 2: row 2: the weight \"inf\" is not a finite number\n"},
        {"1\n1e999\n" + ones149, "",
         "Row weight file w.txt, line 2: row 2: the weight \"1e999\" is not a finite number\n"},
        {"1\n\n0.5x\n" + ones149, "",
         "Row weight file w.txt, line 3: row 2: \"0.5x\" is not a number\n"},
        {"1,2\n" + ones149, "", "Row weight file w.txt, line 1: row 1: \"1,2\" is not a number\n"},
        {ones149 + "1 /* open /* nested */ */ /* never closed\n", "",
         "Row weight file w.txt, line 150: the comment that begins here is not closed\n"},
        {WeightText(Weights(150, [](int) { return 0.0; })), "",
         "Row weight file w.txt: every weight is 0: at least one row must weigh more than 0\n"},
        {WeightText(Weights(150, [](int) { return 1e307; })), "",
         "Row weight file w.txt: the weights add up to more than the largest number "
         "(1.7976931348623157e+308)\n"},
        {WeightText(Weights(150, [](int) { return 1.0; })), "Compatibility : Legacy",
         "Parameter file run.par, line 1: RowWeightFile cannot be used with Compatibility : "
         "Legacy (the original arithmetic has no row weights)\n"},
        {WeightText(Weights(150, [](int) { return 1.0; })),
         "ValidationFile : iris.dat ValidationWeightFile : v.txt",
         "Validation weight file v.txt, line 1: the file ends after 0 weights, but validation "
         "file iris.dat has 150 rows\n"},
    };
    WriteTextFile(dir + "/v.txt", "");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        WriteTextFile(dir + "/w.txt", c.weights);
        const ProgramRun run =
            Run("WeightFile : iris.wgt TrainingFile : iris.dat ErrorFunction : CrossEntropy "
                "Epochs : 5 RowWeightFile : w.txt\n" +
                c.extra + "\n");
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, c.message);
        EXPECT_FALSE(Exists("trained.wgt"));
    }
    // A weight file that cannot be read says why.
    const ProgramRun missing =
        Run("WeightFile : iris.wgt TrainingFile : iris.dat ErrorFunction : CrossEntropy "
            "Epochs : 5 RowWeightFile : none.txt\n");
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "Cannot open row weight file none.txt: No such file or directory\n");
}
