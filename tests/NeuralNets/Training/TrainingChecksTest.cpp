/*
 * Tests CheckTrainingSetup, which returns an empty string for a usable network, data set and
 * error-function name, and otherwise an explanatory message. Each case builds a fresh network and
 * data set through factory lambdas. The helpers Mlp, WithNeuronFunction, Rows and WithValue derive
 * each invalid variant from one small default. Every accepted case then runs three BFGS
 * iterations. This shows that a setup the check lets through also gets through training.
 */
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "KQmessage/TKQstructure.h"
#include "NeuralNets/Training/TBFGSModule.h"
#include "NeuralNets/Training/TrainTestTools.h"
#include "NeuralNets/Training/TrainingChecks.h"

namespace {

using NetworkPtr = std::unique_ptr<TBasicNetwork>;

// Bias (layer 0), 2 inputs (layer 1), 3 sigmoid hidden (layer 2), 1
// sigmoid output (layer 3), standard MLP connections; change adjusts the
// layers before the connections are made.
NetworkPtr Mlp(const std::function<void(std::vector<LayerDesc>&)>& change = nullptr) {
    // The default layer list. change may overwrite any entry before the network exists, so the
    // layer count is taken from the changed vector. The connection pairs stay fixed whatever
    // change does, so a change can leave a connected layer empty.
    std::vector<LayerDesc> layers = {{"Simple", 1, ActBias},
                                     {"Input", 2, ActLinear},
                                     {"Gain", 3, ActSigmoid},
                                     {"Gain", 1, ActSigmoid}};
    // change runs before the TBasicNetwork is created, so a replacement layer is built with its
    // own kind, size and function rather than patched afterwards.
    if (change) change(layers);
    auto net = std::make_unique<TBasicNetwork>(static_cast<int>(layers.size()));
    BuildNetwork(*net, layers, {{0, 2}, {1, 2}, {0, 3}, {2, 3}});
    // Weights are randomized between -1 and 1, so the accepted cases give the BFGS run a network
    // that already holds weights.
    net->Randomize(-1.0, 1.0);
    return net;
}

// Sets one neuron's function after BuildNetwork has given the whole layer a single function. This
// is the only way these tests produce a layer with mixed functions. It takes the network by value
// and hands it back, so it can wrap an Mlp() call directly.
NetworkPtr WithNeuronFunction(NetworkPtr net, int layer, int neuron, ActFunction fn) {
    net->GetLayer(layer)->GetNeuron(neuron)->SetActFunction(fn);
    return net;
}

std::unique_ptr<Data> Rows(int inputs, int outputs, int rows = 2) {
    std::vector<std::vector<double>> in, out;
    for (int r = 0; r < rows; ++r) {
        in.push_back(std::vector<double>(static_cast<size_t>(inputs), 0.25 * r));
        out.push_back(std::vector<double>(static_cast<size_t>(outputs), 0.5));
    }
    return MakeData(inputs, outputs, in, out);
}

// Overwrites one cell, with row and column counted from 0. The cases use it to plant NaN or -inf
// in an input or a target.
std::unique_ptr<Data> WithValue(std::unique_ptr<Data> data, int row, bool input, int column,
                                double value) {
    if (input) {
        data->SetInputDatum(row, column, value);
    } else {
        data->SetOutputDatum(row, column, value);
    }
    return data;
}

// network and data are factories rather than objects, so each case in the loop builds and owns
// fresh instances. An empty expected message marks an accepted setup.
struct CheckCase {
    const char* name;
    std::function<NetworkPtr()> network;
    std::function<std::unique_ptr<Data>()> data;
    const char* errorFunction;
    std::string expected;
};

// Non-finite values for the data checks; the expected messages print them as "nan" and "-inf".
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

TEST(TrainingChecks, MessagesAndAcceptedSetups) {
    const CheckCase cases[] = {
        // Accepted.
        {"mean squared error", [] { return Mlp(); }, [] { return Rows(2, 1); }, "MeanSquaredError",
         ""},
        {"cross-entropy in any case", [] { return Mlp(); }, [] { return Rows(2, 1); },
         "crossENTROPY", ""},
        {"no bias neuron (empty layer 0)",
         [] { return Mlp([](std::vector<LayerDesc>& l) {
                  // Layer 0 is empty, yet Mlp still connects 0 to 2 and 0 to 3. The check accepts
                  // this because it is a layer with no neurons that nothing feeds.
                  l[0] = {"Simple", 0, nullptr};
              }); },
         [] { return Rows(2, 1); }, "MEANSQUAREDERROR", ""},
        {"linear, tanh and gain layers",
         [] {
             return Mlp([](std::vector<LayerDesc>& l) {
                 // The fourth field is the gain, which only the Gain layer kind uses.
                 l[2] = {"Gain", 3, ActTanhGain, 0.5};
                 l[3] = {"Gain", 1, ActLinearGain, 2.0};
             });
         },
         [] { return Rows(2, 1); }, "MeanSquaredError", ""},
        {"a layer without derivative that nothing feeds",
         [] {
             // Layer 4 is saturated-linear, which has no derivative, but no pair connects into it,
             // so the check accepts it.
             auto net = std::make_unique<TBasicNetwork>(5);
             BuildNetwork(*net,
                          {{"Simple", 1, ActBias},
                           {"Input", 2, ActLinear},
                           {"Simple", 2, ActTanh},
                           {"Simple", 1, ActLinear},
                           {"Simple", 2, ActSaturatedLinear}},
                          {{0, 2}, {1, 2}, {2, 3}});
             // Making layer 3 the output leaves layer 4 outside the output path; the output layer
             // then has one neuron, matching Rows(2, 1).
             net->SetOutLayer(3);
             net->Randomize(-1.0, 1.0);
             return net;
         },
         [] { return Rows(2, 1); }, "MeanSquaredError", ""},
        {"softmax output with cross-entropy",
         [] { return Mlp([](std::vector<LayerDesc>& l) {
                  // The Softmax output has two neurons, so this case pairs it with two target
                  // columns.
                  l[3] = {"Softmax", 2, ActLinear};
              }); },
         [] { return Rows(2, 2); }, "CrossEntropy", ""},
        {"feature selection", [] { return Mlp(); },
         [] {
             // The NaN sits in input column 1. The selection {2, 0} reads only columns 2 and 0, so
             // the check must skip the unselected column; two selected columns match the two input
             // neurons.
             auto data = WithValue(Rows(3, 1), 0, true, 1, kNaN);  // column 1 is not read
             const int columns[] = {2, 0};
             data->SetInputFeatures(2, columns);
             return data;
         },
         "MeanSquaredError", ""},

        // The error function.
        {"no error function", [] { return Mlp(); }, [] { return Rows(2, 1); }, "",
         "No error function given: ErrorFunction must be MeanSquaredError or CrossEntropy"},
        {"null error function", [] { return Mlp(); }, [] { return Rows(2, 1); }, nullptr,
         "No error function given: ErrorFunction must be MeanSquaredError or CrossEntropy"},
        {"unknown error function", [] { return Mlp(); }, [] { return Rows(2, 1); }, "RMS",
         "Unknown error function \"RMS\": ErrorFunction must be MeanSquaredError or CrossEntropy"},

        // The network's shape.
        {"no layers", [] { return std::make_unique<TBasicNetwork>(0); }, [] { return Rows(2, 1); },
         "MeanSquaredError", "The network has no layers"},
        {"input layer beyond the layers",
         [] {
             auto net = std::make_unique<TBasicNetwork>(1);
             BuildNetwork(*net, {{"Simple", 1, ActLinear}}, {});
             return net;
         },
         [] { return Rows(2, 1); }, "MeanSquaredError",
         "The network's input layer 1 does not exist (the network has 1 layer)"},
        {"missing layer",
         [] {
             auto net = std::make_unique<TBasicNetwork>(3);
             // Only layers 0 and 1 are set, so slot 2 of the three-layer network stays empty.
             net->SetLayer(0, new TSimpleLayer(net.get(), 0, 1));
             net->SetLayer(1, new TSimpleInputLayer(net.get(), 1, 2));
             return net;
         },
         [] { return Rows(2, 1); }, "MeanSquaredError", "Layer 2 of the network is missing"},

        // Activation functions.
        {"mixed functions in a hidden layer",
         [] { return WithNeuronFunction(Mlp(), 2, 1, ActTanh); }, [] { return Rows(2, 1); },
         "MeanSquaredError",
         "Layer 2 mixes activation functions (\"sigmoid\" in neuron 0, \"tanh\" in neuron 1): "
         "training needs one function per layer"},
        {"mixed functions in the bias layer, which nothing feeds",
         [] {
             return WithNeuronFunction(Mlp([](std::vector<LayerDesc>& l) {
                                           // A two-neuron bias layer whose second neuron is
                                           // switched to linear. It is rejected even though no
                                           // weights feed it, which shows the one-function rule
                                           // covers every layer.
                                           l[0] = {"Simple", 2, ActBias};
                                       }),
                                       0, 1, ActLinear);
         },
         [] { return Rows(2, 1); }, "MeanSquaredError",
         "Layer 0 mixes activation functions (\"bias\" in neuron 0, \"linear\" in neuron 1): "
         "training needs one function per layer"},
        {"mixed functions in the input layer",
         [] { return WithNeuronFunction(Mlp(), 1, 0, ActSigmoid); }, [] { return Rows(2, 1); },
         "MeanSquaredError",
         "Layer 1 mixes activation functions (\"sigmoid\" in neuron 0, \"linear\" in neuron 1): "
         "training needs one function per layer"},
        {"function never set",
         [] { return Mlp([](std::vector<LayerDesc>& l) {
                  // A null function makes BuildNetwork skip SetActFunction, so the neurons keep
                  // the function the expected message reports as "error".
                  l[2] = {"Simple", 3, nullptr};
              }); },
         [] { return Rows(2, 1); }, "MeanSquaredError",
         "Layer 2 has no usable activation function: neuron 0 holds \"error\""},
        {"fed layer without derivative",
         [] {
             return Mlp([](std::vector<LayerDesc>& l) {
                 l[2] = {"Simple", 3, ActSaturatedLinear};
             });
         },
         [] { return Rows(2, 1); }, "MeanSquaredError",
         "Layer 2 is fed by weights from layer 1, but its activation function "
         "\"saturated-linear\" has no derivative for training"},
        {"fed layer without neurons",
         [] { return Mlp([](std::vector<LayerDesc>& l) {
                  // The hidden layer has no neurons while Mlp still connects 1 to 2, and this case
                  // is rejected. The empty layer 0 case above, which nothing feeds, is accepted.
                  l[2] = {"Simple", 0, nullptr};
              }); },
         [] { return Rows(2, 1); }, "MeanSquaredError",
         "Layer 2 has no neurons but is fed by weights from layer 1"},
        {"cross-entropy with a linear output",
         [] { return Mlp([](std::vector<LayerDesc>& l) {
                  l[3] = {"Simple", 1, ActLinear};
              }); },
         [] { return Rows(2, 1); }, "CrossEntropy",
         "Cross-entropy needs the activation function \"sigmoid\" (or a Softmax layer) in the "
         "output layer, but layer 3 uses \"linear\""},
        {"cross-entropy with a sigmoid-gain output",
         [] { return Mlp([](std::vector<LayerDesc>& l) {
                  l[3] = {"Gain", 1, ActSigmoidGain};
              }); },
         [] { return Rows(2, 1); }, "CrossEntropy",
         "Cross-entropy needs the activation function \"sigmoid\" (or a Softmax layer) in the "
         "output layer, but layer 3 uses \"sigmoid-gain\""},

        // Softmax layers.
        {"softmax output with mean squared error",
         [] { return Mlp([](std::vector<LayerDesc>& l) {
                  l[3] = {"Softmax", 2, ActLinear};
              }); },
         [] { return Rows(2, 2); }, "MeanSquaredError",
         "MeanSquaredError does not fit the Softmax output layer (layer 3): ErrorFunction must be "
         "CrossEntropy"},
        {"softmax hidden layer",
         [] { return Mlp([](std::vector<LayerDesc>& l) {
                  l[2] = {"Softmax", 3, ActLinear};
              }); },
         [] { return Rows(2, 1); }, "CrossEntropy",
         "Layer 2 is a Softmax layer but not the output layer (layer 3)"},
        {"softmax input layer",
         [] { return Mlp([](std::vector<LayerDesc>& l) {
                  l[1] = {"Softmax", 2, ActLinear};
              }); },
         [] { return Rows(2, 1); }, "CrossEntropy", "Layer 1, the input layer, is a Softmax layer"},
        {"softmax layer without neurons",
         [] { return Mlp([](std::vector<LayerDesc>& l) {
                  l[3] = {"Softmax", 0, nullptr};
              }); },
         [] { return Rows(2, 1); }, "CrossEntropy", "Layer 3 is a Softmax layer without neurons"},
        {"softmax layer of one neuron",
         [] { return Mlp([](std::vector<LayerDesc>& l) {
                  // A Softmax layer of one neuron always outputs 1, so the loop below also expects
                  // CheckEvaluationSetup to reject this case.
                  l[3] = {"Softmax", 1, ActLinear};
              }); },
         [] { return Rows(2, 1); }, "CrossEntropy",
         "Layer 3 is a Softmax layer of one neuron: a softmax layer needs at least two neurons"},
        {"softmax layer of sigmoid neurons",
         [] {
             return WithNeuronFunction(Mlp([](std::vector<LayerDesc>& l) {
                                           l[3] = {"Softmax", 2, ActLinear};
                                       }),
                                       3, 1, ActSigmoid);
         },
         [] { return Rows(2, 2); }, "CrossEntropy",
         "Layer 3 is a Softmax layer, whose neurons need the activation function \"linear\", but "
         "neuron 1 holds \"sigmoid\""},

        // The data set.
        {"no rows stored", [] { return Mlp(); },
         [] { return std::make_unique<Data>(4, 2, 1, false); }, "MeanSquaredError",
         "The data set has no rows"},
        {"no row slots", [] { return Mlp(); },
         [] { return std::make_unique<Data>(0, 2, 1, false); }, "MeanSquaredError",
         "The data set has no rows"},
        {"too many inputs", [] { return Mlp(); }, [] { return Rows(3, 1); }, "MeanSquaredError",
         "The network's input layer (layer 1) has 2 neurons, but a data row delivers 3 inputs"},
        {"too few selected inputs", [] { return Mlp(); },
         [] {
             // Three stored input columns with one selected deliver one input against two input
             // neurons, so the message counts the selected columns, not the stored ones.
             auto data = Rows(3, 1);
             const int columns[] = {2};
             data->SetInputFeatures(1, columns);
             return data;
         },
         "MeanSquaredError",
         "The network's input layer (layer 1) has 2 neurons, but a data row delivers 1 input"},
        {"outputs differ", [] { return Mlp(); }, [] { return Rows(2, 2); }, "MeanSquaredError",
         "The network's output layer (layer 3) has 1 neuron, but the data set has 2 outputs"},
        {"input not a number", [] { return Mlp(); },
         [] { return WithValue(Rows(2, 1, 3), 1, true, 0, kNaN); }, "MeanSquaredError",
         "Data row 1, input column 0 (both counted from 0) is not finite: nan"},
        {"infinite target", [] { return Mlp(); },
         [] { return WithValue(Rows(2, 1, 3), 2, false, 0, -kInf); }, "MeanSquaredError",
         "Data row 2, output column 0 (both counted from 0) is not finite: -inf"},
    };
    for (const CheckCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case builds its own objects, so a mutated network or data set never carries over
        // into the next case.
        NetworkPtr net = c.network();
        std::unique_ptr<Data> data = c.data();
        EXPECT_EQ(c.expected, CheckTrainingSetup(net.get(), data.get(), c.errorFunction));
        // Only this case is also run through the evaluation check, and it expects the same
        // message.
        if (c.name == std::string("softmax layer of one neuron")) {
            // Its outputs are 1 whatever the weights: nothing to evaluate.
            EXPECT_EQ(c.expected, CheckEvaluationSetup(net.get(), data.get()));
        }
        // Rejected setups end here. Only accepted ones, which have a non-empty, known error
        // function, reach training, so SetString below never receives the null name.
        if (!c.expected.empty()) continue;

        // An accepted setup trains without reaching an internal assertion.
        TBFGSModule trainer(net.get());
        TKQstructure params("Params");
        // The error function goes in under the same spelling the case gave the check, for example
        // "crossENTROPY". This shows training accepts every spelling the check accepts.
        params.SetString("ErrorFunction", c.errorFunction);
        // iterations is both the budget and the count read back afterwards.
        int iterations = 3;
        // Training output goes to std::cout. This object redirects it until the end of the
        // iteration and then restores the previous buffer.
        CaptureCout quiet;
        trainer.Train(data.get(), &params, &iterations);
        // The count read back after training must still be 3.
        EXPECT_EQ(3, iterations);
    }
}

}  // namespace
