// Checkpoints: every K-th iteration's network reaches the destination
// through the same safe write as the final one, so that a run killed
// without warning leaves the last checkpoint whole.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <memory>
#include <regex>
#include <string>
#include <thread>

#include "DriverFolder.h"
#include "FileHandler/NetworkFile.h"
#include "NeuralNets/Support/TRandom.h"
#include "NeuralNets/TMLPNetwork.h"

namespace {

// rows rows of 12 random inputs and 3 random targets in (0, 1): nothing to
// learn exactly, so a run goes on for as long as it is allowed to.
std::string NoiseData(int rows) {
    SetRandomState(5);
    std::string text = "[DataSet] [Rows = " + std::to_string(rows) +
                       "] [Inputs = 12] [ExpectedOutputs = 3] [Data]\n";
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < 15; ++c) {
            text += std::to_string(KRandomDraw(c < 12 ? -1.0 : 0.05, c < 12 ? 1.0 : 0.95));
            text += c == 14 ? "\n" : " ";
        }
    }
    return text + "[~Data] [~DataSet]\n";
}

void WriteNoiseNetwork(const std::string& path) {
    const int sizes[] = {12, 40, 3};
    TMLPNetwork network(3, sizes, true);
    SetRandomState(8);
    network.Randomize(-0.5, 0.5);
    FileTools tools;
    WriteNetwork(tools, path.c_str(), &network, nullptr);
}

// The iteration of the last "Checkpoint:" line in a run's standard error,
// or 0.
int LastCheckpoint(const std::string& err) {
    static const std::regex line(
        "Checkpoint: the network of iteration ([0-9]+) written to ck\\.wgt");
    int last = 0;
    for (std::sregex_iterator it(err.begin(), err.end(), line), end; it != end; ++it) {
        last = std::stoi((*it)[1]);
    }
    return last;
}

class DriverCheckpoint : public DriverFolder {
protected:
    void SetUp() override {
        DriverFolder::SetUp();
        WriteTextFile(dir + "/noise.dat", NoiseData(2000));
        WriteNoiseNetwork(dir + "/noise.wgt");
    }
    std::string Parameters(int epochs, const std::string& destination,
                           bool checkpoints = true) const {
        return std::string("WeightFile : noise.wgt TrainingFile : noise.dat ") +
               "ErrorFunction : MeanSquaredError Minimizer : LBFGS Threads : 1 " +
               (checkpoints ? "Checkpoint : 3 " : "") + "Epochs : " + std::to_string(epochs) +
               " DestinationFile : " + destination;
    }
};

}  // namespace

// Standard error says when a checkpoint is written; nothing else changes:
// standard output and the final network are those of a run without them.
TEST_F(DriverCheckpoint, CheckpointsAreAnnouncedAndChangeNothingElse) {
    ProgramRun with = Run(Parameters(7, "ck.wgt"));
    ASSERT_EQ(with.status, 0) << with.err;
    EXPECT_NE(with.err.find("Checkpoint: the network of iteration 3 written to ck.wgt\n"),
              std::string::npos);
    EXPECT_EQ(LastCheckpoint(with.err), 6);
    ProgramRun without = Run(Parameters(7, "plain.wgt", false));
    ASSERT_EQ(without.status, 0) << without.err;
    EXPECT_EQ(with.out, without.out);
    EXPECT_EQ(File("ck.wgt"), File("plain.wgt"));
}

// SIGKILL in the middle of a long run: the destination is a whole network,
// the one of the last checkpoint written (the note may not have been
// printed yet for one that was).
TEST_F(DriverCheckpoint, AKilledRunLeavesTheLastCheckpointWhole) {
    WriteTextFile(dir + "/run.par", Parameters(100000, "ck.wgt"));
    pid_t pid = StartProgram({"run.par"}, dir);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (LastCheckpoint(ReadTextFile(dir + "/.stderr")) < 6 &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    kill(pid, SIGKILL);
    ProgramRun killed = FinishProgram(pid, dir);
    ASSERT_EQ(killed.status, 128 + SIGKILL) << killed.err;
    const int last = LastCheckpoint(killed.err);
    ASSERT_GE(last, 6) << killed.err;

    // A whole network, which reads back...
    FileTools tools;
    std::unique_ptr<TBasicNetwork> network(ReadNetwork(tools, (dir + "/ck.wgt").c_str(), nullptr));
    ASSERT_NE(network, nullptr);
    EXPECT_EQ(network->GetNumWeights(0), 12 * 40 + 40 + 40 * 3 + 3);
    // ...and is that of the last checkpoint, or of the next one when it was
    // written but not yet announced.
    // It says which iteration it holds.
    const std::string written = WithoutRemark(File("ck.wgt"));
    EXPECT_TRUE(std::regex_search(File("ck.wgt"),
                                  std::regex("^/\\* KESTRAN checkpoint: iteration [0-9]+, error "
                                             "[0-9.e+-]+, written [0-9 :-]+ UTC \\*/\n")));
    ASSERT_EQ(Run(Parameters(last, "last.wgt")).status, 0);
    if (written != File("last.wgt")) {
        ASSERT_EQ(Run(Parameters(last + 3, "next.wgt")).status, 0);
        EXPECT_EQ(written, File("next.wgt"));
    }
    // The destination is the only file the run wrote (a temporary file
    // being written when the run was killed may stay; it is never read).
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (entry.path().filename().string().rfind("ck.wgt", 0) == 0) ++files;
    }
    EXPECT_EQ(files, 1);
}

// A run resumed from a checkpoint may go on counting (StartIteration): its
// progress lines, progress file, checkpoints and result line are numbered
// from there, so that the two runs' progress joins; nothing else changes.
TEST_F(DriverCheckpoint, AResumedRunGoesOnCounting) {
    const std::string xor3 =
        "WeightFile : xor.wgt TrainingFile : xor.dat ErrorFunction : MeanSquaredError "
        "Epochs : 3 ";
    ProgramRun plain = Run(xor3 + "DestinationFile : plain.wgt");
    ASSERT_EQ(plain.status, 0) << plain.err;
    ASSERT_EQ(plain.out,
              "Iteration 1:  Error = 0.50218\nIteration 2:  Error = 0.499763\n"
              "Iteration 3:  Error = 0.49976\n3 0.49976\n");

    ProgramRun resumed = Run(xor3 +
                             "StartIteration : 26 Checkpoint : 27 ProgressFile : progress.csv "
                             "DestinationFile : resumed.wgt");
    ASSERT_EQ(resumed.status, 0) << resumed.err;
    EXPECT_EQ(resumed.out,
              "Iteration 26:  Error = 0.50218\nIteration 27:  Error = 0.499763\n"
              "Iteration 28:  Error = 0.49976\n28 0.49976\n");
    EXPECT_EQ(SplitStopLine(resumed.err).before,
              "Checkpoint: the network of iteration 27 written to resumed.wgt\n");
    const std::string progress = File("progress.csv");
    EXPECT_NE(progress.find("\n26,0.50218"), std::string::npos) << progress;
    EXPECT_NE(progress.find("\n28,0.49975964"), std::string::npos) << progress;
    EXPECT_EQ(File("resumed.wgt"), File("plain.wgt"));
}
