#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "DriverFolder.h"

// Numbers in every file the program reads are whole words: a number with
// other characters after it, a fraction where an integer is due, and values
// that are not finite are each rejected with one line naming the file, the
// line and the word.
class DriverNumbers : public DriverFolder {
protected:
    void SetUp() override {
        DriverFolder::SetUp();
        network = File("xor.wgt");
        data = File("xor.dat");
    }
    // text with its first occurrence of from replaced by to.
    static std::string Edit(std::string text, const std::string& from, const std::string& to) {
        size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? text : text.replace(at, from.size(), to);
    }
    std::string network;
    std::string data;
};

TEST_F(DriverNumbers, NetworkAndDataFilesRejectWhatIsNoWholeNumber) {
    struct Case {
        const char* file;  // "net" or "data"
        const char* from;
        const char* to;
        std::string message;  // standard output; standard error adds the file and line
        int line;
        std::string cause = "";  // standard error only, after the message
    } cases[] = {
        {"net", "[LayerFrom = 1]", "[LayerFrom = 1e5]",
         "Number followed by other characters: \"1e5\"", 64},
        {"net", "[LayerFrom = 1]", "[LayerFrom = 0x1]",
         "Number followed by other characters: \"0x1\"", 64},
        {"net", "[NumberOfNeurons = 2]", "[NumberOfNeurons = 2.9]",
         "Integer expected, found a fraction: \"2.9\"", 23},
        {"net", "-0.309808648945586", "-1e400", "Number out of range: \"-1e400\"", 59},
        {"net", "-0.309808648945586", "inf", "Number not finite: \"inf\"", 59},
        {"net", "Gain=1.000000000000000", "Gain=nan", "Number not finite: \"nan\"", 31},
        {"data", "1 0   1", "0.5xyz 0   1", "Number followed by other characters: \"0.5xyz\"", 13},
        {"data", "1 0   1", "2abc 0   1", "Number followed by other characters: \"2abc\"", 13},
        {"data", "1 0   1", "1 0   1e", "Number followed by other characters: \"1e\"", 13},
        {"data", "[Rows = 4]", "[Rows = 1e1]", "Number followed by other characters: \"1e1\"", 6},
        {"data", "[Rows = 4]", "[Rows = 5]", "Token (number) expected", 15,
         "the data ends after 4 of the 5 rows declared"},
    };
    for (const Case& c : cases) {
        const bool net = std::string(c.file) == "net";
        WriteTextFile(dir + "/bad", Edit(net ? network : data, c.from, c.to));
        ProgramRun run = Run(std::string("WeightFile : ") + (net ? "bad" : "xor.wgt") +
                             " TrainingFile : " + (net ? "xor.dat" : "bad") +
                             " Epochs : 3 ErrorFunction : MeanSquaredError");
        EXPECT_EQ(run.status, 1) << c.to;
        EXPECT_EQ(run.out, c.message + "\n");
        EXPECT_EQ(run.err, "bad:" + std::to_string(c.line) + ": " + c.message +
                               (c.cause.empty() ? "" : ": " + c.cause) + "\n");
    }
    // An integer with a zero fraction, as other tools write it, is fine.
    WriteTextFile(dir + "/zero.wgt",
                  Edit(network, "[NumberOfNeurons = 2]", "[NumberOfNeurons = 2.0]"));
    ProgramRun run =
        Run("WeightFile : zero.wgt TrainingFile : xor.dat Epochs : 3 "
            "ErrorFunction : MeanSquaredError");
    EXPECT_EQ(run.status, 0) << run.err;
}

TEST_F(DriverNumbers, ParameterFileIntegersAreWholeWords) {
    struct Case {
        const char* parameters;
        const char* err;
    } cases[] = {
        {"Epochs : 1e3",
         "Parameter file run.par, line 1: Epochs expects an integer, found \"1e3\"\n"},
        {"Epochs :\n25abc",
         "Parameter file run.par, line 2: Epochs expects an integer, found \"25abc\"\n"},
        {"Epochs : 2.5",
         "Parameter file run.par, line 1: Epochs expects an integer, found a fraction: \"2.5\"\n"},
        {"Epochs : 3 #Features : 2 Features : 1 0x",
         "Parameter file run.par, line 1: Features expects 2 integers, found \"0x\"\n"},
        {"Epochs : 3 #Features : 3 Features : 0 1 1",
         "Parameter file run.par, line 1: #Features 3 selects more columns than data file "
         "xor.dat has inputs (2)\n"},
    };
    for (const Case& c : cases) {
        ProgramRun run = Run(std::string("WeightFile : xor.wgt TrainingFile : xor.dat "
                                         "ErrorFunction : MeanSquaredError ") +
                             c.parameters);
        EXPECT_EQ(run.status, 1) << c.parameters;
        EXPECT_EQ(run.out, "") << c.parameters;
        EXPECT_EQ(run.err, c.err) << c.parameters;
    }
    // The C forms: 0x3 is 3 iterations, as is 3.0.
    for (const char* epochs : {"0x3", "3.0", "03"}) {
        ProgramRun run = Run(std::string("WeightFile : xor.wgt TrainingFile : xor.dat "
                                         "ErrorFunction : MeanSquaredError Epochs : ") +
                             epochs);
        EXPECT_EQ(run.status, 0) << epochs;
        EXPECT_EQ(run.out.substr(run.out.rfind('\n', run.out.size() - 2) + 1, 2), "3 ") << epochs;
    }
}
