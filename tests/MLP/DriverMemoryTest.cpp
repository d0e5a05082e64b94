#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>

#include "DriverFolder.h"

// Files of a few hundred bytes that declare sizes no machine (or no memory
// limit) holds: each is refused before the memory is taken, with one line
// that gives the size asked for and the memory available.

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

// Any sanitizer's own memory needs an unlimited address space.
#if defined(__SANITIZE_THREAD__)
constexpr bool kSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool kSanitizer = true;
#else
constexpr bool kSanitizer = kAddressSanitizer;
#endif
#else
constexpr bool kSanitizer = kAddressSanitizer;
#endif

const long kLimit = 1L << 29;  // the address space the program gets: 512 MiB

std::string Layer(int number, const char* type, long neurons, const char* function) {
    return "[Layer = " + std::to_string(number) + "] [LayerType = " + type +
           "] [NumberOfNeurons = " + std::to_string(neurons) +
           "] [ActivationFunction = " + function + "] [~Layer]\n";
}

std::string Block(int from, int to, const char* type) {
    return "[ConnectionLayer] [LayerFrom = " + std::to_string(from) +
           "] [LayerTo = " + std::to_string(to) + "] [ConnectionType = " + type +
           "] [~ConnectionLayer]\n";
}

// Input layer 1 of two neurons, a hidden layer 2 of the given size and kind,
// an output layer 3 of one neuron, a bias in layer 0; blocks as given.
std::string Network(long hidden, const std::string& blocks) {
    return "[NeuralNetwork] [NetworkType = MLP]\n"
           "[NetworkInformation] [NumberOfLayers = 4] [BiasLayer = 1] [~NetworkInformation]\n" +
           Layer(0, "Simple", 1, "bias") + Layer(1, "Input", 2, "linear") +
           Layer(2, "Simple", hidden, "sigmoid") + Layer(3, "Simple", 1, "sigmoid") + blocks +
           "[~NeuralNetwork]\n";
}

}  // namespace

class DriverMemory : public DriverFolder {
protected:
    // Runs with the address space limited (not under AddressSanitizer,
    // whose shadow memory needs terabytes of address space).
    ProgramRun Run(const std::string& weights, const std::string& data, bool limited) {
        WriteTextFile(dir + "/run.par", "WeightFile : " + weights + " TrainingFile : " + data +
                                            " Epochs : 2 ErrorFunction : MeanSquaredError"
                                            " DestinationFile : out.wgt");
        return RunProgram({"run.par"}, dir, [limited] {
            if (!limited) return;
            struct rlimit limit = {static_cast<rlim_t>(kLimit), static_cast<rlim_t>(kLimit)};
            setrlimit(RLIMIT_AS, &limit);
        });
    }
};

// Sizes beyond every machine: refused with or without a limit.
TEST_F(DriverMemory, InverseHessianBeyondAnyMachineIsRefusedBeforeTraining) {
    // 2-200000-1 with bias: 2 x 200000 + 200000 + 200000 + 1 = 800001
    // trainable weights, an inverse Hessian of 800001^2 doubles (5.1 TB).
    WriteTextFile(
        dir + "/wide.wgt",
        Network(200000, Block(0, 2, "FullyConnected") + Block(0, 3, "FullyConnected") +
                            Block(1, 2, "FullyConnected") + Block(2, 3, "FullyConnected")));
    ProgramRun run = Run("wide.wgt", "xor.dat", !kAddressSanitizer);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    const std::string line =
        "Network file wide.wgt: Not enough memory to train: training needs 5.1 TB, of which 5.1 "
        "TB for the inverse Hessian of 800001 trainable weights (800001 x 800001 values); ";
    EXPECT_EQ(run.err.substr(0, line.size()), line);
    EXPECT_FALSE(FileExists(dir + "/out.wgt"));
}

// Sizes that fit a large machine but not the limit; what truly fits still
// trains under it.
TEST_F(DriverMemory, CraftedDeclarationsAreRefusedBeforeTheMemoryIsTaken) {
    if (kAddressSanitizer) GTEST_SKIP() << "AddressSanitizer needs an unlimited address space";
    WriteTextFile(dir + "/huge-layer.wgt", Network(2000000000, ""));
    WriteTextFile(dir + "/wide-layer.wgt", Network(20000000, Block(2, 3, "FullyConnected")));
    WriteTextFile(dir + "/wide-block.wgt",
                  "[NeuralNetwork] [NetworkType = Basic]\n"
                  "[NetworkInformation] [NumberOfLayers = 3] [~NetworkInformation]\n" +
                      Layer(0, "Simple", 0, "null") + Layer(1, "Input", 15000, "linear") +
                      Layer(2, "Simple", 15000, "sigmoid") + Block(1, 2, "Pruneable") +
                      "[~NeuralNetwork]\n");
    WriteTextFile(
        dir + "/wide-hidden.wgt",
        Network(12500, Block(0, 2, "FullyConnected") + Block(0, 3, "FullyConnected") +
                           Block(1, 2, "FullyConnected") + Block(2, 3, "FullyConnected")));
    // The XOR network with a fifth layer that nothing connects.
    std::string xor5 = ReadTextFile(dir + "/xor.wgt");
    xor5.replace(xor5.find("[NumberOfLayers = 4]"), 20, "[NumberOfLayers = 5]");
    xor5.replace(xor5.find("[ConnectionLayer]"), 17,
                 Layer(4, "Simple", 600000, "sigmoid") + "[ConnectionLayer]");
    WriteTextFile(dir + "/wide-unconnected.wgt", xor5);
    WriteTextFile(dir + "/many.dat",
                  "[DataSet] [Rows = 100000000] [Inputs = 2] [ExpectedOutputs = 1]\n"
                  "[Data] 0 0 0 [~Data] [~DataSet]\n");
    struct Case {
        const char* weights;
        const char* data;
        std::string line;  // the start of the line on standard error
    } cases[] = {
        {"huge-layer.wgt", "xor.dat",
         "huge-layer.wgt:5: Not enough memory for layer 2 (2000000000 neurons): the network "
         "would need 96.0 GB, "},
        {"wide-layer.wgt", "xor.dat",
         "wide-layer.wgt:5: Not enough memory for layer 2 (20000000 neurons): the network would "
         "need 960.0 MB, "},
        {"wide-block.wgt", "xor.dat",
         "wide-block.wgt:6: Not enough memory for the connection block from layer 1 to layer 2 "
         "(225000000 weights): the network would need 2.0 GB, "},
        {"wide-hidden.wgt", "xor.dat",
         "Network file wide-hidden.wgt: Not enough memory to train: training needs 20.1 GB, of "
         "which 20.0 GB for the inverse Hessian of 50001 trainable weights (50001 x 50001 "
         "values); "},
        // Few weights, but a layer whose values the evaluator keeps for a
        // chunk of rows: 600000 x 128 x 8 bytes.
        {"wide-unconnected.wgt", "xor.dat",
         "Network file wide-unconnected.wgt: Not enough memory to train: training needs 672.0 MB, "
         "of which 1.2 KB for the inverse Hessian of 9 trainable weights (9 x 9 values); "},
        {"xor.wgt", "many.dat",
         "many.dat:2: Not enough memory for the data set of 100000000 rows: it would need 7.2 "
         "GB, "},
    };
    for (const Case& c : cases) {
        ProgramRun run = Run(c.weights, c.data, true);
        EXPECT_EQ(run.status, 1) << c.weights;
        EXPECT_EQ(run.err.substr(0, c.line.size()), c.line) << run.err;
        EXPECT_EQ(run.err.substr(run.err.size() - 11), " available\n") << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_LT(run.peakKilobytes, 64 * 1024) << c.weights;  // nothing large was touched
        EXPECT_FALSE(FileExists(dir + "/out.wgt"));
    }
    // The inverse Hessian does not fit, the limited-memory method would.
    EXPECT_NE(Run("wide-hidden.wgt", "xor.dat", true)
                  .err.find("; with Minimizer : LBFGS training would need "),
              std::string::npos);

    ProgramRun run = Run("xor.wgt", "xor.dat", true);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(FileExists(dir + "/out.wgt"));
}

// A file of a few hundred bytes declaring a layer or a block of hundreds of
// megabytes holds nothing that could fill them: refused before anything is
// allocated, though the machine has the memory (no limit here).
TEST_F(DriverMemory, DeclarationsFarBeyondTheFileAreRefusedBeforeAllocating) {
    // A syntax error after the declaration: it must not be reached.
    WriteTextFile(dir + "/layer.wgt", Network(20000000, "") + "[Oops");
    WriteTextFile(dir + "/block.wgt",
                  "[NeuralNetwork] [NetworkType = Basic]\n"
                  "[NetworkInformation] [NumberOfLayers = 3] [~NetworkInformation]\n" +
                      Layer(0, "Simple", 0, "null") + Layer(1, "Input", 8000, "linear") +
                      Layer(2, "Simple", 8000, "sigmoid") + Block(1, 2, "Pruneable") +
                      "[~NeuralNetwork]\n");
    struct Case {
        const char* weights;
        std::string line;  // the start of the line on standard error
    } cases[] = {
        {"layer.wgt",
         "layer.wgt:5: Too large for its file: layer 2 (20000000 neurons) would make the network "
         "need 960.0 MB, more than the 67."},
        {"block.wgt",
         "block.wgt:6: Too large for its file: the connection block from layer 1 to layer 2 "
         "(64000000 weights) would make the network need 577."},
    };
    for (const Case& c : cases) {
        ProgramRun run = Run(c.weights, "xor.dat", false);
        EXPECT_EQ(run.status, 1) << c.weights;
        EXPECT_EQ(run.err.substr(0, c.line.size()), c.line) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_LT(run.peakKilobytes, 200 * 1024) << c.weights;  // nothing large was touched
        EXPECT_FALSE(FileExists(dir + "/out.wgt"));
    }
}

// More threads than the address space has room for stacks: the run goes on
// with the threads that could be started, says so once, and gives the
// digits of one thread.
TEST_F(DriverMemory, ThreadsTheSystemRefusesLeaveTheRunWhole) {
    if (kSanitizer) GTEST_SKIP() << "a sanitizer needs an unlimited address space";
    const std::string run =
        "WeightFile : xor.wgt TrainingFile : xor.dat Epochs : 5 ErrorFunction : MeanSquaredError";
    WriteTextFile(dir + "/one.par", run + " Threads : 1 DestinationFile : one.wgt");
    WriteTextFile(dir + "/many.par", run + " Threads : 256 DestinationFile : many.wgt");
    ProgramRun one = RunProgram({"one.par"}, dir);
    ASSERT_EQ(one.status, 0) << one.err;
    // Stacks of 8 MiB each: 256 of them need 2 GiB.
    ProgramRun many = RunProgram({"many.par"}, dir, [] {
        alarm(60);  // a hang ends the program
        struct rlimit stack = {8 << 20, 8 << 20};
        setrlimit(RLIMIT_STACK, &stack);
        struct rlimit limit = {static_cast<rlim_t>(kLimit), static_cast<rlim_t>(kLimit)};
        setrlimit(RLIMIT_AS, &limit);
    });
    EXPECT_EQ(many.status, 0) << many.err;
    EXPECT_EQ(many.out, one.out);
    EXPECT_TRUE(std::regex_search(
        many.err, std::regex("^cannot start 256 threads: Resource temporarily unavailable; going "
                             "on with [0-9]+ threads\nStopped: ")))
        << many.err;
    EXPECT_EQ(File("many.wgt"), File("one.wgt"));
}
