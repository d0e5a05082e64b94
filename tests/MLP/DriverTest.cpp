/*
 * Runs the program with bad command lines and incomplete parameter files. Each run must fail with
 * status 1, print nothing on standard output and write exactly one expected message to standard
 * error.
 */
#include <gtest/gtest.h>

#include "DriverFolder.h"

class Driver : public DriverFolder {};

TEST_F(Driver, WrongArgumentCountPrintsUsageOnly) {
    // No arguments and two arguments both get the bare usage line.
    for (auto arguments : {std::vector<std::string>{}, std::vector<std::string>{"a", "b"}}) {
        ProgramRun run = RunProgram(arguments, dir);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "Usage: KESTRAN parameter.file\n");
    }
}

TEST_F(Driver, UnreadableParameterFileIsNamed) {
    // The message names the file as given and adds the system's text for the failed open.
    ProgramRun run = RunProgram({"missing.par"}, dir);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "Cannot open parameter file missing.par: No such file or directory\n");
}

// Weight file, training file, then epochs: the first one missing is reported, and Epochs : 0
// counts as missing. A value that is no integer fails while the file is read, with its line,
// before these checks.
TEST_F(Driver, MissingEntriesAreReportedInOrder) {
    struct Case {
        const char* parameters;
        const char* message;
    } cases[] = {
        {"WeightFile : n.wgt TrainingFile : d.dat", "Number of epochs not specified\n"},
        {"WeightFile : n.wgt TrainingFile : d.dat Epochs : 0", "Number of epochs not specified\n"},
        {"Epochs : 5", "No weight file specified\n"},
        {"Epochs : 5 WeightFile : n.wgt", "No training file specified\n"},
        {"Epochs : ten WeightFile : n.wgt",
         "Parameter file run.par, line 1: Epochs expects an integer, found \"ten\"\n"},
    };
    for (const Case& c : cases) {
        ProgramRun run = Run(c.parameters);
        EXPECT_EQ(run.status, 1) << c.parameters;
        EXPECT_EQ(run.out, "") << c.parameters;
        EXPECT_EQ(run.err, c.message) << c.parameters;
    }
}
