#ifndef TESTS_MLP_DRIVERFOLDER_H
#define TESTS_MLP_DRIVERFOLDER_H

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "RunProgram.h"

// The set-up of the tests that run KESTRAN: a fresh temporary folder for
// each test, holding a copy of the XOR example (xor.wgt, xor.dat), removed
// afterwards. A fixture that needs more files copies them in its SetUp
// after this one's.
class DriverFolder : public testing::Test {
protected:
    void SetUp() override {
        dir = MakeTempDirectory();
        ASSERT_FALSE(dir.empty());
        Copy("examples/xor/xor.wgt");
        Copy("examples/xor/xor.dat");
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    // Copies a file of the source tree (a path relative to its root) into
    // the folder under its own name.
    void Copy(const std::string& source) const {
        const std::string name = std::filesystem::path(source).filename().string();
        WriteTextFile(dir + "/" + name,
                      ReadTextFile(std::string(KESTRAN_SOURCE_DIR) + "/" + source));
    }
    // Runs KESTRAN in the folder on a parameter file run.par with this text.
    ProgramRun Run(const std::string& parameters) const {
        WriteTextFile(dir + "/run.par", parameters);
        return RunProgram({"run.par"}, dir);
    }
    std::string File(const std::string& name) const { return ReadTextFile(dir + "/" + name); }
    bool Exists(const std::string& name) const { return FileExists(dir + "/" + name); }

    std::string dir;
};

#endif
