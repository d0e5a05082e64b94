/*
 * Checks that a directory, a device, a FIFO, /proc/self/mem or a file without read permission,
 * given as the parameter, network or data file, ends the run with status 1 and the expected error
 * text. The fixture adds a subfolder and a FIFO to the folder of DriverFolder. Each case starts a
 * fresh program in that same folder, so the cases share its files.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "DriverFolder.h"

// Every file the program reads that is no regular readable file ends the
// run with one line naming the file and the cause, and status 1.
class DriverInputFiles : public DriverFolder {
protected:
    void SetUp() override {
        DriverFolder::SetUp();
        std::filesystem::create_directory(dir + "/folder");
        // ASSERT in SetUp stops the test before its body if the FIFO cannot be made, since several
        // cases name it.
        ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0600), 0);
    }
};

TEST_F(DriverInputFiles, ParameterFileThatIsNoReadableFile) {
    struct Case {
        const char* path;
        const char* err;
    } cases[] = {
        {"folder", "Cannot open parameter file folder: Is a directory\n"},
        {"/dev/zero", "Cannot open parameter file /dev/zero: Is a device, not a regular file\n"},
        {"fifo", "Cannot open parameter file fifo: Is a FIFO, not a regular file\n"},
        // A regular file whose first read fails in the system.
        {"/proc/self/mem", "Cannot read parameter file /proc/self/mem: Input/output error\n"},
    };
    for (const Case& c : cases) {
        // The path is passed straight as the program's argument, so the parameter file itself is
        // the bad one; relative paths resolve in dir.
        ProgramRun run = RunProgram({c.path}, dir);
        EXPECT_EQ(run.status, 1) << c.path;
        EXPECT_EQ(run.out, "") << c.path;
        EXPECT_EQ(run.err, c.err) << c.path;
    }
}

// Only one of the two files is bad in each case. A bad network file also prints a line on standard
// output, while a data file that cannot be opened prints only to standard error.
TEST_F(DriverInputFiles, NetworkAndDataFilesThatAreNoReadableFiles) {
    const std::string tail =
        " Epochs : 3 ErrorFunction : MeanSquaredError DestinationFile : out.wgt";
    struct Case {
        std::string weights;
        std::string data;
        std::string out;
        std::string err;
    } cases[] = {
        {"folder", "xor.dat", "Error on File Open\n",
         "folder: Error on File Open: Is a directory\n"},
        {".", "xor.dat", "Error on File Open\n", ".: Error on File Open: Is a directory\n"},
        {"/dev/zero", "xor.dat", "Error on File Open\n",
         "/dev/zero: Error on File Open: Is a device, not a regular file\n"},
        {"fifo", "xor.dat", "Error on File Open\n",
         "fifo: Error on File Open: Is a FIFO, not a regular file\n"},
        {"/proc/self/mem", "xor.dat", "Error reading file\n",
         "/proc/self/mem:1: Error reading file: Input/output error\n"},
        {"xor.wgt", "folder", "", "Unable to open data file folder: Is a directory\n"},
        {"xor.wgt", "/dev/zero", "",
         "Unable to open data file /dev/zero: Is a device, not a regular file\n"},
        {"xor.wgt", "fifo", "", "Unable to open data file fifo: Is a FIFO, not a regular file\n"},
        {"xor.wgt", "/proc/self/mem", "Error reading file\n",
         "/proc/self/mem:1: Error reading file: Input/output error\n"},
    };
    for (const Case& c : cases) {
        const std::string parameters =
            "WeightFile : " + c.weights + " TrainingFile : " + c.data + tail;
        ProgramRun run = Run(parameters);
        EXPECT_EQ(run.status, 1) << parameters;
        EXPECT_EQ(run.out, c.out) << parameters;
        EXPECT_EQ(run.err, c.err) << parameters;
        // No destination is written, even when the failure comes after the network was read.
        EXPECT_FALSE(FileExists(dir + "/out.wgt")) << parameters;
    }
}

TEST_F(DriverInputFiles, UnreadableFilesNameTheCause) {
    // Permissions do not bind the superuser: run as an ordinary user then.
    const bool superuser = geteuid() == 0;
    if (superuser) {
        // The unprivileged user must be able to enter the folder and read run.par.
        ASSERT_EQ(chmod(dir.c_str(), 0777), 0);
    }
    auto asOrdinaryUser = [superuser] {
        // The group goes first, because after setuid the process may no longer change it. Exit 126
        // differs from the expected status 1, so a failed switch fails the test.
        if (superuser && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(126);
    };
    WriteTextFile(dir + "/locked.par", "Epochs : 3");
    WriteTextFile(dir + "/locked.wgt", ReadTextFile(dir + "/xor.wgt"));
    // Mode 0 takes read permission from the owner as well.
    chmod((dir + "/locked.par").c_str(), 0);
    chmod((dir + "/locked.wgt").c_str(), 0);
    ProgramRun run = RunProgram({"locked.par"}, dir, asOrdinaryUser);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "Cannot open parameter file locked.par: Permission denied\n");
    // run.par is readable; only the network file is locked, so the error comes from the network
    // reader.
    WriteTextFile(dir + "/run.par", "WeightFile : locked.wgt TrainingFile : xor.dat Epochs : 3");
    run = RunProgram({"run.par"}, dir, asOrdinaryUser);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "locked.wgt: Error on File Open: Permission denied\n");
}
