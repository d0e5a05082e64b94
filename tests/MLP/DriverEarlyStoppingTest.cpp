// Early stopping on a validation set (ValidationFile, Patience), the
// progress file (ProgressFile) and a softmax output layer, through the real
// program.

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "DriverFolder.h"

namespace {

// Bias, 2 inputs and a softmax layer of 3: a linear classifier.
const char* kSoftmaxNetwork =
    "[NeuralNetwork] [NetworkType = MLP]\n"
    "[NetworkInformation] [NumberOfLayers = 3] [BiasLayer = 0] [~NetworkInformation]\n"
    "[Layer = 0] [LayerType = Simple] [NumberOfNeurons = 1] [ActivationFunction = bias] [~Layer]\n"
    "[Layer = 1] [LayerType = Input] [NumberOfNeurons = 2] [~Layer]\n"
    "[Layer = 2] [LayerType = Softmax] [NumberOfNeurons = 3] [ActivationFunction = linear]"
    " [~Layer]\n"
    "[ConnectionLayer] [LayerFrom = 0] [LayerTo = 2] [ConnectionType = Pruneable]\n"
    "[Matrix Weights TrainableInfo] 0.1 T -0.2 T 0.05 T [~Matrix] [~ConnectionLayer]\n"
    "[ConnectionLayer] [LayerFrom = 1] [LayerTo = 2] [ConnectionType = Pruneable]\n"
    "[Matrix Weights TrainableInfo] 0.3 T -0.1 T 0.2 T -0.25 T 0.15 T 0.05 T [~Matrix]"
    " [~ConnectionLayer]\n"
    "[~NeuralNetwork]\n";

// Three classes, two rows each, that a linear classifier separates: the
// training error falls towards 0 with ever larger weights.
const char* kClasses =
    "[DataSet] [Rows = 6] [Inputs = 2] [ExpectedOutputs = 3] [Data]\n"
    "0 0  1 0 0\n0.2 0.1  1 0 0\n1 0  0 1 0\n0.9 0.2  0 1 0\n0 1  0 0 1\n0.1 0.9  0 0 1\n"
    "[~Data] [~DataSet]\n";
// Rows between the classes with other labels: surer answers are worse here.
const char* kClassesValidation =
    "[DataSet] [Rows = 3] [Inputs = 2] [ExpectedOutputs = 3] [Data]\n"
    "0.5 0.1  1 0 0\n0.1 0.5  0 1 0\n0.6 0.6  0 0 1\n[~Data] [~DataSet]\n";

// Exclusive or with every target flipped: the better the network fits the
// training rows, the worse it does on these.
const char* kXnor =
    "[DataSet] [Rows = 4] [Inputs = 2] [ExpectedOutputs = 1] [Data]\n"
    "0 0  1\n0 1  0\n1 0  0\n1 1  1\n[~Data] [~DataSet]\n";

struct ProgressLine {
    int iteration;
    double error;
    std::string validation;  // the cell as written
};

// The lines of a progress file after its header (checked).
std::vector<ProgressLine> ReadProgress(const std::string& text) {
    std::istringstream lines(text);
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line, "iteration,error,validation_error,seconds");
    std::vector<ProgressLine> rows;
    while (std::getline(lines, line)) {
        std::istringstream cells(line);
        std::string iteration, error, validation, seconds;
        std::getline(cells, iteration, ',');
        std::getline(cells, error, ',');
        std::getline(cells, validation, ',');
        std::getline(cells, seconds, ',');
        EXPECT_NE(seconds.find('.'), std::string::npos) << line;
        rows.push_back({std::stoi(iteration), std::stod(error), validation});
    }
    return rows;
}

// The iteration of the lowest validation error (the first of equal ones).
int Lowest(const std::vector<ProgressLine>& rows) {
    size_t best = 0;
    for (size_t i = 1; i < rows.size(); ++i) {
        if (std::stod(rows[i].validation) < std::stod(rows[best].validation)) best = i;
    }
    return rows[best].iteration;
}

}  // namespace

class DriverEarlyStopping : public DriverFolder {
protected:
    void SetUp() override {
        DriverFolder::SetUp();
        WriteTextFile(dir + "/xnor.dat", kXnor);
        WriteTextFile(dir + "/classes.wgt", kSoftmaxNetwork);
        WriteTextFile(dir + "/classes.dat", kClasses);
        WriteTextFile(dir + "/classes-val.dat", kClassesValidation);
    }
};

// The validation error on the flipped rows is lowest at iteration 3 and
// rises after it: with patience 3 the run ends after iteration 6, its
// standard output that of the same run limited to 6 iterations, and the
// network written is the one a run of 3 iterations writes.
TEST_F(DriverEarlyStopping, WritesTheNetworkOfTheLowestValidationError) {
    const std::string base =
        "WeightFile : xor.wgt TrainingFile : xor.dat ErrorFunction : MeanSquaredError ";
    ProgramRun run = Run(base +
                         "Epochs : 100 ValidationFile : xnor.dat Patience : 3 "
                         "ProgressFile : progress.csv DestinationFile : early.wgt");
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<ProgressLine> rows = ReadProgress(File("progress.csv"));
    ASSERT_EQ(rows.size(), 6u);
    const int kept = Lowest(rows);
    EXPECT_EQ(kept, 3);
    for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].iteration, static_cast<int>(i) + 1);

    StopReport report = SplitStopLine(run.err);
    EXPECT_EQ(report.reason, "the validation error has not improved for 3 iterations");
    EXPECT_EQ(report.before, "");
    EXPECT_EQ(
        report.after.rfind("Kept: the network of iteration 3, error 0.49976, validation error ", 0),
        0u)
        << report.after;

    const ProgramRun limited = Run(base + "Epochs : 6 DestinationFile : six.wgt");
    EXPECT_EQ(run.out, limited.out);
    EXPECT_NE(run.out.find("\nIteration 6:  Error = 0.499715\n6 0.499715\n"), std::string::npos);
    const ProgramRun best = Run(base + "Epochs : 3 DestinationFile : three.wgt");
    ASSERT_EQ(best.status, 0);
    // The kept network says which it is, and is that of iteration 3.
    EXPECT_TRUE(std::regex_search(
        File("early.wgt"),
        std::regex("^/\\* KESTRAN kept network: iteration 3, error 0\\.49976, validation error "
                   "[0-9.]+, written [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9:]{8} UTC \\*/\n\\[")))
        << File("early.wgt");
    EXPECT_EQ(WithoutRemark(File("early.wgt")), File("three.wgt"));
    EXPECT_NE(WithoutRemark(File("early.wgt")), File("six.wgt"));
    // Ended by the iteration limit, the run writes the kept network too.
    run =
        Run(base + "Epochs : 5 ValidationFile : xnor.dat Patience : 3 DestinationFile : five.wgt");
    report = SplitStopLine(run.err);
    EXPECT_EQ(report.reason, "iteration limit reached");
    EXPECT_EQ(report.after.rfind("Kept: the network of iteration 3,", 0), 0u) << report.after;
    EXPECT_EQ(WithoutRemark(File("five.wgt")), File("three.wgt"));
    // The errors of the progress file are those of the progress lines.
    std::istringstream lines(limited.out);
    std::string line;
    for (const ProgressLine& row : rows) {
        std::getline(lines, line);
        char printed[64];
        std::snprintf(printed, sizeof printed, "Iteration %d:  Error = %g", row.iteration,
                      row.error);
        EXPECT_EQ(line, printed);
    }
}

// A softmax classifier with the limited-memory minimiser on two threads:
// the same rules, and every checkpoint holds the kept network.
TEST_F(DriverEarlyStopping, SoftmaxClassifierWithThreadsAndCheckpoints) {
    const std::string base =
        "WeightFile : classes.wgt TrainingFile : classes.dat ErrorFunction : CrossEntropy "
        "Minimizer : LBFGS Threads : 2 ";
    ProgramRun run = Run(base +
                         "Epochs : 100 ValidationFile : classes-val.dat Patience : 4 "
                         "Checkpoint : 2 ProgressFile : progress.csv DestinationFile : early.wgt");
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<ProgressLine> rows = ReadProgress(File("progress.csv"));
    ASSERT_FALSE(rows.empty());
    const int kept = Lowest(rows);
    ASSERT_EQ(static_cast<int>(rows.size()), kept + 4);
    StopReport report = SplitStopLine(run.err);
    EXPECT_EQ(report.reason, "the validation error has not improved for 4 iterations");
    const std::string checkpoint = "Checkpoint: the network of iteration " + std::to_string(kept) +
                                   " (the lowest validation error so far) written to early.wgt\n";
    EXPECT_NE(report.before.find(checkpoint), std::string::npos) << report.before;
    EXPECT_EQ(report.after.rfind("Kept: the network of iteration " + std::to_string(kept), 0), 0u);

    const ProgramRun limited =
        Run(base + "Epochs : " + std::to_string(rows.size()) + " DestinationFile : limited.wgt");
    EXPECT_EQ(run.out, limited.out);
    Run(base + "Epochs : " + std::to_string(kept) + " DestinationFile : best.wgt");
    EXPECT_EQ(WithoutRemark(File("early.wgt")), File("best.wgt"));
}

// Without a validation set the progress file has an empty validation cell;
// with an iteration limit below 1 there is nothing to keep, and the network
// is written as it was read.
TEST_F(DriverEarlyStopping, ProgressFileAndNoIteration) {
    ProgramRun run =
        Run("WeightFile : xor.wgt TrainingFile : xor.dat ErrorFunction : MeanSquaredError "
            "Epochs : 3 ProgressFile : progress.csv");
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<ProgressLine> rows = ReadProgress(File("progress.csv"));
    ASSERT_EQ(rows.size(), 3u);
    for (const ProgressLine& row : rows) EXPECT_EQ(row.validation, "");
    EXPECT_EQ(rows[2].error, 0.4997596417468344);

    run =
        Run("WeightFile : xor.wgt TrainingFile : xor.dat ErrorFunction : MeanSquaredError "
            "Epochs : -1 ValidationFile : xnor.dat ProgressFile : progress.csv "
            "DestinationFile : same.wgt");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "-1 9\n");
    EXPECT_EQ(File("same.wgt"), File("xor.wgt"));
    EXPECT_EQ(File("progress.csv"), "iteration,error,validation_error,seconds\n");
    EXPECT_EQ(run.err.find("Kept:"), std::string::npos);
}

// Every problem with the new settings and files is one line, exit status
// 1, and nothing is written.
TEST_F(DriverEarlyStopping, RefusalsAreOneLine) {
    WriteTextFile(dir + "/three.dat",
                  "[DataSet] [Rows = 1] [Inputs = 3] [ExpectedOutputs = 1] [Data]\n"
                  "0 0 0  1\n[~Data] [~DataSet]\n");
    WriteTextFile(dir + "/two.dat",
                  "[DataSet] [Rows = 1] [Inputs = 2] [ExpectedOutputs = 2] [Data]\n"
                  "0 0  1 0\n[~Data] [~DataSet]\n");
    WriteTextFile(dir + "/empty.dat",
                  "[DataSet] [Rows = 0] [Inputs = 2] [ExpectedOutputs = 1] [Data] [~Data] "
                  "[~DataSet]");
    WriteTextFile(dir + "/big.dat",
                  "[DataSet] [Rows = 2] [Inputs = 2] [ExpectedOutputs = 1] [Data]\n"
                  "0 0  1\n0 1  2\n[~Data] [~DataSet]\n");
    WriteTextFile(dir + "/hidden.wgt",
                  "[NeuralNetwork] [NetworkType = MLP]\n"
                  "[NetworkInformation] [NumberOfLayers = 4] [~NetworkInformation]\n"
                  "[Layer = 0] [LayerType = Simple] [NumberOfNeurons = 0] [~Layer]\n"
                  "[Layer = 1] [LayerType = Input] [NumberOfNeurons = 2] [~Layer]\n"
                  "[Layer = 2] [LayerType = Softmax]\n[NumberOfNeurons = 2] [~Layer]\n");
    const std::string xorRun =
        "WeightFile : xor.wgt TrainingFile : xor.dat Epochs : 3 ErrorFunction : CrossEntropy ";
    const std::string classes =
        "WeightFile : classes.wgt TrainingFile : classes.dat Epochs : 3 "
        "ValidationFile : classes-val.dat ";
    struct Case {
        std::string parameters;
        std::string out;
        std::string err;
    } cases[] = {
        {xorRun + "ValidationFile : three.dat", "",
         "Validation file three.dat: it has 3 inputs, but training file xor.dat has 2\n"},
        {xorRun + "ValidationFile : two.dat", "",
         "Validation file two.dat: it has 2 outputs, but training file xor.dat has 1\n"},
        {xorRun + "ValidationFile : empty.dat", "",
         "Validation file empty.dat: The data set has no rows\n"},
        {xorRun + "ValidationFile : big.dat", "",
         "Validation file big.dat: cross-entropy needs targets between 0 and 1, but row 2 of 2 "
         "has 2 in output column 1 of 1\n"},
        {xorRun + "ValidationFile : none.dat", "",
         "Unable to open data file none.dat: No such file or directory\n"},
        {xorRun + "ValidationFile : xnor.dat DestinationFile : xnor.dat", "",
         "Destination file xnor.dat: Is the validation file xnor.dat\n"},
        {xorRun + "ProgressFile : xor.dat", "",
         "Progress file xor.dat: Is the training file xor.dat\n"},
        {xorRun + "ProgressFile : xor.wgt", "",
         "Progress file xor.wgt: Is the network file xor.wgt\n"},
        {xorRun + "ProgressFile : trained.wgt", "",
         "Progress file trained.wgt: Is the destination file trained.wgt\n"},
        {xorRun + "ProgressFile : ./out.csv DestinationFile : out.csv", "",
         "Progress file ./out.csv: Is the destination file out.csv\n"},
        {xorRun + "ProgressFile : .", "", "Progress file .: Is a directory\n"},
        {xorRun + "Patience : 0", "",
         "Parameter file run.par, line 1: Patience must be between 1 and 2147483647, found "
         "\"0\"\n"},
        {classes + "ErrorFunction : MeanSquaredError", "",
         "Parameter file run.par, line 1: MeanSquaredError does not fit the Softmax output layer "
         "(layer 2): ErrorFunction must be CrossEntropy\n"},
        {"WeightFile : hidden.wgt TrainingFile : xor.dat Epochs : 3 ErrorFunction : CrossEntropy",
         "A Softmax layer must be the output layer\n",
         "hidden.wgt:6: A Softmax layer must be the output layer\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.parameters);
        const ProgramRun run = Run(c.parameters);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, c.err);
        EXPECT_FALSE(Exists("trained.wgt"));
        EXPECT_FALSE(Exists("progress.csv"));
    }
}
