/*
 * Runs the training program on parameter files and checks its exit status, standard output,
 * standard error and the files it leaves behind. The DriverSettings fixture adds the iris example
 * and a network with skip connections to the folder its base prepares. SumOfSquares reads a
 * written network back so a test can measure its weights. Each test builds parameter text, runs it
 * through Run or RunProgram and compares the outputs; SplitStopLine separates the stop-reason line
 * from what standard error carries before and after it. Cases that need AVX2 or AVX512 ask the
 * processor first, so the same expectations hold on any machine.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "DriverFolder.h"
#include "FileHandler/Filer.h"
#include "FileHandler/NetworkFile.h"
#include "NeuralNets/Kernels/InstructionSet.h"
#include "NeuralNets/TBasicNetwork.h"

// What the program says besides its result (help, version, why it stopped,
// warnings) and the settings that shape a run: weight decay, threads, the
// evaluator, and the check of cross-entropy targets.
class DriverSettings : public DriverFolder {
protected:
    // The base SetUp goes first. The three copies are the network and data files that the tests
    // below name besides xor.wgt and xor.dat.
    void SetUp() override {
        DriverFolder::SetUp();
        Copy("examples/iris/iris.wgt");
        Copy("examples/iris/iris.dat");
        Copy("tests/crosscheck/skip.wgt");
    }
    // The sum of the squared trainable weights of a network file.
    double SumOfSquares(const std::string& name) {
        FileTools tools;
        // The unique_ptr owns the network that ReadNetwork returns and deletes it when the method
        // ends. The path joins the test folder and the file name.
        std::unique_ptr<TBasicNetwork> network(
            ReadNetwork(tools, (dir + "/" + name).c_str(), nullptr));
        // The buffer is sized from GetNumWeights so it holds every weight GetWeights writes; for a
        // network without weights the sum stays 0.
        std::vector<double> weights(static_cast<size_t>(network->GetNumWeights(0)));
        network->GetWeights(weights.data(), 0);
        double sum = 0.0;
        for (double w : weights) sum += w * w;
        return sum;
    }
};

// --help and --version, each given alone, exit with 0, write nothing to standard error and print
// to standard output.
TEST_F(DriverSettings, HelpAndVersion) {
    ProgramRun help = RunProgram({"--help"}, dir);
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    // The first 30 characters are the usage line: 29 visible characters plus its line break.
    EXPECT_EQ(help.out.substr(0, 30), "Usage: KESTRAN parameter.file\n");
    // Each keyword the parameter file accepts, the SIGTERM note and the example must appear
    // somewhere in the help text; a failing check names the missing keyword.
    for (const char* keyword : {"WeightFile",
                                "TrainingFile",
                                "Epochs",
                                "ErrorFunction",
                                "DestinationFile",
                                "#Features",
                                "Features",
                                "WeightDecay",
                                "Threads",
                                "Evaluator",
                                "Compatibility",
                                "Minimizer",
                                "Memory",
                                "Checkpoint",
                                "ValidationFile",
                                "Patience",
                                "ProgressFile",
                                "RowWeightFile",
                                "ValidationWeightFile",
                                "SIGTERM",
                                "Example"}) {
        EXPECT_NE(help.out.find(keyword), std::string::npos) << keyword;
    }

    ProgramRun version = RunProgram({"--version"}, dir);
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.err, "");
    // The whole output must be the program name, three dot-separated decimal numbers and one
    // newline, nothing more.
    EXPECT_TRUE(std::regex_match(version.out, std::regex("KESTRAN [0-9]+\\.[0-9]+\\.[0-9]+\n")))
        << version.out;

    // With another argument they are no options: the usage line as before.
    ProgramRun both = RunProgram({"--help", "--version"}, dir);
    // Two arguments are a wrong argument count, so neither option is honoured: status 1, nothing
    // on standard output, the bare usage line on standard error.
    EXPECT_EQ(both.status, 1);
    EXPECT_EQ(both.out, "");
    EXPECT_EQ(both.err, "Usage: KESTRAN parameter.file\n");
}

// After the result line, one line on standard error says why training
// stopped and how long it took; standard output is unchanged. An iteration
// limit below 1 trains nothing and writes the network as read, and says so
// first.
TEST_F(DriverSettings, TheStopReasonFollowsTheResult) {
    // before defaults to empty; only the run with Epochs -1 expects a note ahead of the stop line,
    // and its result line -1 9 gives the iteration count as written.
    struct Case {
        std::string parameters;
        std::string resultLine;
        std::string reason;
        std::string before = "";
    } cases[] = {
        {"WeightFile : xor.wgt TrainingFile : xor.dat ErrorFunction : MeanSquaredError "
         "Epochs : 500",
         "102 3.39183e-14\n", "converged"},
        {"WeightFile : xor.wgt TrainingFile : xor.dat ErrorFunction : MeanSquaredError "
         "Epochs : 3",
         "3 0.49976\n", "iteration limit reached"},
        {"WeightFile : xor.wgt TrainingFile : xor.dat ErrorFunction : MeanSquaredError "
         "Epochs : -1",
         "-1 9\n", "iteration limit reached",
         "Epochs -1 is below 1: nothing trained; the network is written as read\n"},
        {"WeightFile : iris.wgt TrainingFile : iris.dat ErrorFunction : CrossEntropy "
         "Epochs : 200",
         "106 7.93086e-11\n", "no lower error found along the search direction"},
    };
    // The result line is matched as the tail of standard output, so lines printed before it do not
    // matter. ASSERT_GE ends the case before substr could be given a start past the end of the
    // string.
    for (const Case& c : cases) {
        ProgramRun run = Run(c.parameters);
        EXPECT_EQ(run.status, 0) << c.parameters;
        ASSERT_GE(run.out.size(), c.resultLine.size());
        EXPECT_EQ(run.out.substr(run.out.size() - c.resultLine.size()), c.resultLine);
        StopReport report = SplitStopLine(run.err);
        EXPECT_EQ(report.reason, c.reason) << run.err;
        // before and after, joined, must equal the expected note. Standard error may therefore
        // hold nothing but the stop line and, for Epochs -1, the note ahead of it.
        EXPECT_EQ(report.before + report.after, c.before) << run.err;
    }
}

// A word that resembles a keyword is reported with its line and skipped as
// before; the run goes on.
TEST_F(DriverSettings, NearMissesAreWarnedAboutAndTheRunGoesOn) {
    ProgramRun run =
        Run("WeightFile : xor.wgt TrainingFile : xor.dat\n"
            "ErrorFunction : MeanSquaredError Epoch : 30\n"
            "Epochs : 3 DestinatonFile : elsewhere.wgt\n");
    EXPECT_EQ(run.status, 0);
    // The last ten characters are 3 0.49976 and its newline, the same result as the three-epoch
    // run above.
    EXPECT_EQ(run.out.substr(run.out.size() - 10), "3 0.49976\n");
    StopReport report = SplitStopLine(run.err);
    // Warnings come in line order, all ahead of the stop line.
    EXPECT_EQ(report.before,
              "Parameter file run.par, line 2: warning: \"Epoch\" is not a keyword and is "
              "skipped; did you mean Epochs?\n"
              "Parameter file run.par, line 3: warning: \"DestinatonFile\" is not a keyword and "
              "is skipped; did you mean DestinationFile?\n");
    EXPECT_EQ(report.reason, "iteration limit reached");
    EXPECT_TRUE(Exists("trained.wgt"));
    EXPECT_FALSE(Exists("elsewhere.wgt"));

    // The warning explains the failure that follows it.
    run = Run("WeightFile : xor.wgt TrainingFile : xor.dat Epoch : 30");
    // Without Epochs the run fails the required-settings check; the warning that explains the
    // failure is written first.
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err,
              "Parameter file run.par, line 1: warning: \"Epoch\" is not a keyword and is "
              "skipped; did you mean Epochs?\n"
              "Number of epochs not specified\n");
}

// Cross-entropy reads targets as probabilities: one outside [0, 1] is
// refused before training, naming its row and column.
TEST_F(DriverSettings, CrossEntropyTargetsMustLieBetweenZeroAndOne) {
    // The header declares 4 rows, 2 inputs and 1 expected output, so the third number of each row
    // is its target.
    auto data = [](const std::string& rows) {
        return "[DataSet] [Rows = 4] [Inputs = 2] [ExpectedOutputs = 1] [Data]\n" + rows +
               "[~Data] [~DataSet]\n";
    };
    // above.dat has 1.1 in row 3. below.dat has -1e-300 in row 1, so even a value just under zero
    // is refused.
    WriteTextFile(dir + "/above.dat", data("0 0 0\n0 1 1\n1 0 1.1\n1 1 0\n"));
    WriteTextFile(dir + "/below.dat", data("0 0 -1e-300\n0 1 1\n1 0 1\n1 1 0\n"));
    // edges.dat holds 0, 1, 0.5 and -0: the bounds themselves and a negative zero must pass.
    WriteTextFile(dir + "/edges.dat", data("0 0 0\n0 1 1\n1 0 0.5\n1 1 -0\n"));
    // Each row of three.dat has 4 inputs and 3 targets; row 2 ends with 2, so the message reads
    // output column 3 of 3.
    WriteTextFile(dir + "/three.dat",
                  "[DataSet] [Rows = 2] [Inputs = 4] [ExpectedOutputs = 3] [Data]\n"
                  "5 3 1 0  0 0 1\n6 3 4 1  0 1 2\n[~Data] [~DataSet]\n");
    const std::string problem = "cross-entropy needs targets between 0 and 1, but ";
    // below.dat runs with crossentropy in lower case, so the check applies whatever the letter
    // case. above.dat under MeanSquaredError trains, because only cross-entropy checks the range.
    struct Case {
        std::string data;
        std::string errorFunction;
        std::string err;  // "" for a run that trains
    } cases[] = {
        {"above.dat", "CrossEntropy",
         "Data file above.dat: " + problem + "row 3 of 4 has 1.1 in output column 1 of 1\n"},
        {"below.dat", "crossentropy",
         "Data file below.dat: " + problem + "row 1 of 4 has -1e-300 in output column 1 of 1\n"},
        {"three.dat", "CrossEntropy",
         "Data file three.dat: " + problem + "row 2 of 2 has 2 in output column 3 of 3\n"},
        {"edges.dat", "CrossEntropy", ""},
        {"above.dat", "MeanSquaredError", ""},
    };
    for (const Case& c : cases) {
        const std::string network = c.data == "three.dat" ? "iris.wgt" : "xor.wgt";
        ProgramRun run = Run("WeightFile : " + network +
                             " Epochs : 2 DestinationFile : out.wgt "
                             "TrainingFile : " +
                             c.data + " ErrorFunction : " + c.errorFunction);
        // A refused run exits with 1, prints nothing on standard output and writes no out.wgt; a
        // run that trains writes out.wgt.
        EXPECT_EQ(run.status, c.err.empty() ? 0 : 1) << c.data;
        if (!c.err.empty()) {
            EXPECT_EQ(run.out, "") << c.data;
            EXPECT_EQ(run.err, c.err) << c.data;
        }
        EXPECT_EQ(Exists("out.wgt"), c.err.empty()) << c.data;
        // Removing out.wgt after each case keeps one case's file from satisfying the next case's
        // Exists check.
        std::filesystem::remove(dir + "/out.wgt");
    }
}

// WeightDecay : L adds L times the sum of the squared trainable weights to
// the error: the trained weights come out smaller. 0 is the same as none.
TEST_F(DriverSettings, WeightDecayShrinksTheTrainedWeights) {
    // For each error function skip.wgt is trained three times with the same settings, differing
    // only in destination and decay.
    const std::string base = "WeightFile : skip.wgt TrainingFile : iris.dat Epochs : 200 ";
    for (const char* function : {"CrossEntropy", "MeanSquaredError"}) {
        const std::string parameters = base + "ErrorFunction : " + function;
        ProgramRun plain = Run(parameters + " DestinationFile : plain.wgt");
        ProgramRun zero = Run(parameters + " DestinationFile : zero.wgt WeightDecay : 0");
        ProgramRun decayed = Run(parameters + " DestinationFile : decay.wgt WeightDecay : 0.01");
        ASSERT_EQ(plain.status, 0) << plain.err;
        ASSERT_EQ(zero.status, 0) << zero.err;
        ASSERT_EQ(decayed.status, 0) << decayed.err;
        // WeightDecay : 0 must change nothing: the same standard output and a byte-identical
        // network.
        EXPECT_EQ(zero.out, plain.out) << function;
        EXPECT_EQ(File("zero.wgt"), File("plain.wgt")) << function;
        EXPECT_NE(decayed.out, plain.out) << function;
        // With decay 0.01 the squared weights must sum to less than half those of the plain run; a
        // small decrease would fail this check.
        EXPECT_LT(SumOfSquares("decay.wgt"), 0.5 * SumOfSquares("plain.wgt")) << function;
    }
}

// Bad values of the optional settings end the run before anything is read,
// with the parameter file and line.
TEST_F(DriverSettings, BadSettingsAreRefusedWithTheirLine) {
    struct Case {
        std::string setting;
        std::string message;
    } cases[] = {
        {"Threads : 0", "Threads must be between 1 and 256, found \"0\""},
        {"Threads : 300", "Threads must be between 1 and 256, found \"300\""},
        {"Evaluator : fast", "Evaluator must be PerRow, Baseline, AVX2 or AVX512, found \"fast\""},
        {"WeightDecay : -0.1", "WeightDecay must not be negative, found \"-0.1\""},
        {"WeightDecay : nan", "WeightDecay must be a finite number, found \"nan\""},
        {"Minimizer : Newton", "Minimizer must be BFGS or LBFGS, found \"Newton\""},
        {"Memory : 0", "Memory must be between 1 and 1000, found \"0\""},
        {"Memory : 1001", "Memory must be between 1 and 1000, found \"1001\""},
        {"Memory : ten", "Memory expects an integer, found \"ten\""},
        {"Checkpoint : 0", "Checkpoint must be between 1 and 2147483647, found \"0\""},
        {"Checkpoint : -5", "Checkpoint must be between 1 and 2147483647, found \"-5\""},
    };
    // The fixed cases are copied into a vector so cases that depend on this processor can be
    // appended.
    std::vector<Case> all(std::begin(cases), std::end(cases));
    // An instruction set this processor lacks, if any.
    const struct {
        InstructionSet set;
        const char* name;
    } sets[] = {{InstructionSet::kAVX2, "AVX2"}, {InstructionSet::kAVX512, "AVX512"}};
    // Only an instruction set the processor lacks adds a case. The expected message stops after
    // Baseline because the list may go on, for example with AVX2 on a processor that lacks only
    // AVX512.
    for (const auto& s : sets) {
        if (IsSupported(s.set)) continue;
        all.push_back({std::string("Evaluator : ") + s.name,
                       std::string("Evaluator ") + s.name + ": this processor does not run " +
                           s.name + " instructions (it runs PerRow, Baseline"});
    }
    for (const Case& c : all) {
        // The network and data files are named missing.wgt and missing.dat. The setting's own
        // message is expected, which shows the settings are checked before those files are opened.
        ProgramRun run =
            Run("WeightFile : missing.wgt TrainingFile : missing.dat Epochs : 3\n"
                "ErrorFunction : CrossEntropy DestinationFile : out.wgt\n" +
                c.setting);
        EXPECT_EQ(run.status, 1) << c.setting;
        EXPECT_EQ(run.out, "") << c.setting;
        const std::string expected = "Parameter file run.par, line 3: " + c.message;
        // Only the prefix is compared, so the unsupported-evaluator cases can match. The next two
        // checks demand exactly one line, ending in a newline.
        EXPECT_EQ(run.err.substr(0, expected.size()), expected) << c.setting;
        EXPECT_EQ(run.err.back(), '\n');
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
        EXPECT_FALSE(Exists("out.wgt"));
    }
}

// Neither the evaluator nor the number of threads changes a digit: whole
// training runs (progress, result, trained network) are byte-identical. The
// network has skip connections, both block kinds, absent and frozen
// weights.
TEST_F(DriverSettings, EvaluatorsAndThreadsGiveIdenticalRuns) {
    // PerRow and Baseline run on any processor; AVX2 and AVX512 join only where the processor
    // supports them.
    std::vector<std::string> evaluators = {"Evaluator : PerRow", "Evaluator : Baseline"};
    if (IsSupported(InstructionSet::kAVX2)) evaluators.push_back("Evaluator : AVX2");
    if (IsSupported(InstructionSet::kAVX512)) evaluators.push_back("Evaluator : AVX512");
    const std::string threadCounts[] = {"Threads : 1", "Threads : 2", "Threads : 3"};
    // The five modes cover both error functions, the legacy arithmetic, and LBFGS with default and
    // explicit memory; lbfgs in lower case also checks case-free values.
    const std::string modes[] = {"ErrorFunction : CrossEntropy", "ErrorFunction : MeanSquaredError",
                                 "ErrorFunction : CrossEntropy Compatibility : Legacy",
                                 "ErrorFunction : CrossEntropy Minimizer : LBFGS",
                                 "ErrorFunction : MeanSquaredError Minimizer : lbfgs Memory : 3"};
    for (const std::string& mode : modes) {
        const std::string base =
            "WeightFile : skip.wgt TrainingFile : iris.dat Epochs : 1000 " + mode + " ";
        // The reference: the defaults (the best evaluator, a thread per
        // processor), trained to the end.
        ProgramRun reference = Run(base + "DestinationFile : reference.wgt");
        ASSERT_EQ(reference.status, 0) << reference.err;
        // The reference must stop for a reason other than the iteration limit, so each compared
        // run trains to its own stop, not to an epoch cut-off.
        EXPECT_NE(SplitStopLine(reference.err).reason, "iteration limit reached") << mode;
        // Every evaluator meets every thread count, up to 4 times 3 runs per mode. Each run's
        // standard output and network must match the reference byte for byte.
        for (const std::string& evaluator : evaluators) {
            for (const std::string& threads : threadCounts) {
                const std::string settings = evaluator + " " + threads;
                ProgramRun run = Run(base + settings + " DestinationFile : run.wgt");
                EXPECT_EQ(run.status, 0) << mode << settings << run.err;
                EXPECT_EQ(run.out, reference.out) << mode << settings;
                EXPECT_EQ(File("run.wgt"), File("reference.wgt")) << mode << settings;
            }
        }
    }
}
