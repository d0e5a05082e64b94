#ifndef TESTS_NEURALNETS_TESTNETWORKS_H
#define TESTS_NEURALNETS_TESTNETWORKS_H

// Small networks that exercise every feature the trainer accepts: skip
// connections, absent and frozen weights, gain layers, fully connected
// blocks. Weights are drawn from the library's generator in its current
// state.

#include <memory>
#include <vector>

#include "NeuralNets/TConnectedNetwork.h"
#include "NeuralNets/Training/TrainTestTools.h"

inline void SetGains(TBasicNetwork& net, int layer, const std::vector<double>& gains) {
    for (size_t i = 0; i < gains.size(); ++i) {
        static_cast<TGainNeuron*>(net.GetLayer(layer)->GetNeuron(static_cast<int>(i)))
            ->SetGain(gains[i]);
    }
}

// Bias, 3 inputs, 4 sigmoid hidden, 2 outputs of function out; the inputs
// also feed the outputs directly. One weight absent; frozen weights leave
// the bias, an input and two hidden neurons, so the gradients below them
// are right only if frozen weights carry error back.
inline std::unique_ptr<TBasicNetwork> SkipNetwork(ActFunction out) {
    auto net = std::make_unique<TBasicNetwork>(4);
    BuildNetwork(*net,
                 {{"Simple", 1, ActBias},
                  {"Input", 3, ActLinear},
                  {"Simple", 4, ActSigmoid},
                  {"Simple", 2, out}},
                 {{0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}});
    net->Randomize(-1.0, 1.0);
    net->GetConnections(1, 2)->Prune(2, 1);
    net->GetConnections(0, 2)->SetUntrainable(0, 3);
    net->GetConnections(1, 3)->SetUntrainable(0, 1);
    net->GetConnections(2, 3)->SetUntrainable(1, 0);
    net->GetConnections(2, 3)->SetUntrainable(3, 1);
    return net;
}

// Bias, 3 inputs, 4 tanh hidden, 3 outputs of a softmax layer: the standard
// classifier.
inline std::unique_ptr<TBasicNetwork> SoftmaxMLP() {
    auto net = std::make_unique<TBasicNetwork>(4);
    BuildNetwork(*net,
                 {{"Simple", 1, ActBias},
                  {"Input", 3, ActLinear},
                  {"Simple", 4, ActTanh},
                  {"Softmax", 3, ActLinear}},
                 {{0, 2}, {1, 2}, {0, 3}, {2, 3}});
    net->Randomize(-1.0, 1.0);
    return net;
}

// SkipNetwork's shape with a softmax layer of 4 outputs: the inputs feed the
// softmax directly too, one weight is absent and frozen weights leave the
// bias, an input and two hidden neurons.
inline std::unique_ptr<TBasicNetwork> SoftmaxSkipNetwork() {
    auto net = std::make_unique<TBasicNetwork>(4);
    BuildNetwork(*net,
                 {{"Simple", 1, ActBias},
                  {"Input", 3, ActLinear},
                  {"Simple", 4, ActSigmoid},
                  {"Softmax", 4, ActLinear}},
                 {{0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}});
    net->Randomize(-1.0, 1.0);
    net->GetConnections(1, 2)->Prune(2, 1);
    net->GetConnections(0, 2)->SetUntrainable(0, 3);
    net->GetConnections(1, 3)->SetUntrainable(0, 1);
    net->GetConnections(2, 3)->SetUntrainable(1, 0);
    net->GetConnections(2, 3)->SetUntrainable(3, 1);
    return net;
}

// Bias, 3 inputs, 4 tanh hidden, 2 sigmoid outputs; everything into the
// output layer frozen, the input-to-hidden block trainable: "freeze the top,
// train the bottom".
inline std::unique_ptr<TBasicNetwork> FrozenTopNetwork() {
    auto net = std::make_unique<TBasicNetwork>(4);
    BuildNetwork(*net,
                 {{"Simple", 1, ActBias},
                  {"Input", 3, ActLinear},
                  {"Simple", 4, ActTanh},
                  {"Simple", 2, ActSigmoid}},
                 {{0, 2}, {1, 2}, {0, 3}, {2, 3}});
    net->Randomize(-1.0, 1.0);
    for (int t = 0; t < 2; ++t) {
        net->GetConnections(0, 3)->SetUntrainable(0, t);
        for (int f = 0; f < 4; ++f) net->GetConnections(2, 3)->SetUntrainable(f, t);
    }
    return net;
}

// Bias, 4 inputs scaled one by one in a frozen linear layer (the diagonal of
// its block exists, the rest is absent; bias to scale frozen too), 3 tanh
// hidden, 2 sigmoid outputs: the shape of a network whose inputs are
// standardised inside it. Nothing below the scaling layer is trainable, so
// its errors reach no gradient.
inline std::unique_ptr<TBasicNetwork> FrozenScalingNetwork() {
    auto net = std::make_unique<TBasicNetwork>(5);
    BuildNetwork(*net,
                 {{"Simple", 1, ActBias},
                  {"Input", 4, ActLinear},
                  {"Simple", 4, ActLinear},
                  {"Simple", 3, ActTanh},
                  {"Simple", 2, ActSigmoid}},
                 {{0, 2}, {1, 2}, {0, 3}, {2, 3}, {0, 4}, {3, 4}});
    net->Randomize(-1.0, 1.0);
    for (int t = 0; t < 4; ++t) {
        net->GetConnections(0, 2)->SetUntrainable(0, t);
        for (int f = 0; f < 4; ++f) {
            if (f == t) {
                net->GetConnections(1, 2)->SetUntrainable(f, t);
            } else {
                net->GetConnections(1, 2)->Prune(f, t);
            }
        }
    }
    return net;
}

// Bias, 2 inputs, tanh-gain and sigmoid-gain hidden layers, linear-gain
// outputs, with skip connections and a gain per neuron.
inline std::unique_ptr<TBasicNetwork> GainNetwork() {
    auto net = std::make_unique<TBasicNetwork>(5);
    BuildNetwork(*net,
                 {{"Simple", 1, ActBias},
                  {"Input", 2, ActLinear},
                  {"Gain", 3, ActTanhGain},
                  {"Gain", 3, ActSigmoidGain},
                  {"Gain", 2, ActLinearGain}},
                 {{0, 2}, {1, 2}, {0, 3}, {2, 3}, {1, 3}, {0, 4}, {3, 4}, {2, 4}});
    SetGains(*net, 2, {1.5, 0.5, 2.0});
    SetGains(*net, 3, {0.7, 1.3, 1.0});
    SetGains(*net, 4, {2.0, 0.25});
    net->Randomize(-1.0, 1.0);
    return net;
}

// Bias, 3 inputs, two relu hidden layers of 6 and 4 neurons, 2 outputs of
// function out; the inputs also feed the second hidden layer. One weight
// absent and one frozen. The weights are drawn with a positive lean so that
// most hidden neurons are active for most rows.
inline std::unique_ptr<TBasicNetwork> ReluNetwork(ActFunction out) {
    auto net = std::make_unique<TBasicNetwork>(5);
    BuildNetwork(*net,
                 {{"Simple", 1, ActBias},
                  {"Input", 3, ActLinear},
                  {"Simple", 6, ActRelu},
                  {"Simple", 4, ActRelu},
                  {"Simple", 2, out}},
                 {{0, 2}, {1, 2}, {0, 3}, {1, 3}, {2, 3}, {0, 4}, {3, 4}});
    net->Randomize(-0.6, 1.0);
    net->GetConnections(1, 3)->Prune(1, 2);
    net->GetConnections(2, 3)->SetUntrainable(4, 1);
    return net;
}

// Fully connected blocks: bias, 3 inputs, 4 tanh hidden, 2 sigmoid outputs.
inline std::unique_ptr<TBasicNetwork> ConnectedNetwork() {
    auto net = std::make_unique<TConnectedNetwork>(4);
    BuildNetwork(*net,
                 {{"Simple", 1, ActBias},
                  {"Input", 3, ActLinear},
                  {"Simple", 4, ActTanh},
                  {"Simple", 2, ActSigmoid}},
                 {{0, 2}, {1, 2}, {0, 3}, {2, 3}, {1, 3}});
    net->Randomize(-1.0, 1.0);
    return net;
}

#endif
