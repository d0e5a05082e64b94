/*
 * Runs the companion command-line programs (import, create, eval, plot, predict) and the KESTRAN
 * trainer as child processes, and checks their exit status, their standard output and error text
 * byte for byte, and the files they leave. Before each test the fixture writes a 60-row,
 * three-class CSV file. Most tests chain the programs: import turns CSV into .dat files, create
 * writes a .wgt network, KESTRAN trains it from a parameter file, and eval, predict and plot use
 * the result. Written data and networks are read back through ReadDataSet and ReadNetwork so that
 * numbers can be compared exactly. Some tests hand RunTool a lambda that sets resource limits or
 * signal dispositions, and tests skip under sanitizers that need an unlimited address space.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>

#include "DataObject/Data.h"
#include "DataObject/TDataColumns.h"
#include "FileHandler/Filer.h"
#include "FileHandler/NetworkFile.h"
#include "NeuralNets/TBasicNetwork.h"
#include "RunTool.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
// GCC defines __SANITIZE_ADDRESS__ under -fsanitize=address, while Clang reports the same through
// __has_feature, hence the nested branches.
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
// A compiler with neither the macro nor __has_feature is taken to build without AddressSanitizer.
constexpr bool kAddressSanitizer = false;
#endif

// Any sanitizer's own memory needs an unlimited address space.
#if defined(__SANITIZE_THREAD__)
constexpr bool kSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
// ThreadSanitizer sets the flag directly; in every other branch kSanitizer falls back to the
// AddressSanitizer flag, so it is true under either sanitizer.
constexpr bool kSanitizer = true;
#else
constexpr bool kSanitizer = kAddressSanitizer;
#endif
#else
constexpr bool kSanitizer = kAddressSanitizer;
#endif

// The executable paths come from macros that must be defined at compile time; each test runs
// whatever programs these strings name.
const std::string kImport = KESTRAN_IMPORT_EXE;
const std::string kCreate = KESTRAN_CREATE_EXE;
const std::string kEval = KESTRAN_EVAL_EXE;
const std::string kPlot = KESTRAN_PLOT_EXE;
const std::string kPredict = KESTRAN_PREDICT_EXE;
const std::string kKestran = KESTRAN_EXE;

// Three classes told apart by two measurements of very different scales
// (hundreds and thousandths) plus a column of noise; 20 rows per class.
std::string ThreeClassCsv() {
    // Five columns: id is a text that differs in every row, kind is the class text, and width,
    // depth and noise are numbers.
    std::string csv = "id,width,kind,depth,noise\n";
    const char* kinds[] = {"small", "medium", "large"};
    // row % 3 cycles through the classes, so rows 0, 3, 6, … are small, and each class gets
    // exactly 20 of the 60 rows.
    for (int row = 0; row < 60; ++row) {
        const int k = row % 3;
        char line[160];
        // Row 0 gives "r0,300.0,small,0.00460,0". Row 1 gives width 500 + 37·sin 1 ≈ 531.1,
        // medium, depth 0.006 + 0.0006·cos 3 ≈ 0.00541. Widths fall in 263–337, 463–537 and
        // 663–737, and depths in 0.0034–0.0046, 0.0054–0.0066 and 0.0074–0.0086, so the bands
        // never overlap.
        std::snprintf(line, sizeof line, "r%d,%.1f,%s,%.5f,%d\n", row,
                      300.0 + 200.0 * k + 37.0 * std::sin(row), kinds[k],
                      0.004 + 0.002 * k + 0.0006 * std::cos(3.0 * row), row % 7);
        csv += line;
    }
    return csv;
}

// EXPECT rather than ASSERT: a failed read is recorded, but the helper still returns whatever
// ReadDataSet left in data, and callers check the pointer with ASSERT_TRUE before using it.
std::unique_ptr<Data> ReadData(const std::string& path) {
    FileTools tools;
    Data* data = nullptr;
    EXPECT_EQ(ReadDataSet(tools, path.c_str(), &data), SUCCESS) << path;
    return std::unique_ptr<Data>(data);
}

// Callers check the returned pointer with ASSERT_TRUE before using it.
std::unique_ptr<TBasicNetwork> ReadNet(const std::string& path) {
    FileTools tools;
    return std::unique_ptr<TBasicNetwork>(ReadNetwork(tools, path.c_str(), nullptr));
}

// The lines of a CSV file of numbers (the header line and any text column
// dropped) as doubles.
std::vector<std::vector<double>> Numbers(const std::string& csv) {
    // A cell is kept only when strtod consumes all of it, so "small" and "r5" are dropped while
    // "0.5" stays. An empty cell also passes, because end points straight at the terminator, and
    // it becomes 0.
    std::vector<std::vector<double>> rows;
    std::istringstream lines(csv);
    std::string line;
    // The first getline throws away the header line; on an empty string the loop never runs and
    // the result is empty.
    std::getline(lines, line);
    while (std::getline(lines, line)) {
        // Every data line opens a row even when none of its cells is numeric, so row indexes
        // follow the data line indexes.
        rows.emplace_back();
        std::istringstream cells(line);
        std::string cell;
        while (std::getline(cells, cell, ',')) {
            char* end = nullptr;
            const double value = std::strtod(cell.c_str(), &end);
            if (*end == '\0') rows.back().push_back(value);
        }
    }
    return rows;
}

}  // namespace

// Runs in a fresh directory holding the three-class CSV file.
class Programs : public testing::Test {
protected:
    // SetUp runs before each TEST_F body, so every test starts with kinds.csv present, and a test
    // may overwrite it.
    void SetUp() override { dir.Write("kinds.csv", ThreeClassCsv()); }
    // Passes dir.Path() to RunTool. The tests rely on relative names in arguments resolving to the
    // same files that dir.Read, dir.Write and dir.Exists use.
    ToolRun Run(const std::string& program, const std::vector<std::string>& arguments) {
        return RunTool(program, arguments, dir.Path());
    }
    // Each fixture instance owns its own directory, so files never carry over from one test to the
    // next.
    ScratchDirectory dir;
};

TEST_F(Programs, HelpAndVersion) {
    // Only the companion programs must start their help with the kestran- usage prefix, show an
    // Example section and print the version line, so kKestran is left out of this loop.
    for (const std::string& program : {kImport, kCreate, kEval, kPlot, kPredict}) {
        ToolRun run = Run(program, {"--help"});
        EXPECT_EQ(run.status, 0) << program;
        // rfind(prefix, 0) == 0 is a starts-with check: it only accepts a match that begins at
        // position 0.
        EXPECT_EQ(run.out.rfind("Usage: kestran-", 0), 0u) << program;
        EXPECT_NE(run.out.find("\nExample:\n"), std::string::npos) << program;
        EXPECT_NE(run.out.find("--version"), std::string::npos) << program;
        EXPECT_EQ(run.err, "");
        run = Run(program, {"--version"});
        EXPECT_EQ(run.status, 0);
        EXPECT_NE(run.out.find(" (KESTRAN) 1.0.0\n"), std::string::npos) << run.out;
    }
    // -h is --help wherever it stands, KESTRAN's included: it never becomes
    // the name of a file to write.
    for (const std::string& program : {kImport, kCreate, kEval, kPlot, kPredict, kKestran}) {
        const ToolRun help = Run(program, {"--help"});
        const ToolRun run = Run(program, {"-h"});
        EXPECT_EQ(run.status, 0) << program;
        EXPECT_EQ(run.out, help.out) << program;
        EXPECT_EQ(run.err, "") << program;
    }
    // -h in front of other options still wins: create prints help and stops before writing
    // anything, so no file named -h appears.
    ToolRun run = Run(kCreate, {"-h", "--layers", "2,2,1"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out.rfind("Usage: kestran-create", 0), 0u);
    EXPECT_FALSE(dir.Exists("-h"));
    // Any other word with one dash is an unknown option, not a file name.
    run = Run(kCreate, {"-o", "--layers", "2,2,1"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "kestran-create: unknown option -o (see kestran-create --help)\n");
    EXPECT_FALSE(dir.Exists("-o"));
}

TEST_F(Programs, ImportWithAStratifiedSplit) {
    // Test fraction 0.25, drawn per class: 0.25 × 20 = 5 rows of each class go to test.dat, 15 in
    // all, and 45 stay in train.dat.
    ToolRun run =
        Run(kImport, {"kinds.csv", "train.dat", "--class", "kind", "--inputs", "width,depth",
                      "--test", "test.dat", "--test-fraction", "0.25", "--seed", "4"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out,
              "wrote train.dat: 45 rows, 2 inputs, 3 outputs\n"
              "wrote test.dat: 15 rows, 2 inputs, 3 outputs\n"
              "classes: large medium small\n");
    EXPECT_EQ(run.err, "");
    std::unique_ptr<Data> train = ReadData(dir / "train.dat");
    std::unique_ptr<Data> test = ReadData(dir / "test.dat");
    ASSERT_TRUE(train && test);
    EXPECT_EQ(train->GetNumInputs(), 2);
    // Three outputs, one per class: the kind column is one-hot encoded.
    EXPECT_EQ(train->GetNumOutputs(), 3);
    // 5 of each class's 20 rows went to the test file, rows in file order.
    std::vector<int> perClass(3, 0);
    for (int row = 0; row < test->GetNumRows(); ++row) {
        for (int k = 0; k < 3; ++k) {
            double value = 0;
            test->GetOutputDatum(row, k, &value);
            // Outputs are one-hot, so adding value == 1.0 (1 or 0) per output column counts the
            // rows of each class.
            perClass[static_cast<size_t>(k)] += value == 1.0;
        }
    }
    EXPECT_EQ(perClass, (std::vector<int>{5, 5, 5}));
    const std::string text = dir.Read("test.dat");
    // The data file must begin with this comment block. It records the source file, the row count,
    // the class numbering and the column list that create copies into a network.
    EXPECT_EQ(text.rfind("/* Written by kestran-import from kinds.csv: 15 of its 60 data rows.\n"
                         "   Inputs: width depth\n"
                         "   Outputs: one per class of column kind, 1 for the row's class and 0 "
                         "for the others:\n"
                         "   class 0 = large\n   class 1 = medium\n   class 2 = small\n"
                         "   The columns, as kestran-create puts them into a network:\n"
                         "[DataColumns]\n[Input Name=width ]\n[Input Name=depth ]\n"
                         "[Classes Name=kind Level=large Level=medium Level=small ]\n"
                         "[~DataColumns]\n*/\n",
                         0),
              0u)
        << text;

    // The same seed gives the same files, another seed another split.
    const std::string first = dir.Read("test.dat");
    // --class 2 and --inputs 1,3 name kind, width and depth by zero-based position, in the
    // --name=value form. With the same seed the resulting test.dat must match the one from the
    // names byte for byte.
    Run(kImport, {"kinds.csv", "train.dat", "--class", "2", "--inputs", "1,3", "--test", "test.dat",
                  "--test-fraction=0.25", "--seed=4"});
    EXPECT_EQ(dir.Read("test.dat"), first);
    // Only the seed changes from the first run, yet test.dat must differ.
    Run(kImport, {"kinds.csv", "train.dat", "--class", "kind", "--inputs", "width,depth", "--test",
                  "test.dat", "--test-fraction", "0.25", "--seed", "5"});
    EXPECT_NE(dir.Read("test.dat"), first);

    // A validation part beside the test part: the same test rows, and 4 of
    // each class's 20 rows (0.2) held out for validation from the rest.
    run = Run(kImport,
              {"kinds.csv", "train.dat", "--class", "kind", "--inputs", "width,depth", "--test",
               "test.dat", "--test-fraction", "0.25", "--seed", "4", "--validation", "val.dat"});
    ASSERT_EQ(run.status, 0) << run.err;
    // 60 rows − 15 test − 12 validation (4 per class) = 33 training rows.
    EXPECT_EQ(run.out,
              "wrote train.dat: 33 rows, 2 inputs, 3 outputs\n"
              "wrote test.dat: 15 rows, 2 inputs, 3 outputs\n"
              "wrote val.dat: 12 rows, 2 inputs, 3 outputs\n"
              "classes: large medium small\n");
    // The test rows are drawn first and do not move when a validation file is added; validation
    // rows come out of the remainder.
    EXPECT_EQ(dir.Read("test.dat"), first);
    std::unique_ptr<Data> validation = ReadData(dir / "val.dat");
    // Read again because the validation run rewrote train.dat. The test pointer from the first
    // read stays valid, since test.dat is unchanged.
    train = ReadData(dir / "train.dat");
    ASSERT_TRUE(validation && train);
    // Collects the (width, depth) pair of every row of the three files.
    std::vector<std::vector<double>> seen;  // every row of the three files once
    for (Data* part : {train.get(), test.get(), validation.get()}) {
        for (int row = 0; row < part->GetNumRows(); ++row) {
            std::vector<double> values(2);
            part->GetInputRow(row, values.data());
            seen.push_back(values);
        }
    }
    std::sort(seen.begin(), seen.end());
    // After sorting, adjacent_find finds any two equal neighbours. No duplicates together with 60
    // entries shows the files share no row and lose none, which holds as long as no two generated
    // rows have the same pair.
    EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end());
    EXPECT_EQ(seen.size(), 60u);

    // Without --inputs the text column id is an input too, one per row: a
    // warning, since it looks like an identifier.
    run = Run(kImport, {"kinds.csv", "ids.dat", "--class", "kind"});
    ASSERT_EQ(run.status, 0) << run.err;
    // 63 inputs: each of the 60 distinct id texts becomes an input column of its own, plus width,
    // depth and noise.
    EXPECT_EQ(run.out,
              "wrote ids.dat: 60 rows, 63 inputs, 3 outputs\nclasses: large medium small\n");
    // The warning goes to stderr while the status stays 0: the import succeeds.
    EXPECT_EQ(run.err,
              "kestran-import: warning: kinds.csv: column id has another text in every row, each "
              "an input of its own: an identifier? (--inputs leaves it out)\n");

    // Without a split every row is written, numeric outputs taken as they are.
    run = Run(kImport, {"kinds.csv", "all.dat", "--inputs", "1", "--outputs", "2"});
    // No --test or --validation is given, so there is no split and all 60 rows go to all.dat.
    ASSERT_EQ(run.status, 0) << run.err;
    std::unique_ptr<Data> all = ReadData(dir / "all.dat");
    ASSERT_TRUE(all);
    EXPECT_EQ(all->GetNumRows(), 60);
    double noise = 0;
    // Output 1 of row 59 must be 59 % 7 = 3, the noise cell of that row, copied unchanged and not
    // treated as a class.
    all->GetOutputDatum(59, 1, &noise);
    EXPECT_EQ(noise, 59 % 7);
}

// Class weights: balanced ones from the training rows of an imbalanced
// file (20 small, 10 medium, 4 large rows), for the training and the
// validation rows, times a column of weights; the summary says how they were
// formed, and KESTRAN trains a relu network with them.
TEST_F(Programs, ImportWritesRowWeightsThatKestranReads) {
    // Rows are generated class by class: width 300 + 200k + 7i, depth k + 0.1i, and a weight
    // column alternating "2" (even i) and "0.5".
    std::string csv = "width,kind,depth,w\n";
    const char* kinds[] = {"small", "medium", "large"};
    // 20 + 10 + 4 = 34 rows, deliberately imbalanced so that the balanced weights differ per
    // class.
    const int counts[] = {20, 10, 4};
    for (int k = 0; k < 3; ++k) {
        for (int i = 0; i < counts[k]; ++i) {
            csv += std::to_string(300 + 200 * k + 7 * i) + "," + kinds[k] + "," +
                   std::to_string(k + 0.1 * i) + "," + (i % 2 == 0 ? "2" : "0.5") + "\n";
        }
    }
    dir.Write("few.csv", csv);
    // Validation fraction 0.25 per class takes 5 + 3 + 1 = 9 rows, leaving 25 for training.
    // Balanced weights are computed from the training rows only.
    ToolRun run = Run(kImport, {"few.csv", "train.dat", "--class", "kind", "--inputs",
                                "width,depth", "--validation", "val.dat", "--validation-fraction",
                                "0.25", "--seed", "2", "--class-weight", "balanced",
                                "--weights-out", "w.txt", "--validation-weights-out", "vw.txt"});
    ASSERT_EQ(run.status, 0) << run.err;
    // Training rows: 15 small, 7 medium, 3 large (N = 25, C = 3).
    EXPECT_EQ(run.out,
              "wrote train.dat: 25 rows, 2 inputs, 3 outputs\n"
              "wrote val.dat: 9 rows, 2 inputs, 3 outputs\n"
              "wrote w.txt: weights of the 25 rows of train.dat: balanced class weights\n"
              "wrote vw.txt: weights of the 9 rows of val.dat: balanced class weights\n"
              "classes: large medium small\n"
              "class weights (N / (C n_c) over the 25 rows of train.dat): large=2.7777777777777777 "
              "medium=1.1904761904761905 small=0.5555555555555556\n");
    // The weight file starts with a comment naming its source and how the weights were formed; the
    // numbers follow, one per row.
    const std::string weights = dir.Read("w.txt");
    EXPECT_EQ(weights.rfind("/* Row weights written by kestran-import from few.csv, one per row "
                            "of train.dat: balanced class weights */\n",
                            0),
              0u)
        << weights;
    // Each class weighs N / C = 25 / 3 in all; the rows come in file order.
    const std::vector<double> expected = {25.0 / 9.0, 25.0 / 21.0, 25.0 / 45.0};
    std::unique_ptr<Data> train = ReadData(dir / "train.dat");
    std::istringstream lines(weights.substr(weights.find("*/") + 3));
    for (int row = 0; row < train->GetNumRows(); ++row) {
        double w = 0.0;
        lines >> w;
        // The class is the position of the 1.0 in the row's one-hot outputs.
        int k = 0;
        for (int c = 0; c < 3; ++c) {
            double value = 0.0;
            train->GetOutputDatum(row, c, &value);
            if (value == 1.0) k = c;
        }
        // An exact comparison: the weight text in the file must read back as the very double
        // 25.0/9.0 (or 25.0/21.0, 25.0/45.0), so it has to be written with full precision.
        EXPECT_EQ(w, expected[static_cast<size_t>(k)]) << row;
    }
    double rest = 0.0;
    // One weight per row and no more: after the last row, reading further must fail.
    EXPECT_FALSE(lines >> rest);

    // The column of weights times the class weights by label.
    run = Run(kImport, {"few.csv", "all.dat", "--class", "kind", "--inputs", "width,depth",
                        "--weight", "w", "--class-weight", "large=4", "--weights-out", "w2.txt"});
    // Without a split, all 34 rows go to all.dat; classes not named in --class-weight keep weight
    // 1.
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out,
              "wrote all.dat: 34 rows, 2 inputs, 3 outputs\n"
              "wrote w2.txt: weights of the 34 rows of all.dat: the values of column w times "
              "the class weights by label\n"
              "classes: large medium small\n"
              "class weights: large=4 medium=1 small=1\n");
    const std::string byLabel = dir.Read("w2.txt");
    // Small rows come first in the file and have class weight 1, so the column's 2, 0.5, 2 appear
    // unchanged.
    EXPECT_NE(byLabel.find("*/\n2\n0.5\n2\n"), std::string::npos) << byLabel;
    // The four large rows carry 2, 0.5, 2, 0.5, and times the class weight 4 that gives 8, 2, 8,
    // 2. No other class produces this run.
    EXPECT_NE(byLabel.find("\n8\n2\n8\n2\n"), std::string::npos) << byLabel;

    // 39 trainable weights = 2·6 + 6·3 + 6 + 3 bias weights.
    ASSERT_EQ(Run(kCreate, {"net.wgt", "--layers", "2,6,3", "--hidden", "relu", "--output",
                            "softmax", "--standardize", "train.dat"})
                  .out,
              "wrote net.wgt: 2-6-3 network, relu hidden, softmax output, bias, inputs scaled "
              "from train.dat, 39 trainable weights\n");
    // The parameter file is a single line of "Key : value" pairs. RowWeightFile and
    // ValidationWeightFile point KESTRAN at the two weight files import wrote.
    dir.Write("run.par",
              "WeightFile : net.wgt TrainingFile : train.dat ErrorFunction : CrossEntropy "
              "Epochs : 10 RowWeightFile : w.txt ValidationFile : val.dat "
              "ValidationWeightFile : vw.txt DestinationFile : trained.wgt\n");
    const ToolRun trained = Run(kKestran, {"run.par"});
    EXPECT_EQ(trained.status, 0) << trained.err;
    // The kept-iteration message is printed on stderr, not stdout.
    EXPECT_NE(trained.err.find("Kept: the network of iteration"), std::string::npos);
}

// Import, create with the scaling layer, train, evaluate, plot: the whole
// road. The trained network applied to the raw test rows gives exactly the
// outputs of the same network without its scaling layer applied to inputs
// scaled beforehand.
TEST_F(Programs, ScalingLayerEqualsScalingTheInputsBeforehand) {
    // No --test-fraction is given, so the default split applies; eval later finds 12 rows in
    // test.dat.
    ASSERT_EQ(Run(kImport, {"kinds.csv", "train.dat", "--class", "kind", "--inputs", "width,depth",
                            "--test", "test.dat", "--seed", "2"})
                  .status,
              0);
    // 33 = 2·4 + 4·3 + 2·3 for the skip block + 4 + 3 biases. The scaling layer's weights are not
    // counted as trainable.
    ToolRun run = Run(kCreate, {"net.wgt", "--layers", "2,4,3", "--skip", "--standardize",
                                "train.dat", "--seed", "11"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out,
              "wrote net.wgt: 2-4-3 network, sigmoid hidden, sigmoid output, bias, skip, inputs "
              "scaled from train.dat, 33 trainable weights\n");
    // 40 epochs with cross-entropy. The trained network goes to trained.wgt, while net.wgt stays
    // as created.
    dir.Write("train.par",
              "WeightFile : net.wgt TrainingFile : train.dat Epochs : 40 "
              "ErrorFunction : CrossEntropy DestinationFile : trained.wgt");
    run = Run(kKestran, {"train.par"});
    ASSERT_EQ(run.status, 0) << run.err;
    // KESTRAN's stdout holds the per-iteration progress lines, saved here for the plot at the end.
    dir.Write("progress.txt", run.out);

    run = Run(kEval, {"trained.wgt", "test.dat", "--predictions", "predictions.csv"});
    ASSERT_EQ(run.status, 0) << run.err;
    // 12 rows: the default split put 12 of the 60 rows into test.dat.
    EXPECT_EQ(run.out.rfind("rows            12\nRMS error       ", 0), 0u) << run.out;
    EXPECT_NE(run.out.find("accuracy        "), std::string::npos);
    // The confusion table's header row and its first row label, with the classes in sorted order.
    EXPECT_NE(run.out.find("\n         large  medium   small\nlarge   "), std::string::npos)
        << run.out;
    // Numbers drops the header and the text column "predicted", leaving the three output values of
    // each row.
    const std::vector<std::vector<double>> predicted = Numbers(dir.Read("predictions.csv"));
    ASSERT_EQ(predicted.size(), 12u);
    EXPECT_EQ(dir.Read("predictions.csv").rfind("large,medium,small,predicted\n", 0), 0u);
    // Any number of threads: the same report and predictions, digit for digit.
    ToolRun threaded =
        Run(kEval, {"trained.wgt", "test.dat", "--predictions", "threads.csv", "--threads", "3"});
    ASSERT_EQ(threaded.status, 0) << threaded.err;
    // The report with 3 threads must equal the single-thread report character for character.
    EXPECT_EQ(threaded.out, run.out);
    EXPECT_EQ(dir.Read("threads.csv"), dir.Read("predictions.csv"));

    // The network without its scaling layer: the blocks that left the
    // scaled layer (2) now leave the input layer.
    std::unique_ptr<TBasicNetwork> trained = ReadNet(dir / "trained.wgt");
    // The network is read twice: trained keeps its scaling blocks for the hand computation below,
    // and plain is rewired.
    std::unique_ptr<TBasicNetwork> plain = ReadNet(dir / "trained.wgt");
    ASSERT_TRUE(trained && plain);
    // The layer count is taken before removal, since `to` indexes the original numbering.
    const int layers = plain->GetNumLayers();
    std::vector<std::vector<double>> moved(static_cast<size_t>(layers));
    // Every layer above 2 that layer 2 feeds. With --skip this is both the hidden and the output
    // layer.
    for (int to = 3; to < layers; ++to) {
        TBasicConnections* block = plain->GetConnections(2, to);
        // Unconnected blocks leave moved[to] empty; the rewiring loop below skips those.
        if (!block->IsConnected()) continue;
        for (int f = 0; f < 2; ++f) {
            for (int t = 0; t < plain->GetLayer(to)->GetNumNeurons(); ++t) {
                // Weights are saved row by row: from-neuron f (two scaled neurons), then each
                // to-neuron t. The copy back uses the same order.
                moved[static_cast<size_t>(to)].push_back(*block->GetWeight(f, t));
            }
        }
    }
    // Removing layer 2 shifts every higher layer down by one, so layer `to` is now `to - 1`.
    plain->RemoveLayer(2);
    for (int to = 3; to < layers; ++to) {
        if (moved[static_cast<size_t>(to)].empty()) continue;
        // Connects the input layer 1 to the shifted layer and fills the new block with the saved
        // weights in the saved order.
        plain->Connect(1, to - 1);
        TBasicConnections* block = plain->GetConnections(1, to - 1);
        size_t k = 0;
        for (int f = 0; f < 2; ++f) {
            for (int t = 0; t < plain->GetLayer(to - 1)->GetNumNeurons(); ++t) {
                *block->GetWeight(f, t) = moved[static_cast<size_t>(to)][k++];
            }
        }
    }
    // Equal weight counts show that every moved block was recreated with exactly its old size.
    ASSERT_EQ(plain->GetNumWeights(0), trained->GetNumWeights(0));

    // Scale the raw test inputs as the scaled layer does: the bias block's
    // sum first, then the input block's.
    std::unique_ptr<Data> test = ReadData(dir / "test.dat");
    // The scaled layer takes its factors from the diagonal of block 1→2: scaled neuron i reads
    // only input i through weight (i, i).
    TBasicConnections* scale = trained->GetConnections(1, 2);
    // Block 0→2 supplies the shift; its source neuron's output is taken as 1.0 here.
    TBasicConnections* shift = trained->GetConnections(0, 2);
    for (int row = 0; row < test->GetNumRows(); ++row) {
        double scaled[2];
        for (int i = 0; i < 2; ++i) {
            double x = 0;
            test->GetInputDatum(row, i, &x);
            // The terms are written out with + 0.0 and in this order so that the doubles match the
            // scaled layer's sums, since the EXPECT_EQ below allows no rounding difference.
            const double fromBias = (*shift->GetWeight(0, i) * 1.0 + 0.0) + 0.0;
            scaled[i] = (*scale->GetWeight(i, i) * x + 0.0) + fromBias;
        }
        double outputs[3];
        // The plain network, without a scaling layer, gets the inputs scaled by hand.
        plain->Recall(scaled, outputs);
        for (int k = 0; k < 3; ++k) {
            // An exact match requires eval to have written its predictions with enough digits to
            // read back the same doubles.
            EXPECT_EQ(outputs[k], predicted[static_cast<size_t>(row)][static_cast<size_t>(k)])
                << "row " << row << " output " << k;
        }
    }

    // One progress file gives one curve.
    run = Run(kPlot, {"progress.txt", "chart.svg", "--title", "kinds"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.rfind("wrote chart.svg: 1 curve", 0), 0u) << run.out;
    // The curve is labelled progress, after its file, while the --title value kinds is passed
    // separately.
    EXPECT_NE(dir.Read("chart.svg").find(">progress</text>"), std::string::npos);
}

// The classifier's road: a softmax output layer, trained with early
// stopping on the rows held back, its progress file drawn with both curves.
// kestran-eval measures on those rows the categorical cross-entropy that
// KESTRAN reported for the network it kept, and the outputs of every row
// add up to 1.
TEST_F(Programs, SoftmaxClassifierWithEarlyStoppingAndProgressFile) {
    // The default split again, into held.dat; those rows serve as the validation set during
    // training.
    ASSERT_EQ(Run(kImport, {"kinds.csv", "train.dat", "--class", "kind", "--inputs", "width,depth",
                            "--test", "held.dat", "--seed", "2"})
                  .status,
              0);
    // 27 = 2·4 + 4·3 + 4 + 3: no skip block this time.
    ToolRun run = Run(kCreate, {"net.wgt", "--layers", "2,4,3", "--output", "softmax",
                                "--standardize", "train.dat", "--seed", "11"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out,
              "wrote net.wgt: 2-4-3 network, sigmoid hidden, softmax output, bias, inputs scaled "
              "from train.dat, 27 trainable weights\n");
    // Up to 200 epochs, with Patience 5 on held.dat. ProgressFile writes progress.csv, which holds
    // training and validation errors.
    dir.Write("train.par",
              "WeightFile : net.wgt TrainingFile : train.dat Epochs : 200 "
              "ErrorFunction : CrossEntropy DestinationFile : trained.wgt "
              "ValidationFile : held.dat Patience : 5 ProgressFile : progress.csv");
    run = Run(kKestran, {"train.par"});
    ASSERT_EQ(run.status, 0) << run.err;
    // The kept network's line on stderr, and within it the validation error printed after it.
    const size_t kept = run.err.find("Kept: the network of iteration ");
    ASSERT_NE(kept, std::string::npos) << run.err;
    const size_t at = run.err.find("validation error ", kept);
    ASSERT_NE(at, std::string::npos);
    // 17 is the length of "validation error ", so the substring is the printed number, up to the
    // end of that line.
    const std::string validationError = run.err.substr(at + 17, run.err.find('\n', at) - at - 17);

    run = Run(kEval, {"trained.wgt", "held.dat", "--predictions", "predictions.csv"});
    ASSERT_EQ(run.status, 0) << run.err;
    // eval must print the same digits as cross-entropy on the same rows; that only holds when
    // KESTRAN kept and wrote the network it measured.
    EXPECT_NE(run.out.find("\ncross-entropy   " + validationError + "\n"), std::string::npos)
        << run.out << validationError;
    for (const std::vector<double>& row : Numbers(dir.Read("predictions.csv"))) {
        ASSERT_EQ(row.size(), 3u);
        // 1e-15 absorbs the rounding of adding three doubles, whose sum should be 1.
        EXPECT_NEAR(row[0] + row[1] + row[2], 1.0, 1e-15);
    }

    run = Run(kPlot, {"progress.csv", "chart.svg"});
    ASSERT_EQ(run.status, 0) << run.err;
    // progress.csv holds the training and the validation errors, hence two curves.
    EXPECT_EQ(run.out.rfind("wrote chart.svg: 2 curves", 0), 0u) << run.out;
    EXPECT_NE(dir.Read("chart.svg").find(">progress (validation)</text>"), std::string::npos);
}

TEST_F(Programs, CreateWritesTheSameFileForTheSameSeed) {
    ASSERT_EQ(Run(kCreate, {"a.wgt", "--layers", "3,5,2", "--hidden", "tanh", "--output", "linear",
                            "--seed", "8"})
                  .status,
              0);
    ASSERT_EQ(Run(kCreate, {"b.wgt", "--layers", "3,5,2", "--hidden", "tanh", "--output", "linear",
                            "--seed", "8"})
                  .status,
              0);
    ASSERT_EQ(Run(kCreate, {"c.wgt", "--layers", "3,5,2", "--hidden", "tanh", "--output", "linear",
                            "--seed", "9"})
                  .status,
              0);
    // Same seed, same file byte for byte; a different seed changes the file.
    EXPECT_EQ(dir.Read("a.wgt"), dir.Read("b.wgt"));
    EXPECT_NE(dir.Read("a.wgt"), dir.Read("c.wgt"));
    std::unique_ptr<TBasicNetwork> network = ReadNet(dir / "a.wgt");
    ASSERT_TRUE(network);
    // 32 = 3·5 + 5·2 weights + 5 + 2 biases.
    EXPECT_EQ(network->GetNumWeights(0), 3 * 5 + 5 * 2 + 5 + 2);

    // --init R bounds every weight; --no-bias drops the bias weights.
    ASSERT_EQ(Run(kCreate, {"d.wgt", "--layers", "3,5,2", "--init", "0.01", "--no-bias"}).status,
              0);
    network = ReadNet(dir / "d.wgt");
    std::vector<double> weights(static_cast<size_t>(network->GetNumWeights(0)));
    // 25 = 3·5 + 5·2: with --no-bias, only the layer-to-layer weights remain.
    ASSERT_EQ(weights.size(), 25u);
    network->GetWeights(weights.data(), 0);
    // Each initial weight lies within ±0.01.
    for (double w : weights) EXPECT_LE(std::fabs(w), 0.01);
}

// Every bad input ends with one line on standard error and status 1.
TEST_F(Programs, BadInputsAreRejectedWithOneLine) {
    dir.Write("ragged.csv", "a,b,c\n1,2,3\n4,5\n");
    dir.Write("word.csv", "a,b\n1,2\n3,x\n");
    // The third line is a tag the network reader does not expect; eval reports it with file and
    // line.
    dir.Write("net.wgt", "[NeuralNetwork]\n[NetworkType = MLP]\n[Bogus]\n");
    // small.dat has 3 inputs and 1 output, which fits neither a 4-input create nor the 2-2
    // good.wgt.
    dir.Write("small.dat",
              "[DataSet] [Rows = 1] [Inputs = 3] [ExpectedOutputs = 1] [Data]\n"
              "1 2 3 1\n[~Data] [~DataSet]\n");
    // fit.dat matches good.wgt, 2 inputs and 2 outputs, so only the option under test can fail.
    dir.Write("fit.dat",
              "[DataSet] [Rows = 1] [Inputs = 2] [ExpectedOutputs = 2] [Data]\n"
              "1 2 1 0\n[~Data] [~DataSet]\n");
    dir.Write("bad.dat",
              "[DataSet] [Rows = 1] [Inputs = 2]\n[ExpectedOutputs = 2] [Data]\n"
              "1 2 x 0\n[~Data] [~DataSet]\n");
    // A data file declaring GeneratedOutputs is refused as training data.
    dir.Write("result.dat",
              "[DataSet] [Rows = 1] [Inputs = 2] [ExpectedOutputs = 2] "
              "[GeneratedOutputs = 1] [Data]\n1 2 1 0 5\n[~Data] [~DataSet]\n");
    dir.Write("nothing.txt", "no progress here\n");
    // good.wgt is a 2-2 network, written before the cases run.
    ASSERT_EQ(Run(kCreate, {"good.wgt", "--layers", "2,2"}).status, 0);
    struct Case {
        // A reference to one of the namespace-scope path strings, which outlive the cases array.
        const std::string& program;
        std::vector<std::string> arguments;
        std::string message;
    } cases[] = {
        {kImport,
         {"kinds.csv"},
         "Usage: kestran-import IN.csv OUT.dat [options] (see kestran-import --help)"},
        {kImport,
         {"kinds.csv", "o.dat", "--klass", "kind"},
         "kestran-import: unknown option --klass (see kestran-import --help)"},
        {kImport,
         {"kinds.csv", "o.dat", "--class"},
         "kestran-import: --class needs a value (see kestran-import --help)"},
        {kImport,
         {"missing.csv", "o.dat"},
         "Cannot open CSV file missing.csv: No such file or directory"},
        {kImport, {"ragged.csv", "o.dat"}, "ragged.csv:3: 2 fields, but line 1 has 3"},
        {kImport,
         {"word.csv", "o.dat"},
         "word.csv:3: column 1 (b): \"x\" is not a number (--categorical 1 takes the column's "
         "cells as texts)"},
        {kImport,
         {"kinds.csv", "o.dat", "--class", "kind", "--outputs", "1"},
         "kestran-import: --class and --outputs exclude each other"},
        {kImport,
         {"kinds.csv", "o.dat", "--test", "t.dat", "--test-fraction", "1.5"},
         "kestran-import: --test-fraction must lie between 0 and 1, not 1.5"},
        {kImport,
         {"kinds.csv", "o.dat", "--test-fraction", "0.5"},
         "kestran-import: --test-fraction needs --test TEST.dat"},
        {kImport,
         {"kinds.csv", "o.dat", "--validation-fraction", "0.5"},
         "kestran-import: --validation-fraction needs --validation VAL.dat"},
        {kImport,
         {"kinds.csv", "o.dat", "--test", "t.dat", "--validation", "v.dat", "--test-fraction",
          "0.5", "--validation-fraction", "0.5"},
         "kestran-import: --test-fraction 0.5 and --validation-fraction 0.5 leave no rows for "
         "o.dat"},
        {kImport,
         {"kinds.csv", "o.dat", "--test", "t.dat", "--validation", "./t.dat"},
         "kestran-import: --test and --validation name the same file ./t.dat"},
        {kImport,
         {"kinds.csv", "o.dat", "--seed", "3"},
         "kestran-import: --seed needs --test TEST.dat or --validation VAL.dat"},
        {kImport,
         {"kinds.csv", "o.dat", "--test", "t.dat", "--seed", "-3"},
         "kestran-import: --seed needs a whole number from 0 to 4294967295, not \"-3\" "
         "(see kestran-import --help)"},
        {kImport,
         {"kinds.csv", "no/such/dir/o.dat", "--inputs", "1"},
         "Cannot write data file no/such/dir/o.dat: No such file or directory"},
        {kImport,
         {"kinds.csv", "kinds.csv"},
         "Cannot write data file kinds.csv: Is the CSV file kinds.csv"},
        {kImport,
         {"kinds.csv", "o.dat", "--inputs", "1", "--class-weight", "balanced"},
         "kestran-import: --class-weight needs --class COL"},
        {kImport,
         {"kinds.csv", "o.dat", "--class", "kind", "--inputs", "1", "--class-weight", "balanced"},
         "kestran-import: --class-weight needs --weights-out W.txt, the file of the weights"},
        {kImport,
         {"kinds.csv", "o.dat", "--inputs", "1", "--weight", "noise"},
         "kestran-import: --weight needs --weights-out W.txt, the file of the weights"},
        {kImport,
         {"kinds.csv", "o.dat", "--inputs", "1", "--weights-out", "w.txt"},
         "kestran-import: --weights-out needs --class-weight or --weight"},
        {kImport,
         {"kinds.csv", "o.dat", "--inputs", "1", "--weight", "4", "--weights-out", "w.txt",
          "--validation-weights-out", "v.txt"},
         "kestran-import: --validation-weights-out needs --validation VAL.dat"},
        {kImport,
         {"kinds.csv", "o.dat", "--inputs", "1", "--weight", "4", "--weights-out", "o.dat"},
         "kestran-import: OUT.dat and --weights-out name the same file o.dat"},
        {kImport,
         {"kinds.csv", "o.dat", "--inputs", "1", "--weight", "4", "--weights-out", "kinds.csv"},
         "Cannot write row weight file kinds.csv: Is the CSV file kinds.csv"},
        {kImport,
         {"kinds.csv", "o.dat", "--class", "kind", "--inputs", "1", "--class-weight", "tiny=2",
          "--weights-out", "w.txt"},
         "kestran-import: --class-weight names \"tiny\", which is not a class of column kind "
         "(its classes: large medium small)"},
        {kImport,
         {"kinds.csv", "o.dat", "--class", "kind", "--inputs", "1", "--class-weight",
          "large=0,medium=0,small=0", "--weights-out", "w.txt"},
         "kestran-import: every row of o.dat weighs 0: KESTRAN needs a row that weighs more"},
        {kCreate, {"n.wgt"}, "kestran-create: --layers is required, for example --layers 4,8,3"},
        {kCreate,
         {"n.wgt", "--layers", "4"},
         "kestran-create: --layers needs at least two neuron counts from 1 up, separated by "
         "commas (inputs first, outputs last), not \"4\""},
        {kCreate,
         {"n.wgt", "--layers", "4,0,3"},
         "kestran-create: --layers needs at least two neuron counts from 1 up, separated by "
         "commas (inputs first, outputs last), not \"4,0,3\""},
        {kCreate,
         {"n.wgt", "--layers", "4,3", "--hidden", "elu"},
         "kestran-create: --hidden must be sigmoid, tanh, relu or linear, not \"elu\""},
        {kCreate,
         {"n.wgt", "--layers", "4,3", "--output", "relu"},
         "kestran-create: --output must be sigmoid, linear or softmax, not \"relu\""},
        {kCreate,
         {"n.wgt", "--layers", "4,3", "--output", "tanh"},
         "kestran-create: --output must be sigmoid, linear or softmax, not \"tanh\""},
        {kCreate,
         {"n.wgt", "--layers", "4,3", "--skip"},
         "kestran-create: --skip needs a hidden layer: without one the inputs feed the output "
         "layer anyway"},
        {kCreate,
         {"n.wgt", "--layers", "4,3", "--init", "0"},
         "kestran-create: --init must be a number above 0, not 0"},
        {kCreate,
         {"n.wgt", "--layers", "4,3", "--standardize", "missing.dat"},
         "Unable to open data file missing.dat: No such file or directory"},
        {kCreate,
         {"n.wgt", "--layers", "4,3", "--standardize", "small.dat"},
         "Data file small.dat has 3 inputs, but --layers starts with 4"},
        {kCreate,
         {"n.wgt", "--layers", "20000,20000"},
         "kestran-create: --layers 20000,20000: more weights between two layers than a network "
         "file holds (268435456)"},
        {kCreate,
         {"no/such/dir/n.wgt", "--layers", "4,3"},
         "Cannot write network file no/such/dir/n.wgt: No such file or directory"},
        {kEval,
         {"missing.wgt", "small.dat"},
         "missing.wgt: Error on File Open: No such file or directory"},
        {kEval, {"net.wgt", "small.dat"}, "net.wgt:3: [NETWORKINFORMATION] expected"},
        {kEval,
         {"good.wgt", "missing.dat"},
         "Unable to open data file missing.dat: No such file or directory"},
        {kEval, {"good.wgt", "bad.dat"}, "bad.dat:3: number-expected"},
        {kEval,
         {"good.wgt", "result.dat"},
         "Unable to open data file result.dat: it declares generated outputs or errors, which "
         "training data cannot hold"},
        {kEval,
         {"good.wgt", "small.dat"},
         "Network file good.wgt and data file small.dat: The network's input layer (layer 1) "
         "has 2 neurons, but a data row delivers 3 inputs"},
        {kEval,
         {"good.wgt", "small.dat", "--features", "0,3"},
         "kestran-eval: --features needs input columns of small.dat (it has 3 inputs, numbered "
         "from 0), at most one per input, separated by commas, not \"0,3\""},
        {kEval,
         {"good.wgt", "small.dat", "--features", "0,2"},
         "Network file good.wgt and data file small.dat: The network's output layer (layer 2) "
         "has 2 neurons, but the data set has 1 output"},
        {kEval,
         {"good.wgt", "fit.dat", "--threads", "0"},
         "kestran-eval: --threads needs a whole number from 1 to 256, not \"0\" (see "
         "kestran-eval --help)"},
        {kEval,
         {"good.wgt", "fit.dat", "--predictions", "no/dir/p.csv"},
         "Cannot write predictions file no/dir/p.csv: No such file or directory"},
        {kPlot,
         {"nothing.txt", "chart.svg"},
         "nothing.txt: no progress line (\"Iteration 1:  Error = ...\") in the file"},
        {kPlot,
         {"nothing.txt", "other.txt"},
         "kestran-plot: the last file, other.txt, is the chart to write and must end in .svg"},
        {kPlot,
         {"missing.txt", "chart.svg"},
         "Cannot open progress file missing.txt: No such file or directory"},
        {kPlot,
         {"chart.svg"},
         "Usage: kestran-plot PROGRESS [PROGRESS2 ...] OUT.svg "
         "(see kestran-plot --help)"},
    };
    // Each case must end with status 1, exactly its message and one newline on stderr, and nothing
    // on stdout.
    for (const Case& c : cases) {
        ToolRun run = Run(c.program, c.arguments);
        EXPECT_EQ(run.status, 1) << c.message;
        EXPECT_EQ(run.err, c.message + "\n");
        EXPECT_EQ(run.out, "") << c.message;
    }
    // None of the refused runs may leave behind the outputs the cases name.
    EXPECT_FALSE(dir.Exists("n.wgt"));
    EXPECT_FALSE(dir.Exists("o.dat"));
    EXPECT_FALSE(dir.Exists("chart.svg"));
}

// kestran-eval counts what evaluating takes, never a minimiser's storage:
// under a limit of 512 MiB of address space a 784-100-10 network (79510
// weights, an inverse Hessian of 50.6 GB) is evaluated, while a network with
// a layer of 600000 neurons, whose values the evaluator keeps for a chunk of
// 128 rows (614.4 MB), is refused before anything is allocated for it.
TEST_F(Programs, EvalCountsTheMemoryOfEvaluating) {
    // Only AddressSanitizer is skipped here; the address-space limit below leaves it too little
    // room.
    if (kAddressSanitizer) GTEST_SKIP() << "AddressSanitizer needs an unlimited address space";
    // 79510 weights = 784·100 + 100·10 + 100 + 10.
    ASSERT_EQ(Run(kCreate, {"wide.wgt", "--layers", "784,100,10"}).status, 0);
    std::string row;
    // 784 input values cycling through 0–255, followed by a one-hot target of 10 outputs.
    for (int i = 0; i < 784; ++i) row += std::to_string(i % 256) + " ";
    dir.Write("row.dat", "[DataSet] [Rows = 1] [Inputs = 784] [ExpectedOutputs = 10] [Data]\n" +
                             row + " 1 0 0 0 0 0 0 0 0 0\n[~Data] [~DataSet]\n");
    ASSERT_EQ(Run(kCreate, {"small.wgt", "--layers", "2,3"}).status, 0);
    std::string network = dir.Read("small.wgt");
    // 20 is the length of "[NumberOfLayers = 3]", the text being replaced.
    network.replace(network.find("[NumberOfLayers = 3]"), 20, "[NumberOfLayers = 4]");
    // 17 is the length of "[ConnectionLayer]". The layer 3 definition of 600000 sigmoid neurons is
    // inserted before the first connection block, and the tag is written back after it.
    network.replace(network.find("[ConnectionLayer]"), 17,
                    "[Layer = 3] [LayerType = Simple] [NumberOfNeurons = 600000] "
                    "[All ActivationFunction=sigmoid ] [~Layer]\n[ConnectionLayer]");
    dir.Write("many.wgt", network);
    dir.Write("fit.dat",
              "[DataSet] [Rows = 1] [Inputs = 2] [ExpectedOutputs = 3] [Data]\n"
              "1 2 1 0 0\n[~Data] [~DataSet]\n");
    auto limited = [] {
        // 1 << 29 bytes = 512 MiB, used as both the soft and the hard limit, so the program cannot
        // raise it.
        const rlim_t bytes = rlim_t{1} << 29;
        struct rlimit limit = {bytes, bytes};
        setrlimit(RLIMIT_AS, &limit);
    };

    // RunTool's fourth argument takes the lambda that sets the limit; Run has no such parameter.
    ToolRun run = RunTool(kEval, {"wide.wgt", "row.dat"}, dir.Path(), limited);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.rfind("rows            1\n", 0), 0u) << run.out;

    // 600000 values × 128 rows × 8 bytes = 614,400,000 bytes = 614.4 MB, above the
    // 536,870,912-byte limit.
    run = RunTool(kEval, {"many.wgt", "fit.dat"}, dir.Path(), limited);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    const std::string line =
        "Network file many.wgt and data file fit.dat: Not enough memory to evaluate: evaluating "
        "needs 614.4 MB for a copy of the network and of the data set's 1 row and the values of "
        "a chunk of rows; ";
    // Only the start of the message is fixed; the text after the semicolon is not compared.
    EXPECT_EQ(run.err.substr(0, line.size()), line);
}

// A cell or a column name of megabytes is quoted in part, with its length,
// in a line of bounded length (a column of numbers refuses a word after its
// first cell).
TEST_F(Programs, HugeCellsAreQuotedInPart) {
    // 10 << 20 = 10485760 characters, the length the message must report.
    const std::string huge(10 << 20, 'x');
    dir.Write("cell.csv", "a,b\n1,1\n" + huge + ",1\n");
    dir.Write("name.csv", "a," + huge + "\n1,2\n1,y\n");
    struct Case {
        const char* file;
        std::string line;
    } cases[] = {
        {"cell.csv", "cell.csv:3: column 0 (a): \"" + std::string(40, 'x') +
                         "...\" (10485760 characters) is not a number (--categorical 0 "
                         "takes the column's cells as texts)\n"},
        {"name.csv", "name.csv:3: column 1 (" + std::string(40, 'x') +
                         "... (10485760 characters)): \"y\" is not a number (--categorical 1 "
                         "takes the column's cells as texts)\n"},
    };
    for (const Case& c : cases) {
        ToolRun run = Run(kImport, {c.file, "out.dat"});
        EXPECT_EQ(run.status, 1);
        // Exactly one line: 40 characters of the text, "...", and the full length.
        EXPECT_EQ(run.err, c.line);
    }
}

// Under a file-size limit the companion programs fail their write with one
// line, keep the old file and leave nothing beside it.
TEST_F(Programs, FileSizeLimitFailsTheWriteAndKeepsTheOldFile) {
    ASSERT_EQ(Run(kCreate, {"good.wgt", "--layers", "2,3"}).status, 0);
    // "old" contents let the test see whether a failed write replaced the file.
    dir.Write("kinds.dat", "old");
    dir.Write("net.wgt", "old");
    const auto limited = [] {
        // An ignored signal stays ignored across exec, so resetting SIGXFSZ to its default keeps
        // the child from inheriting an ignore; the status 1 and the "File too large" line must
        // then come from the program itself.
        signal(SIGXFSZ, SIG_DFL);
        // 300 bytes: both outputs are larger; a 4-30-3 network alone has 243 weights.
        struct rlimit limit = {300, 300};
        setrlimit(RLIMIT_FSIZE, &limit);
    };
    struct Case {
        std::string program;
        std::vector<std::string> arguments;
        std::string written;
        std::string line;
    } cases[] = {
        {kImport,
         {"kinds.csv", "kinds.dat", "--class", "kind", "--inputs", "1,3"},
         "kinds.dat",
         "Cannot write data file kinds.dat: File too large\n"},
        {kCreate,
         {"net.wgt", "--layers", "4,30,3"},
         "net.wgt",
         "Cannot write network file net.wgt: File too large\n"},
    };
    // The directory entries are counted once before any run.
    const auto before = std::distance(std::filesystem::directory_iterator(dir.Path()),
                                      std::filesystem::directory_iterator());
    for (const Case& c : cases) {
        ToolRun run = RunTool(c.program, c.arguments, dir.Path(), limited);
        EXPECT_EQ(run.status, 1) << c.line;
        EXPECT_EQ(run.err, c.line);
        // The old file must survive the failed write unchanged.
        EXPECT_EQ(dir.Read(c.written), "old");
        // An unchanged entry count means the failed write left no other file in the directory.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()),
                                std::filesystem::directory_iterator()),
                  before);
    }
}

// kestran-eval with more threads than the address space has room for
// stacks evaluates with those it could start and says so once.
TEST_F(Programs, EvalGoesOnWithTheThreadsTheSystemAllows) {
    // Skipped under any sanitizer, since the address-space limit below applies here as well.
    if (kSanitizer) GTEST_SKIP() << "a sanitizer needs an unlimited address space";
    ASSERT_EQ(Run(kCreate, {"net.wgt", "--layers", "2,3"}).status, 0);
    dir.Write("rows.dat",
              "[DataSet] [Rows = 2] [Inputs = 2] [ExpectedOutputs = 3] [Data]\n"
              "1 2 1 0 0\n0 1 0 0 1\n[~Data] [~DataSet]\n");
    // The single-thread run gives the reference output.
    ToolRun one = RunTool(kEval, {"net.wgt", "rows.dat", "--threads", "1"}, dir.Path());
    ASSERT_EQ(one.status, 0) << one.err;
    // Stacks of 8 MiB each: 256 of them need 2 GiB.
    ToolRun many = RunTool(kEval, {"net.wgt", "rows.dat", "--threads", "256"}, dir.Path(), [] {
        // alarm's SIGALRM ends the program after 60 seconds if it hangs.
        alarm(60);  // a hang ends the program
        // 8 << 20 bytes = 8 MiB of stack limit.
        struct rlimit stack = {8 << 20, 8 << 20};
        setrlimit(RLIMIT_STACK, &stack);
        // 512 MiB of address space, far below the 2 GiB that 256 stacks would need.
        const rlim_t bytes = rlim_t{1} << 29;
        struct rlimit limit = {bytes, bytes};
        setrlimit(RLIMIT_AS, &limit);
    });
    EXPECT_EQ(many.status, 0) << many.err;
    // Fewer threads must not change the report.
    EXPECT_EQ(many.out, one.out);
    const std::string line =
        "cannot start 256 threads: Resource temporarily unavailable; going on with ";
    EXPECT_EQ(many.err.substr(0, line.size()), line);
    // The shortfall is reported once: stderr holds exactly one newline.
    EXPECT_EQ(std::count(many.err.begin(), many.err.end(), '\n'), 1) << many.err;
}

// The programs read and write files as KESTRAN does: only regular files are
// read, a place that cannot take the output is refused before any work,
// and an output reached through a symbolic link is written through it.
TEST_F(Programs, FilesThatAreNoRegularFilesAndProtectedFiles) {
    ASSERT_EQ(Run(kImport, {"kinds.csv", "kinds.dat", "--class", "kind", "--inputs", "1,3"}).status,
              0);
    ASSERT_EQ(Run(kCreate, {"good.wgt", "--layers", "2,3"}).status, 0);
    // Two iterations, so plot has a curve to draw.
    dir.Write("progress.txt", "Iteration 1:  Error = 2\nIteration 2:  Error = 1\n");
    std::filesystem::create_directory(dir / "folder");
    std::filesystem::create_directory(dir / "folder.svg");
    // A named pipe, for the cases that must reject a FIFO as input or output.
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    // alias.csv is a second name for the same file, so the programs must spot it by identity:
    // writing to it is refused as "the CSV file kinds.csv".
    std::filesystem::create_hard_link(dir / "kinds.csv", dir / "alias.csv");
    struct Case {
        // A reference to one of the namespace-scope path strings, which outlive the cases array.
        const std::string& program;
        std::vector<std::string> arguments;
        std::string message;
    } cases[] = {
        {kImport, {"folder", "o.dat"}, "Cannot open CSV file folder: Is a directory"},
        {kImport, {"fifo", "o.dat"}, "Cannot open CSV file fifo: Is a FIFO, not a regular file"},
        {kImport,
         {"/dev/zero", "o.dat"},
         "Cannot open CSV file /dev/zero: Is a device, not a regular file"},
        {kImport, {"kinds.csv", "folder"}, "Cannot write data file folder: Is a directory"},
        {kImport,
         {"kinds.csv", "fifo"},
         "Cannot write data file fifo: Is a FIFO, not a regular file"},
        {kImport,
         {"kinds.csv", "o.dat", "--test", "alias.csv"},
         "Cannot write data file alias.csv: Is the CSV file kinds.csv"},
        {kCreate,
         {"fifo", "--layers", "2,3"},
         "Cannot write network file fifo: Is a FIFO, not a regular file"},
        {kCreate,
         {"kinds.dat", "--layers", "2,3", "--standardize", "kinds.dat"},
         "Cannot write network file kinds.dat: Is the data file kinds.dat"},
        {kEval, {"folder", "kinds.dat"}, "folder: Error on File Open: Is a directory"},
        {kEval,
         {"good.wgt", "fifo"},
         "Unable to open data file fifo: Is a FIFO, not a regular file"},
        {kEval,
         {"good.wgt", "kinds.dat", "--predictions", "good.wgt"},
         "Cannot write predictions file good.wgt: Is the network file good.wgt"},
        {kPlot,
         {"/dev/zero", "chart.svg"},
         "Cannot open progress file /dev/zero: Is a device, not a regular file"},
        {kPlot,
         {"progress.txt", "folder.svg"},
         "Cannot write chart file folder.svg: Is a directory"},
        {kPredict,
         {"good.wgt", "alias.csv", "kinds.csv"},
         "Cannot write predictions file kinds.csv: Is the CSV file alias.csv"},
        {kPredict,
         {"good.wgt", "kinds.csv", "good.wgt"},
         "Cannot write predictions file good.wgt: Is the network file good.wgt"},
        {kPredict,
         {"good.wgt", "fifo", "p.csv"},
         "Cannot open CSV file fifo: Is a FIFO, not a regular file"},
    };
    // Snapshots taken before the cases; each protected file must be unchanged afterwards.
    const std::string csv = dir.Read("kinds.csv");
    const std::string data = dir.Read("kinds.dat");
    const std::string network = dir.Read("good.wgt");
    for (const Case& c : cases) {
        ToolRun run = Run(c.program, c.arguments);
        EXPECT_EQ(run.status, 1) << c.message;
        EXPECT_EQ(run.err, c.message + "\n");
        EXPECT_EQ(run.out, "") << c.message;
    }
    EXPECT_EQ(dir.Read("kinds.csv"), csv);
    EXPECT_EQ(dir.Read("kinds.dat"), data);
    EXPECT_EQ(dir.Read("good.wgt"), network);
    // The import cases that failed must not have created o.dat.
    EXPECT_FALSE(dir.Exists("o.dat"));

    // Outputs through a symbolic link land in its target; the link stays,
    // the replaced file keeps its mode, and nothing else is left behind.
    std::filesystem::create_directory(dir / "real");
    // The link's target exists beforehand with the content "old".
    dir.Write("real/chart.svg", "old");
    // Mode 0600, so the test can check that replacing the file keeps this mode.
    ASSERT_EQ(chmod((dir / "real/chart.svg").c_str(), 0600), 0);
    // A relative link target resolves against the link's own directory, so chart.svg points at
    // real/chart.svg.
    std::filesystem::create_symlink("real/chart.svg", dir / "chart.svg");
    ToolRun run = Run(kPlot, {"progress.txt", "chart.svg"});
    ASSERT_EQ(run.status, 0) << run.err;
    // The link is still a link, not replaced by a regular file.
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "chart.svg"));
    // The new content is an SVG document, written through to the target.
    EXPECT_EQ(dir.Read("real/chart.svg").substr(0, 5), "<?xml");
    // The permissions stay owner read and write only, as set before the run.
    EXPECT_EQ(std::filesystem::status(dir / "real/chart.svg").permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    size_t entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir / "real")) {
        (void)entry;
        ++entries;
    }
    // Only chart.svg remains in real: no temporary file is left beside the target.
    EXPECT_EQ(entries, 1u);
}

// A file as spreadsheets in many countries write it: semicolons, decimal
// commas, a column of words, missing cells.
TEST_F(Programs, ImportTakesRealWorldCsvFiles) {
    // Six data rows: row 2 has weight NA and row 4 an empty colour.
    dir.Write("shop.csv",
              "price;colour;weight;kind\n"
              "1,5;red;10;cheap\n"
              "2,5;blue;NA;cheap\n"
              "9,75;red;30;dear\n"
              "8;;40;dear\n"
              "7,25;green;20;dear\n"
              "1;blue;15;single\n");
    // With --missing drop, the two rows with a missing cell are left out.
    ToolRun run = Run(kImport, {"shop.csv", "shop.dat", "--class", "kind", "--delimiter", ";",
                                "--decimal-comma", "--missing", "drop"});
    ASSERT_EQ(run.status, 0) << run.err;
    // 5 inputs: price, one column each for blue, green and red, and weight.
    EXPECT_EQ(run.out, "wrote shop.dat: 4 rows, 5 inputs, 3 outputs\nclasses: cheap dear single\n");
    EXPECT_EQ(run.err,
              "kestran-import: 2 of the 6 data rows of shop.csv have a missing cell and are left "
              "out\n");
    std::unique_ptr<Data> data = ReadData(dir / "shop.dat");
    ASSERT_TRUE(data);
    // Row 2 of the file kept: 9.75, colour red (blue, green, red), 30.
    std::vector<double> inputs(5);
    // Index 1 is the second kept row, 9,75;red;30;dear.
    data->GetInputRow(1, inputs.data());
    EXPECT_EQ(inputs, (std::vector<double>{9.75, 0, 0, 1, 30}));

    // mean: missing cells filled from the training rows; a class left
    // without training rows by the split is worth a warning.
    run = Run(kImport, {"shop.csv", "train.dat", "--class", "kind", "--decimal-comma", "--missing",
                        "mean", "--test", "test.dat", "--test-fraction", "0.6", "--seed", "2"});
    // --missing mean fills instead of dropping. The only "single" row went to the test file, so
    // the import warns and still succeeds.
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err,
              "kestran-import: warning: class single has no row in train.dat: the split drew all "
              "its rows for the held-out files, so the network cannot learn it\n");
    // The fill value is stored with the weight column in train.dat's column list.
    EXPECT_NE(dir.Read("train.dat").find("[Input Name=weight Fill="), std::string::npos);

    run = Run(kImport, {"shop.csv", "o.dat", "--missing", "fill"});
    EXPECT_EQ(run.err, "kestran-import: --missing must be refuse, drop or mean, not \"fill\"\n");
    // kind is the class column, so it cannot also be a categorical input.
    run = Run(kImport, {"shop.csv", "o.dat", "--class", "kind", "--categorical", "kind"});
    EXPECT_EQ(run.err, "shop.csv: --categorical: column 3 (kind) is not an input column\n");
    // Neither refused import wrote o.dat.
    EXPECT_FALSE(dir.Exists("o.dat"));
}

// New rows with their columns in another order, extra columns and no class
// column: kestran-predict gives the numbers kestran-eval gives for the same
// rows imported, and names the classes.
TEST_F(Programs, PredictionsMatchTheEvaluationOfTheImportedRows) {
    // The inputs are deliberately ordered depth, width, unlike the CSV file.
    ASSERT_EQ(
        Run(kImport, {"kinds.csv", "all.dat", "--class", "kind", "--inputs", "depth,width"}).status,
        0);
    // The network records the imported columns; trained.wgt is checked for them below.
    ASSERT_EQ(Run(kCreate, {"net.wgt", "--layers", "2,4,3", "--standardize", "all.dat", "--output",
                            "softmax", "--seed", "5"})
                  .status,
              0);
    dir.Write("train.par",
              "WeightFile : net.wgt TrainingFile : all.dat Epochs : 15 "
              "ErrorFunction : CrossEntropy DestinationFile : trained.wgt");
    ToolRun run = Run(kKestran, {"train.par"});
    ASSERT_EQ(run.status, 0) << run.err;
    // KESTRAN keeps the columns in the network it writes.
    EXPECT_NE(dir.Read("trained.wgt")
                  .find("[DataColumns]\n[Input Name=depth ]\n[Input Name=width ]\n"
                        "[Classes Name=kind Level=large Level=medium Level=small ]\n"),
              std::string::npos);
    // eval's predictions for all 60 rows are the reference for predict below.
    ASSERT_EQ(Run(kEval, {"trained.wgt", "all.dat", "--predictions", "eval.csv"}).status, 0);

    // The rows again: width and depth swapped, the class column gone, two
    // columns more.
    std::string rows = "noise,width,id,depth\n";
    // The same 60 rows generated again.
    std::istringstream csv(ThreeClassCsv());
    std::string line;
    // Skips the original header; the new header above replaces it.
    std::getline(csv, line);
    while (std::getline(csv, line)) {
        std::vector<std::string> cells;
        std::istringstream fields(line);
        std::string cell;
        while (std::getline(fields, cell, ',')) cells.push_back(cell);
        // cells[4], [1], [0], [3] are noise, width, id and depth; the class cells[2] is left out.
        rows += cells[4] + "," + cells[1] + "," + cells[0] + "," + cells[3] + "\n";
    }
    dir.Write("new.csv", rows);
    // predict matches inputs by header name, so depth and width are found despite the new order
    // and the extra columns.
    run = Run(kPredict, {"trained.wgt", "new.csv", "predicted.csv"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "wrote predicted.csv: 60 rows\n");
    const std::string predicted = dir.Read("predicted.csv");
    // predict puts the class name first, then the outputs.
    EXPECT_EQ(predicted.rfind("prediction,large,medium,small\n", 0), 0u) << predicted;
    // eval: large,medium,small,predicted; predict: prediction,large,medium,small.
    std::istringstream evalLines(dir.Read("eval.csv"));
    std::istringstream predictLines(predicted);
    std::string evalLine;
    std::string predictLine;
    std::getline(evalLines, evalLine);
    std::getline(predictLines, predictLine);
    int compared = 0;
    // Walks both files in step and stops at the shorter one.
    while (std::getline(evalLines, evalLine) && std::getline(predictLines, predictLine)) {
        // Moving eval's last field, the predicted class, to the front turns its line into
        // predict's layout. The whole text must then match, numbers formatted alike.
        const size_t lastComma = evalLine.rfind(',');
        EXPECT_EQ(evalLine.substr(lastComma + 1) + "," + evalLine.substr(0, lastComma),
                  predictLine);
        ++compared;
    }
    // 60 data lines were compared.
    EXPECT_EQ(compared, 60);

    // A network that does not know its columns takes the first fields.
    dir.Write("raw.csv", "a,b,c\n300,0.004,x\n700,0.008,y\n");
    // net.wgt records its input names, so raw.csv, which lacks depth, is refused.
    run = Run(kPredict, {"net.wgt", "raw.csv", "raw-predicted.csv"});
    ASSERT_EQ(run.status, 1);  // net.wgt knows them: depth is missing
    EXPECT_EQ(run.err,
              "raw.csv: no column of the header line is called \"depth\", an input of the "
              "network\n");
    // plain.wgt is net.wgt without its column block.
    std::string plain = dir.Read("net.wgt");
    // 15 is the length of "[~DataColumns]\n", so the erase also removes the closing tag and its
    // newline.
    plain.erase(plain.find("[DataColumns]"),
                plain.find("[~DataColumns]\n") + 15 - plain.find("[DataColumns]"));
    dir.Write("plain.wgt", plain);
    // Without names the network takes the first two fields, a and b, as its inputs.
    run = Run(kPredict, {"plain.wgt", "raw.csv", "raw-predicted.csv"});
    ASSERT_EQ(run.status, 0) << run.err;
    // Without class names the output columns are numbered 0, 1, 2.
    EXPECT_EQ(dir.Read("raw-predicted.csv").rfind("prediction,0,1,2\n", 0), 0u);
}

// Numeric targets: kestran-import --outputs marks them, kestran-create
// picks a linear output for them, scales them with --standardize-targets
// and warns of targets an output cannot reach; kestran-eval and
// kestran-predict answer in the targets' units; text and missing inputs are
// encoded for new rows as for the training rows.
TEST_F(Programs, RegressionInTheTargetsUnits) {
    // size is 10 + row % 9, except row 7, which is NA; colour cycles red, green, blue; price is 25
    // + (row·37) % 322, e.g. row 0 → 25, row 1 → 62.
    std::string csv = "size,colour,price\n";
    for (int row = 0; row < 40; ++row) {
        const char* colours[] = {"red", "green", "blue"};
        char line[80];
        std::snprintf(line, sizeof line, "%s,%s,%d\n",
                      row == 7 ? "NA" : std::to_string(10 + row % 9).c_str(), colours[row % 3],
                      25 + (row * 37) % 322);
        csv += line;
    }
    dir.Write("prices.csv", csv);
    // --outputs 1 makes price, the last column, the one numeric target.
    ToolRun run = Run(kImport, {"prices.csv", "prices.dat", "--outputs", "1", "--missing", "mean"});
    ASSERT_EQ(run.status, 0) << run.err;
    // 4 inputs: size plus one column each for blue, green and red.
    EXPECT_EQ(run.out, "wrote prices.dat: 40 rows, 4 inputs, 1 output\n");
    run = Run(kImport, {"prices.csv", "split.dat", "--outputs", "1", "--missing", "mean", "--test",
                        "split-test.dat"});
    ASSERT_EQ(run.status, 0) << run.err;
    // The default split sends 8 of the 40 rows to split-test.dat.
    EXPECT_EQ(run.out,
              "wrote split.dat: 32 rows, 4 inputs, 1 output\n"
              "wrote split-test.dat: 8 rows, 4 inputs, 1 output\n");

    // Targets from 25 to 346: a sigmoid output cannot reach them.
    run = Run(kCreate,
              {"sigmoid.wgt", "--layers", "4,3,1", "--data", "prices.dat", "--output", "sigmoid"});
    ASSERT_EQ(run.status, 0) << run.err;
    // The warning names the first target out of range, price 25 of row 0. The create still
    // succeeds.
    EXPECT_EQ(run.err,
              "kestran-create: warning: prices.dat: Data row 0, output column 0 (both counted "
              "from 0) is 25, outside [0, 1], the range of the output layer's sigmoid function "
              "(--output linear reaches every value)\n");
    // No --output given: create picks a linear output for numeric targets, and there is no
    // warning.
    run = Run(kCreate, {"linear.wgt", "--layers", "4,3,1", "--standardize", "prices.dat"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_NE(run.out.find("sigmoid hidden, linear output"), std::string::npos) << run.out;
    // --standardize-targets stores the target mean and scale in the network.
    run = Run(kCreate, {"net.wgt", "--layers", "4,3,1", "--standardize", "prices.dat",
                        "--standardize-targets", "--seed", "4"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("linear output, bias, inputs and targets scaled from prices.dat"),
              std::string::npos)
        << run.out;
    std::unique_ptr<TBasicNetwork> network = ReadNet(dir / "net.wgt");
    // GetDataColumns must be non-null before it is dereferenced on the next line.
    ASSERT_TRUE(network && network->GetDataColumns());
    const TDataColumns& columns = *network->GetDataColumns();
    EXPECT_EQ(columns.targets, (std::vector<std::string>{"price"}));
    ASSERT_EQ(columns.targetMean.size(), 1u);
    std::unique_ptr<Data> data = ReadData(dir / "prices.dat");
    double sum = 0;
    for (int row = 0; row < 40; ++row) {
        double t = 0;
        data->GetOutputDatum(row, 0, &t);
        sum += t;
    }
    // The stored mean is the mean of the 40 targets. EXPECT_DOUBLE_EQ allows a few units in the
    // last place, since the program may add in another order.
    EXPECT_DOUBLE_EQ(columns.targetMean[0], sum / 40);

    // New rows: no target, the colour before the size, a missing size.
    dir.Write("new.csv", "colour,size\nblue,12\nred,NA\n");
    // colour and size swap order, and size is missing in the second row.
    run = Run(kPredict, {"net.wgt", "new.csv", "new-prices.csv"});
    ASSERT_EQ(run.status, 0) << run.err;
    // The output header is the target's name, price.
    const std::vector<std::vector<double>> predicted = Numbers(dir.Read("new-prices.csv"));
    EXPECT_EQ(dir.Read("new-prices.csv").rfind("price\n", 0), 0u);
    // By hand: encode (size, blue, green, red), recall, bring back.
    const double fill = columns.inputs[0].fill[0];
    // Encoded as (size, blue, green, red): blue 12 → {12, 1, 0, 0}; red with missing size → {fill,
    // 0, 0, 1}.
    const double inputs[2][4] = {{12, 1, 0, 0}, {fill, 0, 0, 1}};
    for (int row = 0; row < 2; ++row) {
        double out = 0;
        network->Recall(inputs[row], &out);
        // The network answers in scaled units, and times the scale plus the mean gives price
        // units. Exact equality means predict uses the same arithmetic.
        EXPECT_EQ(predicted[static_cast<size_t>(row)][0],
                  out * columns.targetScale[0] + columns.targetMean[0]);
    }
    // kestran-eval: RMSE, MAE and R2 in the targets' units, and the same
    // predictions as kestran-predict for the same rows.
    run = Run(kEval, {"net.wgt", "prices.dat", "--predictions", "eval.csv"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("\nRMSE            "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\nMAE             "), std::string::npos);
    EXPECT_NE(run.out.find("\nR2              "), std::string::npos);
    // The row equals row 0 of prices.csv (size 10, red) except for the price, 1 instead of 25;
    // predict ignores the target column.
    dir.Write("same.csv", "price,colour,size\n1,red,10\n");
    ASSERT_EQ(Run(kPredict, {"net.wgt", "same.csv", "same-prices.csv"}).status, 0);
    // eval's first prediction belongs to row 0 and must equal predict's.
    EXPECT_EQ(Numbers(dir.Read("same-prices.csv"))[0][0], Numbers(dir.Read("eval.csv"))[0][0]);

    // What new rows cannot give.
    struct Case {
        // The CSV text written as rows.csv for the case.
        std::string rows;
        std::vector<std::string> options;
        std::string message;
    } cases[] = {
        {"colour,size\npink,3\n",
         {},
         "rows.csv:2: column 0 (colour): \"pink\" is none of the column's levels in training "
         "(--unknown-levels zero encodes it as none of them)"},
        {"colour,size\nblue,x\n", {}, "rows.csv:2: column 1 (size): \"x\" is not a number"},
        {"colour,size\n,3\n",
         {},
         "rows.csv:2: column 0 (colour): the cell is empty, and the network holds no value to "
         "fill it with (kestran-import --missing mean stores one)"},
        {"colour,size\nblue,3,4\n", {}, "rows.csv:2: 3 fields, but the header line has 2"},
        {"colour,colour,size\nblue,red,3\n",
         {},
         "rows.csv: two columns of the header line are called \"colour\", an input of the "
         "network"},
        {"colour,size\nblue,3\n",
         {"--unknown-levels", "maybe"},
         "kestran-predict: --unknown-levels must be refuse or zero, not \"maybe\""},
    };
    // prices.dat was imported with --missing mean: every column has a fill;
    // a network without one refuses a missing cell.
    std::string noFill = dir.Read("net.wgt");
    // Each pass erases one " Fill=…" token, up to the next space, and searches again from the
    // start until none is left.
    for (size_t at = noFill.find(" Fill="); at != std::string::npos; at = noFill.find(" Fill=")) {
        noFill.erase(at, noFill.find(' ', at + 1) - at);
    }
    dir.Write("nofill.wgt", noFill);
    // Every case must fail with status 1 and its one line, and leave no out.csv.
    for (const Case& c : cases) {
        dir.Write("rows.csv", c.rows);
        std::vector<std::string> arguments = {"nofill.wgt", "rows.csv", "out.csv"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        run = Run(kPredict, arguments);
        EXPECT_EQ(run.status, 1) << c.rows;
        EXPECT_EQ(run.err, c.message + "\n") << c.rows;
        EXPECT_FALSE(dir.Exists("out.csv"));
    }
    dir.Write("rows.csv", "colour,size\npink,3\n");
    // With --unknown-levels zero, the unknown level pink is accepted.
    run = Run(kPredict, {"nofill.wgt", "rows.csv", "out.csv", "--unknown-levels", "zero"});
    EXPECT_EQ(run.status, 0) << run.err;

    // A softmax of one neuron, --standardize-targets without a data set,
    // and classes to scale are refused.
    run = Run(kCreate, {"one.wgt", "--layers", "4,1", "--output", "softmax"});
    // One softmax neuron always outputs 1, so create refuses it.
    EXPECT_EQ(run.err,
              "kestran-create: --output softmax needs at least two outputs: a softmax layer of "
              "one neuron always gives 1\n");
    run = Run(kCreate, {"one.wgt", "--layers", "4,1", "--standardize-targets"});
    EXPECT_EQ(run.err,
              "kestran-create: --standardize-targets needs the data set: --standardize "
              "TRAIN.dat or --data TRAIN.dat\n");
    // kinds.dat has class outputs, for the last refused create.
    ASSERT_EQ(Run(kImport, {"kinds.csv", "kinds.dat", "--class", "kind", "--inputs", "1"}).status,
              0);
    run = Run(kCreate,
              {"one.wgt", "--layers", "1,3", "--data", "kinds.dat", "--standardize-targets"});
    EXPECT_EQ(run.err,
              "kestran-create: --standardize-targets: the outputs of kinds.dat are classes, not "
              "numbers to scale\n");
    // None of the three refused creates wrote one.wgt.
    EXPECT_FALSE(dir.Exists("one.wgt"));
}

// A class label of a megabyte: the files carry it whole, the reports show a
// bounded part of it with its length.
TEST_F(Programs, HugeClassLabelsKeepReportsSmall) {
    // 1 << 20 = 1048576 bytes, the length the reports must state.
    const std::string huge(1 << 20, 'x');
    // Two classes with two rows each: the huge label and small.
    dir.Write("huge.csv", "w,kind\n1," + huge + "\n2,small\n3," + huge + "\n4,small\n");
    ToolRun run = Run(kImport, {"huge.csv", "huge.dat", "--class", "kind"});
    // Only the first 200 characters of stderr are printed on failure.
    ASSERT_EQ(run.status, 0) << run.err.substr(0, 200);
    // The summary names the classes, yet stays under 200 bytes.
    EXPECT_LT(run.out.size(), 200u);
    EXPECT_NE(run.out.find("... (1048576 bytes)"), std::string::npos);
    ASSERT_EQ(Run(kCreate, {"huge.wgt", "--layers", "1,2", "--data", "huge.dat"}).status, 0);
    run = Run(kEval, {"huge.wgt", "huge.dat"});
    ASSERT_EQ(run.status, 0) << run.err.substr(0, 200);
    // The report labels table rows and columns with classes, yet stays under 2000 bytes.
    EXPECT_LT(run.out.size(), 2000u);
    EXPECT_NE(run.out.find("xxxxxxxxxxxxxxxxxxxx... (1048576 bytes)"), std::string::npos);
    // The network holds the label whole: the predictions name it.
    dir.Write("rows.csv", "w\n1\n");
    run = Run(kPredict, {"huge.wgt", "rows.csv", "predicted.csv"});
    ASSERT_EQ(run.status, 0) << run.err.substr(0, 200);
    // 17 is the length of "prediction,small,". Sorted classes put small first, and the header must
    // carry the huge label whole.
    EXPECT_EQ(dir.Read("predicted.csv").substr(0, 17 + huge.size()), "prediction,small," + huge);
}
