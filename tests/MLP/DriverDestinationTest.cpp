/*
 * Tests that run the real program to check where the trained network is written. A destination
 * that cannot take the file is refused before any training. A symbolic link is written through,
 * and the target's mode is kept. A long file name and the weight file being trained are both
 * accepted. A failed write leaves the old file, and two concurrent runs on one file leave one
 * whole network. DriverDestination builds a parameter line that trains xor, and its one-argument
 * Run takes only the destination.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>

#include "DriverFolder.h"

namespace fs = std::filesystem;

// Where the trained network goes: refused before training when it cannot
// take it, written whole and in place of the old file otherwise.
class DriverDestination : public DriverFolder {
protected:
    // Three epochs by default, the run every reference network here comes from.
    std::string Parameters(const std::string& destination, int epochs = 3) const {
        return "WeightFile : xor.wgt TrainingFile : xor.dat Epochs : " + std::to_string(epochs) +
               " ErrorFunction : MeanSquaredError DestinationFile : " + destination;
    }
    // Hides DriverFolder::Run, which is reached by qualifying the name.
    ProgramRun Run(const std::string& destination) const {
        return DriverFolder::Run(Parameters(destination));
    }
};

TEST_F(DriverDestination, PlacesThatCannotTakeTheNetworkAreRefusedBeforeTraining) {
    fs::create_directory(dir + "/folder");
    ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0600), 0);
    // alias.dat is a hard link, so the check must compare file identity rather than names to
    // report "the training file xor.dat".
    ASSERT_EQ(link((dir + "/xor.dat").c_str(), (dir + "/alias.dat").c_str()), 0);
    struct Case {
        const char* destination;
        const char* cause;
    } cases[] = {
        {"folder", "Is a directory"},
        {".", "Is a directory"},
        {"/dev/null", "Is a device, not a regular file"},
        {"fifo", "Is a FIFO, not a regular file"},
        {"xor.dat", "Is the training file xor.dat"},
        {"./xor.dat", "Is the training file xor.dat"},
        {"alias.dat", "Is the training file xor.dat"},  // a hard link to it
        {"run.par", "Is the parameter file run.par"},
        {"nowhere/out.wgt", "No such file or directory"},
        {"xor.dat/out.wgt", "Not a directory"},
    };
    // Kept to confirm afterwards that no refused case changed the training file.
    const std::string data = File("xor.dat");
    for (const Case& c : cases) {
        ProgramRun run = Run(c.destination);
        EXPECT_EQ(run.status, 1) << c.destination;
        // Empty standard output shows that no iteration ran before the refusal.
        EXPECT_EQ(run.out, "") << c.destination;  // no training
        EXPECT_EQ(run.err,
                  std::string("Destination file ") + c.destination + ": " + c.cause + "\n");
    }
    EXPECT_EQ(File("xor.dat"), data);
}

TEST_F(DriverDestination, WrittenThroughLinksInPlaceOfTheOldFile) {
    // The reference: the network three iterations make.
    ASSERT_EQ(Run("reference.wgt").status, 0);
    const std::string trained = File("reference.wgt");

    fs::create_directory(dir + "/nets");
    WriteTextFile(dir + "/nets/target.wgt", "old");
    // A mode other than the default lets the test check that the written file keeps the target's
    // permissions.
    chmod((dir + "/nets/target.wgt").c_str(), 0600);
    fs::create_symlink("nets/target.wgt", dir + "/link.wgt");
    // Together with ".wgt" the name is 254 bytes, one under the 255-byte name limit of common
    // Linux file systems.
    const std::string longName(250, 'n');
    struct Case {
        std::string destination;
        std::string written;  // the file that receives the network
    } cases[] = {
        {"link.wgt", "nets/target.wgt"},
        {longName + ".wgt", longName + ".wgt"},
    };
    for (const Case& c : cases) {
        ProgramRun run = Run(c.destination);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(File(c.written), trained) << c.destination;
    }
    EXPECT_TRUE(fs::is_symlink(dir + "/link.wgt"));
    struct stat info;
    ASSERT_EQ(stat((dir + "/nets/target.wgt").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    // Only target.wgt remains in nets, so the write left no other file beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir + "/nets"), fs::directory_iterator()), 1);

    // The network being trained may be replaced by its trained self.
    ProgramRun run = Run("xor.wgt");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(File("xor.wgt"), trained);
}

TEST_F(DriverDestination, AFailedWriteNamesItsCauseAndKeepsTheOldFile) {
    WriteTextFile(dir + "/out.wgt", "old");
    WriteTextFile(dir + "/run.par", Parameters("out.wgt"));
    // A file size limit fails the write as a full disk would, whether
    // SIGXFSZ is ignored (as a shell may start a program) or not.
    for (auto action : {SIG_IGN, SIG_DFL}) {
        // A 500-byte file size limit makes writing the network fail, under either SIGXFSZ
        // disposition.
        ProgramRun run = RunProgram({"run.par"}, dir, [action] {
            signal(SIGXFSZ, action);
            struct rlimit limit = {500, 500};
            setrlimit(RLIMIT_FSIZE, &limit);
        });
        EXPECT_EQ(run.status, 1);
        ASSERT_GE(run.out.size(), 26u);
        // The last 26 characters of standard output are the failure line, after the iteration
        // lines.
        EXPECT_EQ(run.out.substr(run.out.size() - 26), "Cannot write network file\n");
        StopReport report = SplitStopLine(run.err);
        // Training ended normally, and the write failure with its system cause is reported after
        // the stop line.
        EXPECT_EQ(report.before, "");
        EXPECT_EQ(report.reason, "iteration limit reached");
        EXPECT_EQ(report.after, "out.wgt: Cannot write network file: File too large\n");
        EXPECT_EQ(File("out.wgt"), "old");
        // The unchanged entry count shows that no temporary file is left behind.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 4);
    }
}

TEST_F(DriverDestination, TwoRunsWritingOneFileLeaveOneWholeNetwork) {
    ASSERT_EQ(Run("three.wgt").status, 0);
    WriteTextFile(dir + "/run.par", Parameters("five.wgt", 5));
    ASSERT_EQ(RunProgram({"run.par"}, dir).status, 0);
    const std::string three = File("three.wgt");
    const std::string five = File("five.wgt");
    // The two references must differ, or the final check could not tell which run's file is there.
    ASSERT_NE(three, five);

    // Each run in a folder of its own (for its captured streams), both
    // writing the same file.
    const std::string shared = dir + "/shared.wgt";
    // Several rounds, since the order in which the two runs write varies.
    for (int round = 0; round < 5; ++round) {
        pid_t pids[2];
        for (int k = 0; k < 2; ++k) {
            const std::string runDir = dir + "/run" + std::to_string(k);
            fs::create_directories(runDir);
            // The paths go up one level because each run's folder lies below dir; shared is given
            // whole.
            WriteTextFile(runDir + "/run.par",
                          "WeightFile : ../xor.wgt TrainingFile : ../xor.dat ErrorFunction : "
                          "MeanSquaredError Epochs : " +
                              std::to_string(k == 0 ? 3 : 5) + " DestinationFile : " + shared);
            pids[k] = StartProgram({"run.par"}, runDir);
        }
        for (int k = 0; k < 2; ++k) {
            EXPECT_EQ(FinishProgram(pids[k], dir + "/run" + std::to_string(k)).status, 0);
        }
        const std::string result = ReadTextFile(shared);
        // The shared file must be exactly one of the two networks, never a mix of both.
        EXPECT_TRUE(result == three || result == five) << result;
    }
}
