#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "DriverFolder.h"
#include "FileHandler/NetworkFile.h"
#include "NeuralNets/Support/TRandom.h"
#include "NeuralNets/TMLPNetwork.h"

// The training arithmetic through the program: the sound method by default,
// the original one with "Compatibility : Legacy".

namespace {

// The errors of the progress lines of a run's standard output.
std::vector<double> ProgressErrors(const std::string& out) {
    std::vector<double> errors;
    std::istringstream lines(out);
    std::string line;
    const std::string marker = "Error = ";
    while (std::getline(lines, line)) {
        const size_t at = line.find(marker);
        if (at != std::string::npos) errors.push_back(std::stod(line.substr(at + marker.size())));
    }
    return errors;
}

// Shaped like the handwritten-digits data: 1797 rows of 64 inputs, whole
// numbers 0 .. 16, and 10 one-hot outputs. Each class has a template of
// pixel values; a row is its class's template with noise.
std::string DigitsShapedData() {
    const int rows = 1797, inputs = 64, classes = 10;
    SetRandomState(17);
    std::vector<std::vector<int>> templates(classes, std::vector<int>(inputs));
    for (auto& pixels : templates) {
        for (int& p : pixels) p = static_cast<int>(KRandomDraw(0.0, 17.0));
    }
    std::string text = "[DataSet] [Rows = 1797] [Inputs = 64] [ExpectedOutputs = 10] [Data]\n";
    for (int r = 0; r < rows; ++r) {
        const int c = r % classes;
        for (int i = 0; i < inputs; ++i) {
            int p = templates[c][i] + static_cast<int>(KRandomDraw(-4.0, 5.0));
            p = p < 0 ? 0 : (p > 16 ? 16 : p);
            text += std::to_string(p) + " ";
        }
        for (int k = 0; k < classes; ++k) text += k == c ? " 1" : " 0";
        text += "\n";
    }
    return text + "[~Data] [~DataSet]\n";
}

// A 64-32-10 sigmoid MLP with bias, weights uniform in +-0.5, drawn from a
// state whose start error on DigitsShapedData is an RMS of 0.65: rows x
// outputs x RMS is about 11700.
void WriteDigitsNetwork(const std::string& path) {
    const int sizes[] = {64, 32, 10};
    TMLPNetwork network(3, sizes, true);
    SetRandomState(27);
    network.Randomize(-0.5, 0.5);
    FileTools tools;
    WriteNetwork(tools, path.c_str(), &network, nullptr);
}

class SoundTraining : public DriverFolder {};

}  // namespace

// The legacy mode reproduces the original arithmetic: these are the lines
// of the XOR example before the training method was mended.
TEST_F(SoundTraining, LegacyModeReproducesTheOriginalRun) {
    ProgramRun run =
        Run("WeightFile : xor.wgt TrainingFile : xor.dat Epochs : 3 "
            "ErrorFunction : MeanSquaredError compatibility : LEGACY");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out,
              "Iteration 1:  Error = 0.501046\n"
              "Iteration 2:  Error = 0.49976\n"
              "Iteration 3:  Error = 0.499756\n"
              "3 0.499756\n");
    EXPECT_EQ(SplitStopLine(run.err).reason, "iteration limit reached");
}

TEST_F(SoundTraining, UnknownCompatibilityModeIsRejectedBeforeTraining) {
    ProgramRun run =
        Run("WeightFile : xor.wgt TrainingFile : xor.dat Epochs : 3 "
            "ErrorFunction : MeanSquaredError Compatibility : Old "
            "DestinationFile : out.wgt");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err,
              "Parameter file run.par, line 1: Compatibility must be Legacy, found \"Old\"\n");
    EXPECT_FALSE(FileExists(dir + "/out.wgt"));
}

// With rows x outputs x RMS beyond about 10^4 the original arithmetic tests
// the root mean squared error against a slope that many times too steep: no
// step passes the sufficient-decrease test and the run stalls at its start.
// The mended method trains.
TEST_F(SoundTraining, DigitsShapedDataTrainsOnlyWithTheMendedMethod) {
    WriteTextFile(dir + "/digits.dat", DigitsShapedData());
    WriteDigitsNetwork(dir + "/digits.wgt");
    const std::string base =
        "WeightFile : digits.wgt TrainingFile : digits.dat Epochs : 8 "
        "ErrorFunction : MeanSquaredError ";

    ProgramRun sound = Run(base);
    ASSERT_EQ(sound.status, 0) << sound.err;
    std::vector<double> errors = ProgressErrors(sound.out);
    ASSERT_EQ(errors.size(), 8u) << sound.out;
    EXPECT_LT(errors.back(), 0.5 * errors.front()) << sound.out;

    ProgramRun legacy = Run(base + "Compatibility : Legacy");
    ASSERT_EQ(legacy.status, 0) << legacy.err;
    errors = ProgressErrors(legacy.out);
    ASSERT_FALSE(errors.empty());
    for (double e : errors) EXPECT_EQ(e, errors.front()) << legacy.out;
}
