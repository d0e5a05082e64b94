#ifndef TOOLS_CREATE_NETWORKBUILDER_H
#define TOOLS_CREATE_NETWORKBUILDER_H

#include <memory>
#include <string>
#include <vector>

#include "NeuralNets/ActFunctions.h"

class Data;
class TBasicNetwork;
class TMLPNetwork;

// The scaling a network applies to its inputs itself: input i becomes
// (x - mean[i]) / sd[i], computed as x * (1/sd[i]) + (-mean[i]/sd[i]).
struct InputScaling {
    std::vector<double> mean;
    std::vector<double> sd;  // never 0
};

// Mean and standard deviation (the root of the mean squared deviation) of
// every input column over the stored rows of data; a column whose standard
// deviation is 0 gets 1. Throws ProgramError naming fileName, the row and the
// column when a value is not finite, or when a column cannot be scaled
// within the range of doubles.
InputScaling MeasureInputs(const Data& data, const std::string& fileName);
// The same for the output (target) columns.
InputScaling MeasureTargets(const Data& data, const std::string& fileName);

// The shape of a new multi-layer perceptron.
struct NetworkShape {
    std::vector<int> sizes;  // neurons of the input, hidden and output layers
    ActFunction hidden = ActSigmoid;
    ActFunction output = ActSigmoid;
    bool softmax = false;  // the output layer is a softmax layer (output is then ignored)
    bool bias = true;      // a bias weight into every hidden and output neuron
    bool skip = false;     // the inputs also feed the output layer directly
    const InputScaling* scaling = nullptr;  // inputs scaled inside the network
};

// Builds the network with all weights 0.0. Layers: 0 the bias layer (one
// "bias" neuron, none without bias or scaling), 1 the input layer
// ("linear"), then, with scaling, a "linear" layer of the same size that
// holds the scaled inputs, then the hidden layers (gain layers with the
// hidden function) and the output layer (a gain layer with the output
// function, or a softmax layer of linear neurons). Every layer above the input layer is fed by the layer before
// it and, with bias, by the bias layer; with skip the output layer is fed
// by the scaled layer (the input layer without scaling) too.
//
// The scaled layer is fed by frozen weights only: 1/sd from input i to its
// neuron i (every other weight of that block absent) and -mean/sd from the
// bias neuron. Training leaves them as they are, so every user of the
// network file applies the scaling.
std::unique_ptr<TMLPNetwork> BuildNetwork(const NetworkShape& shape);

// The default initial range of the weights into a neuron with fanIn
// trainable weights: sqrt(3 / fanIn). Weights uniform in +-r have variance
// r^2/3, so the net input of the neuron has about unit variance when its
// inputs have, which starts sigmoid and tanh neurons in their sensitive
// range instead of saturated.
double DefaultInitRange(int fanIn);

// The default initial range of the weights into a layer of relu neurons,
// each with fanIn trainable weights, the layer of fanOut neurons:
// sqrt(6 / (fanIn + fanOut)), the range the field uses for relu layers
// (scikit-learn's MLPClassifier, for one): a relu neuron passes only positive
// net inputs, so its weights start larger than sigmoid's would.
double ReluInitRange(int fanIn, int fanOut);

// Gives every trainable weight a random draw from the library's generator:
// uniform in [-range, range) when range > 0; otherwise in [-r, r) with
// r = ReluInitRange(f, n) for a weight into a layer of n relu neurons and
// DefaultInitRange(f) for any other, f the number of trainable weights into
// a neuron of the weight's layer. Blocks are drawn in the order of the
// weight vector (from-layer outer, to-layer inner).
void InitializeWeights(TBasicNetwork* network, double range);

#endif
