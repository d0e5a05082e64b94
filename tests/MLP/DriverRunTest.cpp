/*
 * Each test writes a parameter text, starts the real program on it through Run or RunProgram from
 * DriverFolder, and checks the exit status, the exact standard output and standard error, and
 * which files exist afterwards. A successful run prints one line per iteration and then a last
 * line with the iteration count and the final error. Standard error then ends with a stop line,
 * which SplitStopLine separates from whatever was printed before and after it. Failures give
 * status 1 and write no destination file. Launcher environment variables and network target
 * scaling are checked through the same program.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "DriverFolder.h"

namespace {

// A linear 2-1 network without bias whose two weights are frozen:
// output = a * x0 + 0.5 * x1.
std::string LinearNetwork(const char* a) {
    // The string a is pasted into the weight matrix as it stands, each weight followed by F. The
    // failure test can therefore pass "1e308" and get a start error that overflows.
    return std::string(
               "[NeuralNetwork] [NetworkType = MLP]\n"
               "[NetworkInformation] [NumberOfLayers = 3] [~NetworkInformation]\n"
               "[Layer = 0] [LayerType = Simple] [NumberOfNeurons = 0] [ActivationFunction = null] "
               "[~Layer]\n"
               "[Layer = 1] [LayerType = Input] [NumberOfNeurons = 2] [ActivationFunction = "
               "linear] "
               "[~Layer]\n"
               "[Layer = 2] [LayerType = Simple] [NumberOfNeurons = 1] [ActivationFunction = "
               "linear] "
               "[~Layer]\n"
               "[ConnectionLayer] [LayerFrom = 1] [LayerTo = 2] [ConnectionType = Pruneable]\n"
               "[Matrix Weights TrainableInfo] ") +
           a + " F 0.5 F [~Matrix] [~ConnectionLayer]\n[~NeuralNetwork]\n";
}

// This is the expected standard output of three MeanSquaredError iterations on xor.dat. The last
// line is the iteration count and the final error. Any run whose network sees the same inputs and
// targets must print it byte for byte, including the feature-selection run and the single-process
// launcher run.
const char* kXorRun =
    "Iteration 1:  Error = 0.50218\n"
    "Iteration 2:  Error = 0.499763\n"
    "Iteration 3:  Error = 0.49976\n"
    "3 0.49976\n";

}  // namespace

// Runs in a fresh directory holding the XOR example's network and data.
class DriverRun : public DriverFolder {
protected:
    // sine.wgt has a linear output layer and one input neuron. It gives the failure cases a
    // network that cross-entropy refuses and that does not fit xor.dat's two inputs.
    void SetUp() override {
        DriverFolder::SetUp();
        Copy("examples/regression/sine.wgt");
    }
};

// With no DestinationFile, trained.wgt is written. Its difference from xor.wgt shows the weights
// changed.
TEST_F(DriverRun, TrainsPrintsTheResultAndWritesTheDefaultDestination) {
    ProgramRun run =
        Run("WeightFile : xor.wgt TrainingFile : xor.dat Epochs : 3 "
            "ErrorFunction : MeanSquaredError");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, kXorRun);
    // before and after are empty here, so the stop line was the only thing on standard error.
    StopReport report = SplitStopLine(run.err);
    EXPECT_EQ(report.reason, "iteration limit reached");
    EXPECT_EQ(report.before + report.after, "");
    ASSERT_TRUE(Exists("trained.wgt"));
    EXPECT_NE(File("trained.wgt"), File("xor.wgt"));

    // Training goes on from the written network.
    run =
        Run("WeightFile : trained.wgt TrainingFile : xor.dat Epochs : 1 "
            "ErrorFunction : meansquarederror DestinationFile : again.wgt");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out.substr(0, 22), "Iteration 1:  Error = ");
    EXPECT_TRUE(Exists("again.wgt"));
}

// Features : 2 0 takes data column 2 as the first input and column 0 as the second. For example,
// row "1 8 0 1" gives inputs (0, 1) and target 1. The network therefore sees plain XOR rows and
// prints exactly kXorRun.
TEST_F(DriverRun, FeatureSelectionPicksTheNamedInputColumns) {
    // Column 1 is noise; columns 2 and 0 (in that order) are the XOR inputs
    // swapped, which XOR does not notice.
    WriteTextFile(dir + "/wide.dat",
                  "[DataSet] [Rows = 4] [Inputs = 3] [ExpectedOutputs = 1] [Data]\n"
                  "0 9 0  0\n1 8 0  1\n0 7 1  1\n1 6 1  0\n[~Data] [~DataSet]\n");
    ProgramRun run =
        Run("WeightFile : xor.wgt TrainingFile : wide.dat Epochs : 3 "
            "ErrorFunction : MeanSquaredError #Features : 2 Features : 2 0");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, kXorRun);
    StopReport report = SplitStopLine(run.err);
    EXPECT_EQ(report.reason, "iteration limit reached");
    EXPECT_EQ(report.before + report.after, "");
}

TEST_F(DriverRun, IterationLimitBelowOneKeepsTheWeights) {
    ProgramRun run =
        Run("WeightFile : xor.wgt TrainingFile : xor.dat Epochs : -1 "
            "ErrorFunction : CrossEntropy DestinationFile : same.wgt");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "-1 9\n");  // no iteration; the result is the number of weights
    // same.wgt equals xor.wgt byte for byte, so the network is written back with no change.
    EXPECT_EQ(File("same.wgt"), File("xor.wgt"));
}

TEST_F(DriverRun, NetworkWithoutTrainableWeightsEndsAfterOneIteration) {
    WriteTextFile(dir + "/frozen.wgt", LinearNetwork("0.25"));
    // Epochs is 5, but only one iteration is printed because nothing can be trained. The squared
    // differences are 0, 0.25, 0.5625 and 0.5625, which add up to 1.375.
    ProgramRun run =
        Run("WeightFile : frozen.wgt TrainingFile : xor.dat Epochs : 5 "
            "ErrorFunction : MeanSquaredError");
    // Outputs 0, 0.5, 0.25, 0.75 against 0, 1, 1, 0: sqrt(1.375 / 4) = 0.586302.
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "Iteration 1:  Error = 0.586302\n1 0.586302\n");
    EXPECT_TRUE(Exists("trained.wgt"));
}

TEST_F(DriverRun, FailuresAreReportedBeforeAnythingIsWritten) {
    // With a weight of 1e308, the start error overflows to inf. That is refused before training
    // starts.
    WriteTextFile(dir + "/huge.wgt", LinearNetwork("1e308"));
    WriteTextFile(dir + "/empty.dat",
                  "[DataSet] [Rows = 0] [Inputs = 2] [ExpectedOutputs = 1] [Data] [~Data] "
                  "[~DataSet]");
    WriteTextFile(dir + "/nan.dat",
                  "[DataSet] [Rows = 2] [Inputs = 2] [ExpectedOutputs = 1]\n"
                  "[Data]\n0 0  0\n1 nan  1\n[~Data] [~DataSet]\n");
    WriteTextFile(dir + "/broken.dat",
                  "[DataSet] [Rows = 2] [Inputs = 2] [ExpectedOutputs = 1]\n"
                  "[Data]\n0 0  0\n1 x  1\n[~Data] [~DataSet]\n");
    WriteTextFile(dir + "/header.dat",
                  "[DataSet] [Rows = 1] [Inputs = 2] [GeneratedOutputs = 1]\n"
                  "[Data]\n0 0  0\n[~Data] [~DataSet]\n");
    WriteTextFile(dir + "/broken.wgt",
                  "[NeuralNetwork]\n[NetworkType = MLP]\n"
                  "[NetworkInformation]\n[NumberOfLayers = x]\n");
    const std::string base = "TrainingFile : xor.dat Epochs : 3 ";
    struct Case {
        std::string parameters;
        std::string out;
        std::string err;
    } cases[] = {
        {"WeightFile : missing.wgt " + base + "ErrorFunction : MeanSquaredError",
         "Error on File Open\n", "missing.wgt: Error on File Open: No such file or directory\n"},
        {"WeightFile : broken.wgt " + base + "ErrorFunction : MeanSquaredError",
         "integer-expected\n", "broken.wgt:4: integer-expected\n"},
        {"WeightFile : xor.wgt TrainingFile : none.dat Epochs : 3 ErrorFunction : CrossEntropy", "",
         "Unable to open data file none.dat: No such file or directory\n"},
        {"WeightFile : xor.wgt TrainingFile : header.dat Epochs : 3 ErrorFunction : CrossEntropy",
         "",
         "Unable to open data file header.dat: it declares generated outputs or errors, which "
         "training data cannot hold\n"},
        {"WeightFile : xor.wgt TrainingFile : broken.dat Epochs : 3 ErrorFunction : CrossEntropy",
         "number-expected\n", "broken.dat:4: number-expected\n"},
        {"WeightFile : xor.wgt " + base, "",
         "Parameter file run.par: No error function given: ErrorFunction must be "
         "MeanSquaredError or CrossEntropy\n"},
        {"WeightFile : xor.wgt " + base + "ErrorFunction : Hinge", "",
         "Parameter file run.par, line 1: Unknown error function \"Hinge\": ErrorFunction must be "
         "MeanSquaredError or CrossEntropy\n"},
        {"WeightFile : sine.wgt " + base + "ErrorFunction : CrossEntropy", "",
         "Network file sine.wgt: Cross-entropy needs the activation function \"sigmoid\" (or a "
         "Softmax layer) in the output layer, but layer 3 uses \"linear\"\n"},
        {"WeightFile : sine.wgt " + base + "ErrorFunction : MeanSquaredError", "",
         "Network file sine.wgt and data file xor.dat: The network's input layer (layer 1) has 1 "
         "neuron, but a data row delivers 2 inputs\n"},
        {"WeightFile : xor.wgt " + base +
             "ErrorFunction : MeanSquaredError #Features : 2 "
             "Features : 0 2",
         "",
         "Parameter file run.par, line 1: Feature column 2 is not an input column of data "
         "file xor.dat (it has 2 inputs, numbered from 0)\n"},
        {"WeightFile : xor.wgt TrainingFile : empty.dat Epochs : 3 ErrorFunction : CrossEntropy",
         "", "Data file empty.dat: The data set has no rows\n"},
        {"WeightFile : xor.wgt TrainingFile : nan.dat Epochs : 3 ErrorFunction : CrossEntropy",
         "Number not finite: \"nan\"\n", "nan.dat:4: Number not finite: \"nan\"\n"},
        {"WeightFile : huge.wgt " + base + "ErrorFunction : MeanSquaredError", "",
         "The error at the start weights of network file huge.wgt is not finite (inf)\n"},
    };
    for (const Case& c : cases) {
        // DestinationFile is added to every case, so the Exists check below shows that no case
        // wrote a network before it failed.
        ProgramRun run = Run(c.parameters + " DestinationFile : out.wgt");
        EXPECT_EQ(run.status, 1) << c.parameters;
        EXPECT_EQ(run.out, c.out) << c.parameters;
        EXPECT_EQ(run.err, c.err) << c.parameters;
        EXPECT_FALSE(Exists("out.wgt")) << c.parameters;
    }
}

TEST_F(DriverRun, UnwritableDestinationIsRefusedBeforeTraining) {
    ProgramRun run =
        Run("WeightFile : xor.wgt TrainingFile : xor.dat Epochs : 3 "
            "ErrorFunction : MeanSquaredError DestinationFile : nowhere/out.wgt");
    // The missing directory is found before training. That is why standard output is empty and no
    // iteration line appears.
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "Destination file nowhere/out.wgt: No such file or directory\n");
}

// The plain build started by an MPI launcher as one of several processes
// refuses with one line (from the first process only) and writes nothing;
// started as the only one, it trains.
TEST_F(DriverRun, PlainBuildStartedAsOneOfSeveralProcessesRefuses) {
    // Only the process whose rank is 0 prints this line. The other processes exit with status 1
    // and print nothing.
    const std::string line =
        "KESTRAN was started as one of 4 processes (by mpirun or a like launcher), but this "
        "build trains alone: build the distributed program with make mpi and start that one\n";
    using Variables = std::vector<std::pair<const char*, const char*>>;
    struct Case {
        Variables variables;
        int status;
        std::string err;
    } cases[] = {
        {{{"OMPI_COMM_WORLD_SIZE", "4"}, {"OMPI_COMM_WORLD_RANK", "0"}}, 1, line},
        {{{"OMPI_COMM_WORLD_SIZE", "4"}, {"OMPI_COMM_WORLD_RANK", "3"}}, 1, ""},
        {{{"PMI_SIZE", "4"}, {"PMI_RANK", "0"}}, 1, line},
        {{{"PMIX_RANK", "2"}}, 1, ""},
        {{{"OMPI_COMM_WORLD_SIZE", "1"}, {"OMPI_COMM_WORLD_RANK", "0"}}, 0, "Stopped: "},
    };
    for (const Case& c : cases) {
        WriteTextFile(dir + "/run.par",
                      "WeightFile : xor.wgt TrainingFile : xor.dat ErrorFunction : "
                      "MeanSquaredError Epochs : 3 DestinationFile : out.wgt");
        // The callable given to RunProgram sets the case's launcher variables with setenv. run.par
        // is written anew for every case.
        ProgramRun run = RunProgram({"run.par"}, dir, [&c] {
            for (const auto& variable : c.variables) setenv(variable.first, variable.second, 1);
        });
        EXPECT_EQ(run.status, c.status) << c.variables[0].first;
        // This compares prefixes. For refusals, the size check below makes it an exact match. For
        // the single-process run, it only requires standard error to begin with the stop line
        // "Stopped: ".
        EXPECT_EQ(run.err.substr(0, c.err.size()), c.err);
        if (c.status == 0) {
            EXPECT_EQ(run.out, kXorRun);
            // Removing out.wgt means a file left by this success cannot satisfy or mislead the
            // Exists checks of later runs.
            std::filesystem::remove(dir + "/out.wgt");
        } else {
            EXPECT_EQ(run.err.size(), c.err.size());
            EXPECT_EQ(run.out, "");
            EXPECT_FALSE(Exists("out.wgt"));
        }
    }
}

// A network that carries a target scaling trains on the scaled targets,
// (t - mean) / scale, exactly as on a data file that holds them scaled; a
// target the output neuron cannot reach is warned about with its row.
TEST_F(DriverRun, TargetScalingOfTheNetworkIsAppliedAndUnreachableTargetsAreWarnedAbout) {
    // scaled.wgt is xor.wgt with a DataColumns section put before its closing tag. Mean 0.5 and
    // Scale 0.5 turn target 0 into (0 - 0.5) / 0.5 = -1 and target 1 into 1, which are the targets
    // of signs.dat.
    std::string scaled = File("xor.wgt");
    const std::string section =
        "[DataColumns]\n[Input Name=a ]\n[Input Name=b ]\n"
        "[Target Name=y Mean=0.5 Scale=0.5 ]\n[~DataColumns]\n\n[~NeuralNetwork]";
    scaled.replace(scaled.rfind("[~NeuralNetwork]"), std::string("[~NeuralNetwork]").size(),
                   section);
    WriteTextFile(dir + "/scaled.wgt", scaled);
    // xor's targets 0 and 1 as the scaling makes them: -1 and 1.
    WriteTextFile(dir + "/signs.dat",
                  "[DataSet] [Rows = 4] [Inputs = 2] [ExpectedOutputs = 1] [Data]\n"
                  "0 0 -1\n0 1 1\n1 0 1\n1 1 -1\n[~Data] [~DataSet]\n");
    const std::string rest = " ErrorFunction : MeanSquaredError Epochs : 20 ";

    ProgramRun byNetwork =
        Run("WeightFile : scaled.wgt TrainingFile : xor.dat DestinationFile : a.wgt" + rest);
    ASSERT_EQ(byNetwork.status, 0) << byNetwork.err;
    ProgramRun byFile =
        Run("WeightFile : xor.wgt TrainingFile : signs.dat DestinationFile : b.wgt" + rest);
    ASSERT_EQ(byFile.status, 0) << byFile.err;
    EXPECT_EQ(byNetwork.out, byFile.out);
    std::string trained = File("a.wgt");
    const size_t kept = trained.find("[DataColumns]");
    ASSERT_NE(kept, std::string::npos) << "the trained network keeps the section";
    // This erases from [DataColumns] up to, but not including, [~NeuralNetwork]. What remains must
    // equal b.wgt, so the section is the only difference between the two trained networks.
    trained.erase(kept, trained.find("[~NeuralNetwork]") - kept);
    EXPECT_EQ(trained, File("b.wgt"));
    // The expected standard error holds one warning, for row 0. Row 3 also scales to -1, but it is
    // not reported.
    const std::string warning =
        "Data file %s: warning: Data row 0, output column 0 (both counted from 0) is -1, outside "
        "[0, 1], the range of the output layer's sigmoid function\n";
    char expected[512];
    std::snprintf(expected, sizeof expected, warning.c_str(), "xor.dat");
    // Whether the scaled targets come from the network or from the file, the same warning is
    // printed, naming the data file that was read.
    EXPECT_EQ(SplitStopLine(byNetwork.err).before, expected);
    std::snprintf(expected, sizeof expected, warning.c_str(), "signs.dat");
    EXPECT_EQ(SplitStopLine(byFile.err).before, expected);
}
