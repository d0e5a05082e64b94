#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <string>

#include "DataObject/Data.h"
#include "NeuralNets/TBasicNetwork.h"
#include "ProgramSupport/ProgramErrorOf.h"
#include "ProgramSupport/ProgramFiles.h"
#include "ProgramSupport/RoundTripText.h"

namespace {

// The search RoundTripText shortens: "%.6g" to "%.17g", the first that reads
// back.
std::string ByTrying(double value) {
    char text[32];
    for (int digits = 6; digits <= 17; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, value);
        if (std::strtod(text, nullptr) == value) break;
    }
    return text;
}

}  // namespace

TEST(RoundTripText, FewestDigitsInGeneralNotation) {
    struct Case {
        double value;
        const char* text;
    } cases[] = {
        {0.1, "0.1"},
        {2.0, "2"},
        {-0.5, "-0.5"},
        {0.0001, "0.0001"},    // "%g" keeps four leading zeros in fixed notation
        {1e-05, "1e-05"},      // and no more
        {100000.0, "100000"},  // six digits before the exponent form
        {1200000.0, "1.2e+06"},
        {1234567.0, "1234567"},  // seven digits that all count
        {1.0 / 3.0, "0.3333333333333333"},
        {0.1 + 0.2, "0.30000000000000004"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
        {std::numeric_limits<double>::denorm_min(), "4.94066e-324"},
        {0.0, "0"},
        {-0.0, "-0"},
        {255.0, "255"},
        {-3.0, "-3"},
        {999999.0, "999999"},  // the largest whole number written digit by digit
        {1e6, "1e+06"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
    };
    for (const Case& c : cases) EXPECT_EQ(RoundTripText(c.value), c.text) << c.text;
}

// Starting the search at the shortest digits loses nothing: the same text as
// trying every count from 6, for doubles of every exponent.
TEST(RoundTripText, SameAsTryingEveryDigitCount) {
    std::mt19937_64 bits(20261213);
    for (int i = 0; i < 50000; ++i) {
        const uint64_t pattern = bits();
        double value = 0.0;
        std::memcpy(&value, &pattern, sizeof value);
        ASSERT_EQ(RoundTripText(value), ByTrying(value)) << pattern;
    }
    // Short decimals and the powers of two, where the shortest text is
    // found on the narrow side of the value.
    for (int k = -1074; k <= 1023; ++k) {
        const double power = std::ldexp(1.0, k);
        ASSERT_EQ(RoundTripText(power), ByTrying(power)) << k;
    }
    for (int n = 1; n < 100000; n += 7) {
        const double value = n / 1000.0;
        ASSERT_EQ(RoundTripText(value), ByTrying(value)) << n;
    }
    // Whole numbers of both signs around the limit of the digit-by-digit
    // form, and values just off whole numbers.
    for (int n = -1000100; n <= 1000100; n += n > -999000 && n < 999000 ? 997 : 1) {
        for (double value : {static_cast<double>(n), n + 0.5, std::nextafter(n, 1e9)}) {
            ASSERT_EQ(RoundTripText(value), ByTrying(value)) << value;
        }
    }
    // The writer behind it writes the same text without allocating.
    for (double value : {0.1, -0.0, 255.0, 1e300, -4.94e-324}) {
        char text[kRoundTripTextRoom];
        EXPECT_EQ(std::string(text, WriteRoundTripText(value, text)), ByTrying(value));
    }
}

// The files the programs read and write, each failure worded once.
class ProgramFiles : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "kestran-support-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern + "/";
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string Put(const std::string& name, const std::string& text) const {
        std::ofstream(dir + name, std::ios::binary) << text;
        return dir + name;
    }
    std::string dir;
};

TEST_F(ProgramFiles, DataSetFailures) {
    const std::string header = "[DataSet] [Rows = 1] [Inputs = 1] [ExpectedOutputs = 1]";
    struct Case {
        const char* name;
        std::string text;  // none: the file is not there
        std::string message;
    } cases[] = {
        {"missing.dat", "",
         "Unable to open data file " + dir + "missing.dat: No such file or directory"},
        {"result.dat", header + " [GeneratedOutputs = 1] [Data] 1 2 3 [~Data] [~DataSet]",
         "Unable to open data file " + dir +
             "result.dat: it declares generated outputs or errors, which training data cannot "
             "hold"},
        {"empty.dat", "[DataSet] [Rows = 0] [Data] [~Data] [~DataSet]",
         "Data file " + dir + "empty.dat declares no input or output columns"},
        {"bad.dat", header + "\n[Data]\n1 x\n[~Data] [~DataSet]",
         dir + "bad.dat:3: number-expected"},
    };
    for (const Case& c : cases) {
        const std::string path = c.text.empty() ? dir + c.name : Put(c.name, c.text);
        EXPECT_EQ(ProgramErrorOf([&] { ReadDataSetFile(path); }), c.message);
    }
    const std::string good = Put("good.dat", header + " [Data] 0.5 1 [~Data] [~DataSet]");
    EXPECT_EQ(ReadDataSetFile(good)->GetNumDataRows(), 1);
}

// An error the file layer found keeps its kind and parts, for KESTRAN to
// print its message on standard output as well.
TEST_F(ProgramFiles, FileLayerErrorsKeepTheirKind) {
    try {
        ReadNetworkFile(dir + "missing.wgt");
        ADD_FAILURE() << "no error";
    } catch (const ProgramError& error) {
        EXPECT_STREQ(error.what(),
                     (dir + "missing.wgt: Error on File Open: No such file or directory").c_str());
        ASSERT_NE(error.GetFileError(), nullptr);
        EXPECT_EQ(error.GetFileError()->GetKind(), FileTools::Error::Kind::kOpen);
        EXPECT_STREQ(error.GetFileError()->GetMessage(), "Error on File Open");
    }
    const std::string bad = Put("bad.wgt", "\n[NeuralNetwork] [Layer = 1]");
    try {
        ReadNetworkFile(bad);
        ADD_FAILURE() << "no error";
    } catch (const ProgramError& error) {
        EXPECT_STREQ(error.what(), (bad + ":2: [NETWORKTYPE = <string>] expectedLayer").c_str());
        ASSERT_NE(error.GetFileError(), nullptr);
        EXPECT_EQ(error.GetFileError()->GetKind(), FileTools::Error::Kind::kFormat);
    }
    EXPECT_EQ(ProgramErrorOf([&] { ReadNetworkFile(dir); }),
              dir + ": Error on File Open: Is a directory");
}

TEST_F(ProgramFiles, OutputsAreCheckedAndWrittenWhole) {
    const std::string data = Put("data.dat", "rows");
    std::filesystem::create_directory(dir + "folder");
    EXPECT_EQ(ProgramErrorOf([&] { CheckProgramOutput(dir + "folder", "Destination file", {}); }),
              "Destination file " + dir + "folder: Is a directory");
    EXPECT_EQ(ProgramErrorOf([&] {
                  CheckProgramOutput(data, CannotWrite("network"), {{"data file", data}});
              }),
              "Cannot write network file " + data + ": Is the data file " + data);
    EXPECT_EQ(ProgramErrorOf([&] { CheckProgramOutput(dir + "new.txt", "Destination file", {}); }),
              "");

    // A place where no file can be made, and a failed write (whatever the
    // writer called it), are the program's own wording; what the writer
    // cannot write is named by the writer.
    const std::string out = dir + "out.txt";
    EXPECT_EQ(ProgramErrorOf([&] {
                  WriteProgramOutput(dir + "folder", CannotWrite("chart"),
                                     [](std::ostream& to) { to << "x"; });
              }),
              "Cannot write chart file " + dir + "folder: Is a directory");
    EXPECT_EQ(ProgramErrorOf([&] {
                  WriteProgramOutput(out, CannotWrite("chart"), [](std::ostream& to) {
                      throw FileTools::Error(FileTools::Error::Kind::kWrite,
                                             "Cannot write network file", nullptr, &to, 0);
                  });
              }),
              "Cannot write chart file " + out);
    EXPECT_EQ(ProgramErrorOf([&] {
                  WriteProgramOutput(out, CannotWrite("network"), [](std::ostream& to) {
                      throw FileTools::Error(FileTools::Error::Kind::kFormat,
                                             "Illegal number of bias nodes", nullptr, &to, 0);
                  });
              }),
              out + ": Illegal number of bias nodes");
    EXPECT_FALSE(std::filesystem::exists(out));

    WriteProgramOutput(out, CannotWrite("chart"), [](std::ostream& to) { to << "whole"; });
    std::ifstream in(out);
    std::string text;
    in >> text;
    EXPECT_EQ(text, "whole");

    std::ifstream input;
    EXPECT_EQ(ProgramErrorOf([&] { OpenProgramInput(dir + "none.par", "parameter", input); }),
              "Cannot open parameter file " + dir + "none.par: No such file or directory");
}
