// Runs that must not be lost, and wrong answers that must not pass as
// success, when the environment or the input turns hostile: a closed
// standard output, files that cannot be written to the end, links between
// outputs, errors that are not finite, settings without effect.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "DriverFolder.h"

namespace {

// XOR converges after 102 iterations.
const char* kXor =
    "WeightFile : xor.wgt TrainingFile : xor.dat ErrorFunction : MeanSquaredError "
    "Epochs : 500 DestinationFile : out.wgt ";

// In the program's process: files grow to at most bytes bytes; standard
// output (a device) is not limited.
void LimitFileSize(rlim_t bytes) {
    if (!freopen("/dev/null", "w", stdout)) _exit(2);
    const struct rlimit limit = {bytes, bytes};
    setrlimit(RLIMIT_FSIZE, &limit);
}

// y = 2x on one input through a linear output: an input far out gives an
// error beyond every double.
const char* kLine =
    "[NeuralNetwork] [NetworkType = MLP]\n"
    "[NetworkInformation] [NumberOfLayers = 3] [BiasLayer = 0] [~NetworkInformation]\n"
    "[Layer = 0] [LayerType = Simple] [NumberOfNeurons = 1] [ActivationFunction = bias] [~Layer]\n"
    "[Layer = 1] [LayerType = Input] [NumberOfNeurons = 1] [~Layer]\n"
    "[Layer = 2] [LayerType = Simple] [NumberOfNeurons = 1] [ActivationFunction = linear]"
    " [~Layer]\n"
    "[ConnectionLayer] [LayerFrom = 0] [LayerTo = 2] [ConnectionType = Pruneable]\n"
    "[Matrix Weights TrainableInfo] 0.1 T [~Matrix] [~ConnectionLayer]\n"
    "[ConnectionLayer] [LayerFrom = 1] [LayerTo = 2] [ConnectionType = Pruneable]\n"
    "[Matrix Weights TrainableInfo] 1.5 T [~Matrix] [~ConnectionLayer]\n"
    "[~NeuralNetwork]\n";

}  // namespace

class DriverFaults : public DriverFolder {};

// A closed standard output (a pipe whose reader stopped, as `| head -1`
// leaves it) ends the printing, not the training: the network is written,
// standard error says so once, and the status says the output was cut.
TEST_F(DriverFaults, AClosedStandardOutputLosesLinesNotTheTraining) {
    ProgramRun whole = Run(std::string(kXor));
    ASSERT_EQ(whole.status, 0) << whole.err;
    const std::string trained = File("out.wgt");
    std::filesystem::remove(dir + "/out.wgt");

    WriteTextFile(dir + "/run.par", kXor);
    ProgramRun cut = RunProgram({"run.par"}, dir, [] {
        int ends[2];
        if (pipe(ends) != 0) _exit(2);
        close(ends[0]);
        dup2(ends[1], STDOUT_FILENO);
    });
    EXPECT_EQ(cut.status, 141);
    EXPECT_EQ(SplitStopLine(cut.err).after,
              "Standard output was closed: progress and result lines were lost; the network was "
              "written to out.wgt\n");
    EXPECT_EQ(File("out.wgt"), trained);
}

// The progress file is a diagnostic: when it cannot grow, one warning, and
// the run trains to the end and writes its network.
TEST_F(DriverFaults, AProgressFileThatCannotBeWrittenOnlyWarns) {
    ProgramRun whole = Run(std::string(kXor));
    ASSERT_EQ(whole.status, 0);
    const std::string trained = File("out.wgt");
    std::filesystem::remove(dir + "/out.wgt");

    // The network (1810 bytes) fits; the progress file (3249) does not.
    WriteTextFile(dir + "/run.par", std::string(kXor) + "ProgressFile : progress.csv");
    ProgramRun run = RunProgram({"run.par"}, dir, [] { LimitFileSize(2048); });
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(SplitStopLine(run.err).before,
              "warning: Progress file progress.csv: File too large; no more progress lines are "
              "written, training goes on\n");
    EXPECT_EQ(File("out.wgt"), trained);
}

// A checkpoint that cannot be written is a warning: the run goes on, and
// only the final write's failure is the run's.
TEST_F(DriverFaults, ACheckpointThatCannotBeWrittenLetsTheRunGoOn) {
    WriteTextFile(dir + "/out.wgt", "former content\n");
    WriteTextFile(dir + "/run.par", std::string(kXor) + "Checkpoint : 50");
    ProgramRun run = RunProgram({"run.par"}, dir, [] { LimitFileSize(1024); });
    EXPECT_EQ(run.status, 1);
    const std::string cause = "out.wgt: Cannot write network file: File too large";
    EXPECT_EQ(SplitStopLine(run.err).before,
              "warning: Checkpoint of iteration 50 not written (" + cause +
                  "); out.wgt keeps its former content, training goes on\n"
                  "warning: Checkpoint of iteration 100 not written (" +
                  cause + "); out.wgt keeps its former content, training goes on\n");
    EXPECT_EQ(SplitStopLine(run.err).after, cause + "\n");
    EXPECT_EQ(File("out.wgt"), "former content\n");
}

// The progress file may not be the destination by way of a link, whichever
// of the two is the link and whether or not its target exists yet.
TEST_F(DriverFaults, AProgressFileLinkedToTheDestinationIsRefused) {
    struct Case {
        const char* link;
        const char* target;
        const char* settings;
        const char* problem;
    } cases[] = {
        {"progress-link.csv", "out.wgt",
         "ProgressFile : progress-link.csv DestinationFile : out.wgt",
         "Progress file progress-link.csv: Is the destination file out.wgt\n"},
        {"out-link.wgt", "progress.csv",
         "ProgressFile : progress.csv DestinationFile : out-link.wgt",
         "Progress file progress.csv: Is the destination file out-link.wgt\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        std::filesystem::create_symlink(c.target, dir + "/" + c.link);
        ProgramRun run = Run(std::string(kXor) + c.settings);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, c.problem);
        EXPECT_FALSE(Exists("out.wgt"));
        EXPECT_FALSE(Exists("progress.csv"));
    }
}

// An error that is not finite is said once, the first time, and the
// progress file that holds it is still read by kestran-plot.
TEST_F(DriverFaults, AValidationErrorThatIsNotFiniteIsWarnedAboutOnce) {
    WriteTextFile(dir + "/line.wgt", kLine);
    WriteTextFile(dir + "/line.dat",
                  "[DataSet] [Rows = 3] [Inputs = 1] [ExpectedOutputs = 1] [Data]\n"
                  "0 0\n0.5 1\n1 2\n[~Data] [~DataSet]\n");
    WriteTextFile(dir + "/far.dat",
                  "[DataSet] [Rows = 1] [Inputs = 1] [ExpectedOutputs = 1] [Data]\n"
                  "1e200 0\n[~Data] [~DataSet]\n");
    ProgramRun run =
        Run("WeightFile : line.wgt TrainingFile : line.dat ErrorFunction : MeanSquaredError "
            "Epochs : 3 DestinationFile : out.wgt ValidationFile : far.dat");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(SplitStopLine(run.err).before,
              "warning: the validation error of iteration 1 is not finite (inf)\n");
}
