#ifndef TOOLS_PYTHON_ESTIMATORNETWORK_H
#define TOOLS_PYTHON_ESTIMATORNETWORK_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Tools/Create/NetworkBuilder.h"
#include "Tools/Python/ArrayRows.h"

class TBasicNetwork;
class TMLPNetwork;

// The networks of the Python estimators: made as kestran-create makes them
// (BuildNetwork, InitializeWeights), read from any network file, and
// described in the layout of scikit-learn's MLP (coefs_, intercepts_).

// What the estimators see of a network: its layers from the input side to
// the output side (the input layer, the scaled-input layer when the network
// scales its inputs, the hidden layers, the output layer), their sizes and
// functions, and whether the network is a chain: every layer above the
// inputs fed by the layer below it alone (and by the bias), so that one
// weight matrix and one bias vector per layer describe it.
struct TNetworkLayout {
    std::vector<int> layers;             // layer numbers: input, [scaled,] hidden..., output
    std::vector<int> sizes;              // inputs, hidden sizes..., outputs
    std::vector<std::string> functions;  // per hidden layer and the output layer
                                         // ("softmax" for a Softmax layer)
    bool scaled = false;                 // layer 2 holds the inputs scaled by frozen weights
    bool bias = false;                   // a bias neuron feeds some layer
    bool chain = false;
    std::string notChain;  // when not a chain: why not, in words
};

// The layout of a network of kind MLP whose input layer is layer 1 and
// output layer its last, every layer of one function. Returns "" or why
// the network is none the estimators can use.
std::string DescribeNetwork(TBasicNetwork* network, TNetworkLayout* layout);

// The weights of a chain in scikit-learn's layout: coefs[i] the matrix from
// layout.sizes[i] neurons to layout.sizes[i + 1], row-major (from outer),
// intercepts[i] the bias weights into the second layer (0 without a bias
// weight); absent weights are 0. With scaled inputs the first matrix acts
// on the scaled inputs.
void ChainWeights(TBasicNetwork* network, const TNetworkLayout& layout,
                  std::vector<std::vector<double>>* coefs,
                  std::vector<std::vector<double>>* intercepts);

// The scaling of a network with scaled inputs as its frozen weights hold
// it: input i is scaled as (x - mean[i]) / sd[i] with sd[i] = 1 / w[i] and
// mean[i] = -b[i] / w[i] (w the weight from input i, b its bias weight).
InputScaling HeldScaling(TBasicNetwork* network);

// The number of trainable weights leaving the bias layer: they come first
// in the weight vector (TWeightPenalty::firstPenalized).
int BiasWeights(TBasicNetwork* network);

// A new network as kestran-create makes it with --layers sizes, the hidden
// function, the output function (or a softmax output layer), the inputs
// scaled when scaling is given, and the weights of --seed seed. The
// library's generator is left in the state it had.
std::unique_ptr<TMLPNetwork> MakeNetwork(const std::vector<int>& sizes, ActFunction hidden,
                                         ActFunction output, bool softmax,
                                         const InputScaling* scaling, std::uint32_t seed);

// The mean and standard deviation of every input column over rows, as
// kestran-create --standardize measures a data set (MeasureInputs):
// sums in row order, the root of the mean squared deviation, 1 for a
// constant column. The rows are order[0 .. rows-1] of the table (null: its
// first rows). With weights (one per table row; null: none) the mean and
// the mean squared deviation are weighted, each term times its row's
// weight and the sums divided by the total weight: a row of weight 0 is a
// row left out, and weights of 1 give the bits of none. Returns "" or why a
// column cannot be scaled.
std::string MeasureTable(const TArrayTable& table, const std::int64_t* order, int rows,
                         const double* weights, InputScaling* scaling);

#endif
