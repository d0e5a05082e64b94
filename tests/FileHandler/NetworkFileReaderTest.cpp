/*
 * Tests for reading the bracketed network text format, driven through ReadText, FailureOf,
 * WriteText and Weights from the shared test tools. Most tests build the text from SmallMlp or
 * from the ThreeLayers and Pruneable12 builders, read it, and check layer kinds, activation
 * functions, gains and the weights of each connection block. Failure tests compare the message and
 * the line that FailureOf reports. The last test reads from a real file through ReadNetwork and
 * checks the FileTools::Error it throws.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "FileHandler/NetworkFileTestTools.h"
#include "KQmessage/TKQstructure.h"
#include "NeuralNets/TMLPNetwork.h"

namespace {

// An MLP with an empty layer 0, two inputs and one sigmoid output neuron.
const char* const SmallMlp =
    "[NeuralNetwork]\n"
    "[NetworkType = MLP]\n"
    "[NetworkInformation] [NumberOfLayers = 3] [~NetworkInformation]\n"
    "[Layer = 0] [LayerType = Simple] [NumberOfNeurons = 0] [ActivationFunction = null] [~Layer]\n"
    "[Layer = 1] [LayerType = Input] [NumberOfNeurons = 2] [ActivationFunction = linear] [~Layer]\n"
    "[Layer = 2] [LayerType = Gain] [NumberOfNeurons = 1] [ActivationFunction = sigmoid-gain]"
    " [ALL Gain = 1.0] [~Layer]\n"
    "[ConnectionLayer] [LayerFrom = 1] [LayerTo = 2] [ConnectionType = FullyConnected]"
    " [Matrix Weights] 0.5 -0.25 [~Matrix] [~ConnectionLayer]\n"
    "[~NeuralNetwork]\n";

// Layers 0 (1 bias neuron), 1 (2 inputs) and 2 (3 sigmoid neurons) of a
// basic network, ready for connection layers.
std::string ThreeLayers(const std::string& connections) {
    // Layer 1 is the input layer, which the statement list leaves at its default, and layer 2 gets
    // a layer-wide sigmoid. The caller's connection sections go just before the closing tag, so a
    // 1 to 2 block links 2 sources with 3 destinations.
    return Head("Basic", "[NumberOfLayers = 3]") +
           "[Layer = 0] [LayerType = Simple] [NumberOfNeurons = 1] [ActivationFunction = bias]"
           " [~Layer]\n"
           "[Layer = 1] [LayerType = Input] [NumberOfNeurons = 2] [~Layer]\n"
           "[Layer = 2] [LayerType = Simple] [NumberOfNeurons = 3] [ActivationFunction = sigmoid]"
           " [~Layer]\n" +
           connections + "[~NeuralNetwork]\n";
}

// Every matrix column in this Pruneable 1 to 2 block therefore holds 2 x 3 = 6 entries. The whole
// section text is one string, so a bad token fails the read of the whole network.
std::string Pruneable12(const std::string& sections) {
    return ThreeLayers(
        "[ConnectionLayer] [LayerFrom = 1] [LayerTo = 2] [ConnectionType = Pruneable]\n" +
        sections + "\n[~ConnectionLayer]\n");
}

// GetParameters writes the neuron's single parameter into the local. Starting at 0.0 makes a
// neuron that writes nothing read as zero.
double Gain(TBasicNetwork& net, int layer, int neuron) {
    double gain = 0.0;
    net.GetLayer(layer)->GetNeuron(neuron)->GetParameters(&gain);
    return gain;
}

}  // namespace

// No BiasLayer statement is given, so HasBias is false. Layer 0 exists with no neurons, and layer
// 2 takes its gain from the layer-wide ALL statement.
TEST(NetworkFileReader, ReadsTheSmallMlp) {
    NetworkPtr net = ReadText(SmallMlp);
    EXPECT_STREQ(net->GetNetworkType(), "MLP");
    EXPECT_FALSE(static_cast<TMLPNetwork*>(net.get())->HasBias());
    ASSERT_EQ(net->GetNumLayers(), 3);
    EXPECT_EQ(net->GetInLayer(), 1);  // defaults
    EXPECT_EQ(net->GetOutLayer(), 2);
    EXPECT_STREQ(net->GetLayer(0)->GetLayerType(), "Simple");
    EXPECT_EQ(net->GetLayer(0)->GetNumNeurons(), 0);
    EXPECT_STREQ(net->GetLayer(1)->GetLayerType(), "Input");
    EXPECT_EQ(net->GetLayer(1)->GetActFunction(), &ActLinear);
    EXPECT_STREQ(net->GetLayer(2)->GetLayerType(), "Gain");
    EXPECT_EQ(net->GetLayer(2)->GetActFunction(), &ActSigmoidGain);
    EXPECT_EQ(Gain(*net, 2, 0), 1.0);
    EXPECT_STREQ(net->GetConnections(1, 2)->GetConnectionsNType(), "FullyConnected");
    EXPECT_EQ(Weights(*net, 1), (std::vector<double>{0.5, -0.25}));
    // Mask 0 counts the trainable weights; both fully connected weights count.
    EXPECT_EQ(net->GetNumWeights(0), 2);  // the only block
}

// Versions 1.0 and 0.5 read normally. 1.1 is rejected before any layer is built.
TEST(NetworkFileReader, FormatVersionIsConsumedAndChecked) {
    EXPECT_EQ(ReadText(std::string("[FormatVersion = 1.0]\n") + SmallMlp)->GetNumLayers(), 3);
    // Anywhere a statement is read outside continuation mode.
    std::string inside = SmallMlp;
    // The statement goes between the layer 0 and layer 1 sections, not into the header.
    inside.insert(inside.find("[Layer = 1]"), "[FormatVersion = 0.5]");
    EXPECT_EQ(ReadText(inside)->GetNumLayers(), 3);
    EXPECT_EQ(FailureOf(std::string("[FormatVersion = 1.1]\n") + SmallMlp).message,
              "Illegal Format Version");
}

// The network type matches in any letter case. BiasLayer = 1 turns the bias on, an OutputLayer of
// -4 leaves the default last layer, and the input layer may come after the output layer.
TEST(NetworkFileReader, InformationBlockDefaultsAndBiasFlag) {
    struct Case {
        const char* type;
        const char* information;
        int inLayer;
        int outLayer;
        bool bias;
    } cases[] = {
        {"mlp", "[NumberOfLayers = 3]", 1, 2, false},
        {"MLP", "[NumberOfLayers = 3] [BiasLayer = 0]", 1, 2, false},
        {"Mlp", "[NumberOfLayers = 3] [BiasLayer = 1]", 1, 2, true},
        {"MLP", "[NumberOfLayers = 3] [OutputLayer = -4] [InputLayer = 0]", 0, 2, false},
        {"MLP", "[NumberOfLayers = 3] [OutputLayer = 1] [InputLayer = 2]", 2, 1, false},
    };
    for (const Case& c : cases) {
        // All three layers are declared, so any InputLayer choice among them names an existing
        // layer.
        std::string text = Head(c.type, c.information) +
                           "[Layer = 0] [LayerType = Simple] [NumberOfNeurons = 0] [~Layer]\n"
                           "[Layer = 1] [LayerType = Input] [NumberOfNeurons = 2] [~Layer]\n"
                           "[Layer = 2] [LayerType = Input] [NumberOfNeurons = 2] [~Layer]\n"
                           "[~NeuralNetwork]";
        NetworkPtr net = ReadText(text);
        EXPECT_EQ(net->GetInLayer(), c.inLayer) << c.information;
        EXPECT_EQ(net->GetOutLayer(), c.outLayer) << c.information;
        EXPECT_EQ(static_cast<TMLPNetwork*>(net.get())->HasBias(), c.bias) << c.information;
    }
}

TEST(NetworkFileReader, LayerWideParametersWithAndWithoutAll) {
    // Parameter names match without regard to letter case, with or without ALL.
    for (const char* statement : {"[ALL Gain = 0.5]", "[gain = 0.5]", "[All GAIN=0.5]"}) {
        std::string text = Head("Basic", "[NumberOfLayers = 2] [InputLayer = 0]") +
                           "[Layer = 0] [LayerType = Input] [NumberOfNeurons = 1] [~Layer]\n"
                           "[Layer = 1] [LayerType = Gain] [NumberOfNeurons = 2]" +
                           statement +
                           " [ALL ActivationFunction = tanh-gain] [~Layer]\n[~NeuralNetwork]";
        NetworkPtr net = ReadText(text);
        EXPECT_EQ(Gain(*net, 1, 0), 0.5) << statement;
        EXPECT_EQ(Gain(*net, 1, 1), 0.5) << statement;
        // The ALL form of ActivationFunction sets the function on the layer itself, not only on
        // its neurons.
        EXPECT_EQ(net->GetLayer(1)->GetActFunction(), &ActTanhGain);
    }
}

TEST(NetworkFileReader, NeuronsBlockCarriesParametersOverInFileOrder) {
    // Neuron 2 comes after neuron 0 in the file and keeps its gain 0.5;
    // neuron 1 gives its own.
    std::string text = Head("Basic", "[NumberOfLayers = 2] [InputLayer = 0]") +
                       "[Layer = 0] [LayerType = Input] [NumberOfNeurons = 1] [~Layer]\n"
                       "[Layer = 1] [LayerType = Gain] [NumberOfNeurons = 3]\n"
                       "[Neurons]\n"
                       "[Neuron = 0 Gain=0.5 ActivationFunction=tanh-gain]\n"
                       "[Neuron = 2 ActivationFunction=SIGMOID]\n"
                       "[Neuron = 1 activationfunction=linear GAIN=2]\n"
                       "[~Neurons] [~Layer]\n[~NeuralNetwork]";
    NetworkPtr net = ReadText(text);
    TBasicLayer* layer = net->GetLayer(1);
    EXPECT_EQ(Gain(*net, 1, 0), 0.5);
    EXPECT_EQ(Gain(*net, 1, 1), 2.0);
    EXPECT_EQ(Gain(*net, 1, 2), 0.5);
    EXPECT_EQ(layer->GetNeuron(0)->GetActFunction(), &ActTanhGain);
    EXPECT_EQ(layer->GetNeuron(1)->GetActFunction(), &ActLinear);
    EXPECT_EQ(layer->GetNeuron(2)->GetActFunction(), &ActSigmoid);
    // When the neurons carry differing functions, the layer keeps no layer-wide function.
    EXPECT_EQ(layer->GetActFunction(), nullptr);
}

// relu is read in any letter case and written as "relu", layer-wide and per
// neuron; the text read back writes the same text.
TEST(NetworkFileReader, ReluInAnyLetterCaseReadsAndWritesBack) {
    std::string text = Head("Basic", "[NumberOfLayers = 3] [InputLayer = 0]") +
                       "[Layer = 0] [LayerType = Input] [NumberOfNeurons = 1] [~Layer]\n"
                       "[Layer = 1] [LayerType = Simple] [NumberOfNeurons = 2]"
                       " [ActivationFunction = ReLU] [~Layer]\n"
                       "[Layer = 2] [LayerType = Simple] [NumberOfNeurons = 2]\n"
                       "[Neurons] [Neuron = 0 ActivationFunction=RELU]"
                       " [Neuron = 1 ActivationFunction=linear] [~Neurons] [~Layer]\n"
                       "[~NeuralNetwork]";
    NetworkPtr net = ReadText(text);
    EXPECT_EQ(net->GetLayer(1)->GetActFunction(), &ActRelu);
    EXPECT_EQ(net->GetLayer(2)->GetNeuron(0)->GetActFunction(), &ActRelu);
    const std::string written = WriteText(net.get());
    // Layer 1's layer-wide ReLU is written as a single All statement in lower case.
    EXPECT_NE(written.find("[All ActivationFunction=relu ]"), std::string::npos) << written;
    // A first match differing from the last proves "relu" is written at least twice: once for
    // layer 1 and once for neuron 0 of layer 2.
    EXPECT_NE(written.find("ActivationFunction=relu"), written.rfind("ActivationFunction=relu"));
    NetworkPtr again = ReadText(written);
    // Reading the written text back and writing it again must give the same characters.
    EXPECT_EQ(WriteText(again.get()), written);
}

// The layer-wide tanh is applied to both neurons, overriding neuron 1's sigmoid. Neuron 0 is
// listed with no settings at all.
TEST(NetworkFileReader, LayerFunctionWinsOverNeuronFunctions) {
    std::string text = Head("Basic", "[NumberOfLayers = 2] [InputLayer = 0]") +
                       "[Layer = 0] [LayerType = Input] [NumberOfNeurons = 1] [~Layer]\n"
                       "[Layer = 1] [LayerType = Simple] [NumberOfNeurons = 2]"
                       " [ActivationFunction = tanh]\n"
                       "[Neurons] [Neuron = 1 ActivationFunction=sigmoid] [Neuron = 0] [~Neurons]\n"
                       "[~Layer]\n[~NeuralNetwork]";
    NetworkPtr net = ReadText(text);
    EXPECT_EQ(net->GetLayer(1)->GetNeuron(0)->GetActFunction(), &ActTanh);
    EXPECT_EQ(net->GetLayer(1)->GetNeuron(1)->GetActFunction(), &ActTanh);
}

TEST(NetworkFileReader, MatrixTokenCountIsExact) {
    // 2 source x 3 destination neurons x 2 columns = 12 tokens, source outer,
    // destination inner, columns innermost.
    const std::string twelve = "0.5 T -1 F 2 T  - - 4 t 5 f";
    NetworkPtr net =
        ReadText(Pruneable12("[Matrix Weights TrainableInfo] " + twelve + " [~Matrix]"));
    TBasicConnections* block = net->GetConnections(1, 2);
    EXPECT_EQ(*block->GetWeight(0, 0), 0.5);
    EXPECT_EQ(*block->GetWeight(0, 1), -1.0);
    EXPECT_FALSE(block->IsTrainable(0, 1));
    EXPECT_FALSE(block->Exists(1, 0));
    EXPECT_EQ(*block->GetWeight(1, 2), 5.0);
    EXPECT_FALSE(block->IsTrainable(1, 2));
    // Existing weights: 5; trainable among them: 0->0, 0->2, 1->1.
    EXPECT_EQ(net->GetNumWeights(1), 5);
    EXPECT_EQ(net->GetNumWeights(0), 3);

    // Eleven tokens leave the last pair short, so the reader fails looking for the twelfth.
    EXPECT_EQ(FailureOf(Pruneable12("[Matrix Weights TrainableInfo] 0.5 T -1 F 2 T - - 4 t 5"
                                    " [~Matrix]"))
                  .message,
              "Token Expected");
    // A thirteenth token stands where the end tag must be.
    EXPECT_EQ(
        FailureOf(Pruneable12("[Matrix Weights TrainableInfo] " + twelve + " 7 [~Matrix]")).message,
        "End Tag expected");
    // Without columns the matrix holds no tokens.
    EXPECT_EQ(ReadText(Pruneable12("[Matrix] [~Matrix]"))->GetNumWeights(1), 0);
    // With no columns, a single token already counts as one too many.
    EXPECT_EQ(FailureOf(Pruneable12("[Matrix] 1 [~Matrix]")).message, "End Tag expected");
}

TEST(NetworkFileReader, MatrixColumnsActInTheOrderListed) {
    // TrainableInfo before Weights: F first freezes a weight that does not
    // exist yet (no effect), then the weight token restores it trainable.
    // Weights before TrainableInfo: the weight exists when F arrives.
    NetworkPtr before =
        ReadText(Pruneable12("[Matrix TrainableInfo Weights] F 0.5 T 1 T 1 T 1 T 1 T 1 [~Matrix]"));
    EXPECT_TRUE(before->GetConnections(1, 2)->IsTrainable(0, 0));
    NetworkPtr after =
        ReadText(Pruneable12("[Matrix Weights TrainableInfo] 0.5 F 1 T 1 T 1 T 1 T 1 T [~Matrix]"));
    EXPECT_FALSE(after->GetConnections(1, 2)->IsTrainable(0, 0));
    // Any trainable entry is allowed for a weight that does not exist, and a
    // weight column may appear twice (the later token wins: 0->0 comes back
    // as 3, 0->1 is removed again).
    NetworkPtr absent =
        ReadText(Pruneable12("[Matrix Weights TrainableInfo Weights] - x 3  1 T -  - - -"
                             "  - ? -  - - -  - - - [~Matrix]"));
    EXPECT_EQ(*absent->GetConnections(1, 2)->GetWeight(0, 0), 3.0);
    // Only 0->0 survives the second weight column; every other entry ends as "-".
    EXPECT_EQ(absent->GetNumWeights(1), 1);
}

// Attributes in an entry may come in any order. An entry without Weight gets 0.0, and one without
// Trainable or UnTrainable is trainable, as the checks on 0->1 show.
TEST(NetworkFileReader, WeightListsInAnyItemOrder) {
    NetworkPtr net =
        ReadText(Pruneable12("[WeightList]\n"
                             "[To=1 From=0]\n"
                             "[UnTrainable Weight=-2.5 To=2 From=1]\n"
                             "[Weight=1e-3 From=1 To=0 Trainable]\n"
                             "[~WeightList]"));
    TBasicConnections* block = net->GetConnections(1, 2);
    EXPECT_TRUE(block->Exists(0, 1));
    EXPECT_EQ(*block->GetWeight(0, 1), 0.0);
    EXPECT_TRUE(block->IsTrainable(0, 1));
    EXPECT_FALSE(block->IsTrainable(1, 2));
    // Mask 1 in the block's order (destination outer): 1->0, 0->1, 1->2.
    EXPECT_EQ(Weights(*net, 1), (std::vector<double>{1e-3, 0.0, -2.5}));
    // Mask 0 leaves out the untrainable 1->2.
    EXPECT_EQ(Weights(*net, 0), (std::vector<double>{1e-3, 0.0}));
}

TEST(NetworkFileReader, PruneableBlockWithoutSectionsHasNoWeights) {
    // An Attributes statement alone marks the block as connected but creates no weights.
    NetworkPtr net = ReadText(Pruneable12("[Attributes Pruneable Freezable]"));
    EXPECT_TRUE(net->GetConnections(1, 2)->IsConnected());
    EXPECT_EQ(net->GetNumWeights(1), 0);
}

TEST(NetworkFileReader, LaterSectionsOverwriteEarlierOnes) {
    // The matrix first fills 0->0..1->2 with 1..6. The list then sets 1->2 (index 5) to 9 and 0->0
    // (index 0) to 0, because that entry gives no Weight.
    NetworkPtr net = ReadText(ThreeLayers(
        "[ConnectionLayer] [LayerFrom = 1] [LayerTo = 2] [ConnectionType = fullyconnected]\n"
        "[Matrix Weights] 1 2 3 4 5 6 [~Matrix]\n"
        "[WeightList] [From=1 To=2 Weight=9] [From=0 To=0] [~WeightList]\n"
        "[~ConnectionLayer]\n"));
    // Fully connected: source outer, destination inner.
    EXPECT_EQ(Weights(*net, 0), (std::vector<double>{0, 2, 3, 4, 5, 9}));
}

TEST(NetworkFileReader, EndOfInputRules) {
    // A comment after the closing tag is allowed.
    EXPECT_EQ(ReadText(std::string(SmallMlp) + " /* trailing comment */ \n")->GetNumLayers(), 3);
    // A statement or a bare token after the end tag is an error, and so is input that stops before
    // the tag.
    EXPECT_EQ(FailureOf(std::string(SmallMlp) + "[Layer = 1]").message, "End Tag expected");
    EXPECT_EQ(FailureOf(std::string(SmallMlp) + "0").message, "End Tag expected");
    std::string cut = SmallMlp;
    cut.erase(cut.find("[~NeuralNetwork]"));
    EXPECT_EQ(FailureOf(cut).message, "Unexpected end of file");
}

// The unknown keyword is printed to stdout, followed by a newline, before the failure is reported.
TEST(NetworkFileReader, UnknownWeightListKeywordIsEchoedOnItsOwnLine) {
    testing::internal::CaptureStdout();
    ReadFailure failure = FailureOf(Pruneable12("[WeightList] [From=0 Frozen To=1] [~WeightList]"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Frozen\n");
    EXPECT_EQ(failure.message, "Unknown keyword in weights list");
}

TEST(NetworkFileReader, ErrorsCarryTheLineWhereTheyWereFound) {
    std::string text = SmallMlp;  // eight lines
    text.insert(text.find("[~NeuralNetwork]"),
                "\n[ConnectionLayer] [LayerFrom = 0] [LayerTo = 2]\n"
                "[ConnectionType = FullyConnected]\n"
                "/* 0 outputs */ [~ConnectionLayer]\n"
                "[ConnectionLayer]\n[LayerFrom = 1] [LayerTo = 2]\n"
                "[ConnectionType = Pruneable] [~ConnectionLayer]\n");
    ReadFailure failure = FailureOf(text);
    EXPECT_EQ(failure.message, "Connections already defined");
    EXPECT_EQ(failure.line, 14);
    // A layer function is checked once the layer exists, and the error points
    // at the statement that named it.
    ReadFailure gain = FailureOf(Head("Basic", "[NumberOfLayers = 2]") +
                                 "[Layer = 1]\n[ActivationFunction = tanh-gain]\n"
                                 "[LayerType = Simple]\n[NumberOfNeurons = 2]\n[~Layer]");
    EXPECT_EQ(gain.message, "Activation function needs gain neurons");
    EXPECT_EQ(gain.line, 7);
}

// A missing file gives the open error, which carries the path but no stream.
TEST(NetworkFileReader, FileForm) {
    FileTools tools;
    try {
        ReadNetwork(tools, "/nonexistent/net.wgt", nullptr);
        ADD_FAILURE() << "no error";
    } catch (const FileTools::Error& error) {
        EXPECT_EQ(error.GetKind(), FileTools::Error::Kind::kOpen);
        EXPECT_STREQ(error.GetMessage(), "Error on File Open");
        EXPECT_EQ(error.GetInputStream(), nullptr);
        EXPECT_EQ(error.GetFile(), "/nonexistent/net.wgt");
    }

    std::string path = testing::TempDir() + "NetworkFileReader.wgt";
    // The temporary file receives SmallMlp byte for byte, and the scope then closes it before the
    // read.
    std::ofstream(path, std::ios::binary) << SmallMlp;
    NetworkPtr net(ReadNetwork(tools, path.c_str(), nullptr));
    EXPECT_EQ(net->GetNumLayers(), 3);

    // Errors found in the file keep their line and name the file but no
    // stream: the file's stream is gone when they arrive.
    std::ofstream(path, std::ios::binary) << "\n\n[NeuralNetwork] [Layer = 1]";
    try {
        ReadNetwork(tools, path.c_str(), new TKQstructure("reply"));
        ADD_FAILURE() << "no error";
    } catch (const FileTools::Error& error) {
        EXPECT_EQ(error.GetKind(), FileTools::Error::Kind::kFormat);
        EXPECT_STREQ(error.GetMessage(), "[NETWORKTYPE = <string>] expectedLayer");
        EXPECT_EQ(error.GetLine(), 3);
        EXPECT_EQ(error.GetInputStream(), nullptr);
        EXPECT_EQ(error.GetFile(), path);
    }
    // The temporary file is removed, so later runs start without it.
    std::remove(path.c_str());
}
