/*
 * Checks the network text writer against exact expected output. Small fixtures (TwoLayers,
 * TwoBiasNeurons) build networks, WriteText renders one to a string, and Section cuts out a single
 * bracketed block so most tests compare only that part. Cases cover the choice between a matrix
 * and a weight list, the column layout with and without trainable flags, blocks with no neurons on
 * one side, a complete MLP file, output that ignores the caller's stream flags, and how stream and
 * file writes report errors and leave an existing file untouched until a write completes.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iterator>
#include <sstream>
#include <streambuf>
#include <string>

#include "FileHandler/NetworkFileTestTools.h"
#include "NeuralNets/TConnectedConnections.h"
#include "NeuralNets/TMLPNetwork.h"
#include "NeuralNets/TPrunedConnections.h"

namespace {

// Spells out the padding of matrix columns in expected text; n must not be negative, since the
// cast to size_t would turn it into an enormous length.
std::string Blanks(int n) { return std::string(static_cast<size_t>(n), ' '); }

// The text from the line starting with from up to the end of the first line
// starting with to.
std::string Section(const std::string& text, const std::string& from, const std::string& to) {
    size_t begin = text.find(from);
    // The search for to starts at begin, so an earlier to is ignored; if from is absent, begin is
    // npos and both nested finds also return npos.
    size_t end = text.find('\n', text.find(to, begin));
    // Returning the whole text behind a marker lets a failed comparison show everything the writer
    // produced.
    if (begin == std::string::npos || end == std::string::npos) return "missing: " + text;
    // end + 1 keeps the newline that ends the to line, matching the newline at the end of each
    // expected section.
    return text.substr(begin, end + 1 - begin);
}

// A basic network with an input layer 0 of nFrom neurons and a linear layer 1
// of nTo neurons, joined by block (a TConnectedConnections or a
// TPrunedConnections built on it).
struct TwoLayers {
    // net(2) gives two layers with layer 0 marked as the input layer; when masks is true the block
    // is a TPrunedConnections, whose cells can be pruned, restored and made untrainable, and the
    // writer then adds TrainableInfo columns.
    TwoLayers(int nFrom, int nTo, bool masks) : net(2) {
        net.SetInLayer(0);
        net.SetLayer(0, new TSimpleInputLayer(&net, 0, nFrom));
        net.SetLayer(1, new TSimpleLayer(&net, 1, nTo));
        net.GetLayer(1)->SetActFunction(ActLinear);
        if (masks) {
            block = new TPrunedConnections(&net, 0, 1);
        } else {
            block = new TConnectedConnections(&net, 0, 1);
        }
        // The block takes the place of the connection between layers 0 and 1, so the writer prints
        // this object's weights.
        net.ReplaceConnections(0, 1, block);
    }
    TBasicNetwork net;
    // Kept so tests can set, prune and restore weights on the same block the writer prints.
    TBasicConnections* block;
};

}  // namespace

TEST(NetworkFileWriter, MatrixOfAFullyConnectedBlock) {
    TwoLayers two(1, 2, false);
    *two.block->GetWeight(0, 0) = 0.5;
    *two.block->GetWeight(0, 1) = -0.25;
    std::string expected =
        "[Matrix Weights ]\n"
        "/* To->" +
        Blanks(12) + "0" + Blanks(20) + "1" + "  From */\n" + Blanks(17) + "0.5" + " " +
        Blanks(15) + "-0.25" + " " + " /* 0 */\n" + "[~Matrix]\n";
    EXPECT_EQ(Section(WriteText(&two.net), "[Matrix", "[~Matrix]"), expected);
}

TEST(NetworkFileWriter, MatrixWithTrainableColumns) {
    TwoLayers two(1, 2, true);
    *two.block->GetWeight(0, 0) = 0.5;
    // The pruned cell 0-1 prints "-" both for its value and for its flag. With flags each column
    // is 23 wide (20 value, space, flag, space), and the header digit sits over the flag: 7 + 14 +
    // 1 = 22.
    two.block->Prune(0, 1);
    // 1 of 2 weights exists: 1 x 20 = 20 is not below 2 x 7 = 14, a matrix.
    std::string expected =
        "[Matrix Weights TrainableInfo ]\n"
        "/* To->" +
        Blanks(14) + "0" + Blanks(22) + "1" + "  From */\n" + Blanks(17) + "0.5" + " " + "T " +
        Blanks(19) + "-" + " " + "- " + " /* 0 */\n" + "[~Matrix]\n";
    EXPECT_EQ(Section(WriteText(&two.net), "[Matrix", "[~Matrix]"), expected);
}

TEST(NetworkFileWriter, WeightListBelowThirtyFivePercent) {
    // 4 x 5 = 20 possible weights: 6 existing (6 x 20 = 120 < 20 x 7 = 140)
    // make a list, 7 existing (140, not below) a matrix.
    TwoLayers two(4, 5, true);
    // Pruning all 20 cells first leaves only the six restored below, so the count of existing
    // weights is exact.
    for (int from = 0; from < 4; ++from) {
        for (int to = 0; to < 5; ++to) two.block->Prune(from, to);
    }
    for (int k = 0; k < 6; ++k) two.block->Restore(k % 4, k % 5);  // 0-0 1-1 2-2 3-3 0-4 1-0
    *two.block->GetWeight(1, 0) = 0.5;
    // Only this existing cell is untrainable, so it alone shows UnTrainable in the list.
    two.block->SetUntrainable(2, 2);
    std::string list = WriteText(&two.net);
    // In the block's order: destination outer, source inner.
    EXPECT_EQ(Section(list, "[WeightList]", "[~WeightList]"),
              "[WeightList]\n"
              "[From=0 To=0 Weight=0.000000000000000 Trainable ]\n"
              "[From=1 To=0 Weight=0.500000000000000 Trainable ]\n"
              "[From=1 To=1 Weight=0.000000000000000 Trainable ]\n"
              "[From=2 To=2 Weight=0.000000000000000 UnTrainable ]\n"
              "[From=3 To=3 Weight=0.000000000000000 Trainable ]\n"
              "[From=0 To=4 Weight=0.000000000000000 Trainable ]\n"
              "[~WeightList]\n");
    // A list takes the place of the matrix; the block is not printed in both forms.
    EXPECT_EQ(list.find("[Matrix"), std::string::npos);

    // The seventh existing weight reaches the threshold: 7 x 20 = 140 is not below 20 x 7 = 140,
    // so the block goes back to a matrix.
    two.block->Restore(3, 4);
    std::string matrix = WriteText(&two.net);
    EXPECT_NE(matrix.find("[Matrix Weights TrainableInfo ]"), std::string::npos);
    EXPECT_EQ(matrix.find("[WeightList]"), std::string::npos);
}

// With no possible weights, 0 x 20 is not below 0 x 7, so both blocks stay matrices. No sources
// leaves a column header with no rows; no destinations leaves a header with no column digits but
// still one commented row per source.
TEST(NetworkFileWriter, BlocksWithoutNeuronsOnOneSideAreMatrices) {
    TwoLayers noSource(0, 2, true);
    EXPECT_EQ(Section(WriteText(&noSource.net), "[Matrix", "[~Matrix]"),
              "[Matrix Weights TrainableInfo ]\n"
              "/* To->" +
                  Blanks(14) + "0" + Blanks(22) +
                  "1  From */\n"
                  "[~Matrix]\n");
    TwoLayers noDestination(2, 0, false);
    EXPECT_EQ(Section(WriteText(&noDestination.net), "[Matrix", "[~Matrix]"),
              "[Matrix Weights ]\n"
              "/* To->  From */\n"
              " /* 0 */\n"
              " /* 1 */\n"
              "[~Matrix]\n");
}

TEST(NetworkFileWriter, WholeFile) {
    // An MLP with a bias layer 0, 2 inputs, a gain layer 2 whose neurons
    // differ in function and share the gain 1.5, and an output gain layer 3
    // with one function and different gains.
    TMLPNetwork net(3, true);
    // One neuron with the bias function in layer 0 is what makes the writer report BiasLayer = 0.
    net.SetLayer(0, new TSimpleLayer(&net, 0, 1));
    net.GetLayer(0)->SetActFunction(ActBias);
    net.SetLayer(1, new TSimpleInputLayer(&net, 1, 2));
    net.SetLayer(2, new TGainLayer(&net, 2, 2, 1.5));
    net.GetLayer(2)->GetNeuron(0)->SetActFunction(ActSigmoidGain);
    net.GetLayer(2)->GetNeuron(1)->SetActFunction(ActTanh);
    net.SetLayer(3, new TGainLayer(&net, 3, 2, 1.0));
    net.GetLayer(3)->SetActFunction(ActLinearGain);
    // SetParameters receives a pointer to each neuron's own gain, giving layer 3 different gains
    // but one shared function.
    double gains[] = {0.25, -100.0};
    net.GetLayer(3)->GetNeuron(0)->SetParameters(&gains[0]);
    net.GetLayer(3)->GetNeuron(1)->SetParameters(&gains[1]);

    // A TConnectedConnections block is written as FullyConnected with the UnPrunable UnFreezable
    // attributes, and its matrix has no trainable flags.
    auto* bias = new TConnectedConnections(&net, 0, 3);
    net.ReplaceConnections(0, 3, bias);
    *bias->GetWeight(0, 0) = 2.0;
    *bias->GetWeight(0, 1) = -1.0;
    // One kept weight of four: 1 x 20 = 20 is below 4 x 7 = 28, so this block is a list, while out
    // below keeps all four weights and is a matrix.
    net.Connect(1, 2);  // 1 of 4 weights kept: a list
    TBasicConnections* in = net.GetConnections(1, 2);
    in->Prune(0, 0);
    in->Prune(0, 1);
    in->Prune(1, 1);
    *in->GetWeight(1, 0) = 1234.5;  // wider than 20 characters with 15 decimals
    in->SetUntrainable(1, 0);
    net.Connect(2, 3);
    TBasicConnections* out = net.GetConnections(2, 3);
    *out->GetWeight(0, 0) = 0.5;
    *out->GetWeight(0, 1) = -0.25;
    // Marking 0-1 untrainable shows as F after -0.25 in the matrix, while the other cells show T.
    out->SetUntrainable(0, 1);
    *out->GetWeight(1, 0) = 1e-5;
    *out->GetWeight(1, 1) = 3.0;

    // Settings shared by every neuron of a layer go on an All line and differing ones on Neuron
    // lines: layer 2 shares the gain and differs in function, layer 3 the reverse. Matrix cells
    // use a short form (2, -1, 1e-05, 3) while list weights and gains carry 15 decimals, and the
    // 2-to-3 matrix has wider columns because it carries flags.
    EXPECT_EQ(WriteText(&net),
              "[FormatVersion = 1.0]\n"
              "\n"
              "[NeuralNetwork]\n"
              "[NetworkType = MLP]\n"
              "\n"
              "[NetworkInformation]\n"
              "[NumberOfLayers = 4]\n"
              "[InputLayer = 1]\n"
              "[OutputLayer = 3]\n"
              "[NumberOfInputs = 2]\n"
              "[NumberOfOutputs = 2]\n"
              "[BiasLayer = 0]\n"
              "[~NetworkInformation]\n"
              "\n"
              "[Layer = 0]\n"
              "[LayerType = Simple]\n"
              "[NumberOfNeurons = 1]\n"
              "[All ActivationFunction=bias ]\n"
              "[~Layer]\n"
              "\n"
              "[Layer = 1]\n"
              "[LayerType = Input]\n"
              "[NumberOfNeurons = 2]\n"
              "[All ActivationFunction=linear ]\n"
              "[~Layer]\n"
              "\n"
              "[Layer = 2]\n"
              "[LayerType = Gain]\n"
              "[NumberOfNeurons = 2]\n"
              "[All Gain=1.500000000000000 ]\n"
              "[Neurons]\n"
              "[Neuron=0 ActivationFunction=sigmoid-gain ]\n"
              "[Neuron=1 ActivationFunction=tanh ]\n"
              "[~Neurons]\n"
              "[~Layer]\n"
              "\n"
              "[Layer = 3]\n"
              "[LayerType = Gain]\n"
              "[NumberOfNeurons = 2]\n"
              "[All ActivationFunction=linear-gain ]\n"
              "[Neurons]\n"
              "[Neuron=0 Gain=0.250000000000000 ]\n"
              "[Neuron=1 Gain=-100.000000000000000 ]\n"
              "[~Neurons]\n"
              "[~Layer]\n"
              "\n"
              "[ConnectionLayer]\n"
              "[LayerFrom = 0]\n"
              "[LayerTo = 3]\n"
              "[ConnectionType = FullyConnected]\n"
              "[Attributes UnPrunable UnFreezable ]\n"
              "[Matrix Weights ]\n"
              "/* To->            0                    1  From */\n"
              "                   2                   -1  /* 0 */\n"
              "[~Matrix]\n"
              "[~ConnectionLayer]\n"
              "\n"
              "[ConnectionLayer]\n"
              "[LayerFrom = 1]\n"
              "[LayerTo = 2]\n"
              "[ConnectionType = Pruneable]\n"
              "[Attributes Pruneable Freezable ]\n"
              "[WeightList]\n"
              "[From=1 To=0 Weight=1234.500000000000000 UnTrainable ]\n"
              "[~WeightList]\n"
              "[~ConnectionLayer]\n"
              "\n"
              "[ConnectionLayer]\n"
              "[LayerFrom = 2]\n"
              "[LayerTo = 3]\n"
              "[ConnectionType = Pruneable]\n"
              "[Attributes Pruneable Freezable ]\n"
              "[Matrix Weights TrainableInfo ]\n"
              "/* To->              0                      1  From */\n"
              "                 0.5 T                -0.25 F  /* 0 */\n"
              "               1e-05 T                    3 T  /* 1 */\n"
              "[~Matrix]\n"
              "[~ConnectionLayer]\n"
              "\n"
              "[~NeuralNetwork]\n");
}

TEST(NetworkFileWriter, EmptyLayerZeroNamesTheNullFunction) {
    TMLPNetwork net(2, false);
    net.SetLayer(0, new TSimpleLayer(&net, 0, 0));
    net.SetLayer(1, new TSimpleInputLayer(&net, 1, 1));
    net.SetLayer(2, new TGainLayer(&net, 2, 1, 1.0));
    net.GetLayer(2)->SetActFunction(ActSigmoid);
    std::string text = WriteText(&net);
    // Layer 0 with no neurons is written with the null function name.
    EXPECT_EQ(Section(text, "[Layer = 0]", "[~Layer]"),
              "[Layer = 0]\n"
              "[LayerType = Simple]\n"
              "[NumberOfNeurons = 0]\n"
              "[All ActivationFunction=null ]\n"
              "[~Layer]\n");
    // With no bias neuron no BiasLayer line appears, and reading the text back and writing it
    // again must give the same text.
    EXPECT_EQ(text.find("[BiasLayer"), std::string::npos);
    // And it reads back.
    EXPECT_EQ(WriteText(ReadText(text).get()), text);
}

TEST(NetworkFileWriter, TextDoesNotDependOnTheStreamsFormatting) {
    TwoLayers two(1, 2, false);
    *two.block->GetWeight(0, 0) = 0.5;
    std::ostringstream out;
    // These flags would change every number and padding if the writer left them in place; equal
    // output shows it sets its own formatting for what it writes.
    out << std::fixed << std::left << std::showpos << std::setfill('*') << std::setprecision(3);
    FileTools tools;
    WriteNetwork(tools, out, &two.net, nullptr);
    EXPECT_EQ(out.str(), WriteText(&two.net));
}

namespace {

// A stream buffer that refuses every character.
struct FullBuffer : std::streambuf {
    // With no put area every write reaches overflow, and returning eof makes the ostream set
    // badbit, which the writer must notice.
    int_type overflow(int_type) override { return traits_type::eof(); }
};

// Layer 0 holds the bias function on two neurons.
struct TwoBiasNeurons {
    // Two neurons carry the bias function, which the writer rejects as an illegal number of bias
    // nodes.
    TwoBiasNeurons() : net(2) {
        net.SetLayer(0, new TSimpleLayer(&net, 0, 2));
        net.GetLayer(0)->SetActFunction(ActBias);
        net.SetLayer(1, new TSimpleInputLayer(&net, 1, 1));
    }
    TBasicNetwork net;
};

std::string Contents(const std::string& path) {
    // Binary mode returns the bytes as written, so the comparison with WriteText sees exact line
    // ends.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Every entry of the directory, temporary files included.
int CountFiles(const std::string& dir) {
    auto entries = std::filesystem::directory_iterator(dir);
    // begin(entries) returns the iterator itself and end(entries) a default end iterator, so
    // distance walks the directory once.
    return static_cast<int>(std::distance(begin(entries), end(entries)));
}

}  // namespace

TEST(NetworkFileWriter, StreamFormReportsBiasLayersAndStreamErrors) {
    TwoBiasNeurons bias;
    std::ostringstream out;
    FileTools tools;
    try {
        WriteNetwork(tools, out, &bias.net, nullptr);
        ADD_FAILURE() << "no error";
    } catch (const FileTools::Error& error) {
        // A format error found while writing to a stream names that stream as its output and
        // carries no input stream.
        EXPECT_EQ(error.GetKind(), FileTools::Error::Kind::kFormat);
        EXPECT_STREQ(error.GetMessage(), "Illegal number of bias nodes");
        EXPECT_EQ(error.GetOutputStream(), &out);
        EXPECT_EQ(error.GetInputStream(), nullptr);
    }

    TwoLayers two(1, 1, false);
    FullBuffer full;
    // broken fails on its first character, so any write of the network must end in a kWrite error.
    std::ostream broken(&full);
    try {
        WriteNetwork(tools, broken, &two.net, nullptr);
        ADD_FAILURE() << "no error";
    } catch (const FileTools::Error& error) {
        EXPECT_EQ(error.GetKind(), FileTools::Error::Kind::kWrite);
        EXPECT_STREQ(error.GetMessage(), "Cannot write network file");
    }
}

TEST(NetworkFileWriter, FileFormReplacesTheDestinationOnlyWhenComplete) {
    // A fresh directory per run keeps the counts of its entries exact.
    std::string dir = testing::TempDir() + "NetworkFileWriter/";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    std::string path = dir + "net.wgt";
    // These old contents must survive the failed write below.
    std::ofstream(path) << "old contents";
    FileTools tools;

    TwoBiasNeurons bias;
    try {
        // The bias error arises during the write, so this checks that the temporary output is
        // discarded and that the error names the destination path.
        WriteNetwork(tools, path.c_str(), &bias.net, nullptr);
        ADD_FAILURE() << "no error";
    } catch (const FileTools::Error& error) {
        EXPECT_EQ(error.GetKind(), FileTools::Error::Kind::kFormat);  // kept on its way out
        EXPECT_STREQ(error.GetMessage(), "Illegal number of bias nodes");
        EXPECT_EQ(error.GetOutputStream(), nullptr);  // the temporary's stream is gone
        EXPECT_EQ(error.GetFile(), path);
    }
    EXPECT_EQ(Contents(path), "old contents");
    EXPECT_EQ(CountFiles(dir), 1);  // no temporary left behind

    TwoLayers two(1, 2, false);
    // A complete write replaces the old contents and leaves the directory at one entry.
    WriteNetwork(tools, path.c_str(), &two.net, nullptr);
    EXPECT_EQ(Contents(path), WriteText(&two.net));
    EXPECT_EQ(CountFiles(dir), 1);

    // A directory in the way is refused and nothing is left behind.
    std::filesystem::create_directory(dir + "taken");
    try {
        WriteNetwork(tools, (dir + "taken").c_str(), &two.net, nullptr);
        ADD_FAILURE() << "no error";
    } catch (const FileTools::Error& error) {
        // GetCause holds the system's text for the failed open, here for a directory standing at
        // the path.
        EXPECT_STREQ(error.GetMessage(), "Error on File Open");
        EXPECT_EQ(error.GetCause(), "Is a directory");
    }
    // The two entries are net.wgt and the directory taken; no temporary remains after the refusal.
    EXPECT_EQ(CountFiles(dir), 2);

    try {
        // A missing parent directory fails the open, and the error names the full requested path.
        WriteNetwork(tools, (dir + "missing/net.wgt").c_str(), &two.net, nullptr);
        ADD_FAILURE() << "no error";
    } catch (const FileTools::Error& error) {
        EXPECT_STREQ(error.GetMessage(), "Error on File Open");
        EXPECT_EQ(error.GetCause(), "No such file or directory");
        EXPECT_EQ(error.GetFile(), dir + "missing/net.wgt");
    }
    // Removes the directory tree so later runs start empty.
    std::filesystem::remove_all(dir);
}
