#ifndef NEURALNETS_OUTPUTRANGE_H
#define NEURALNETS_OUTPUTRANGE_H

#include <optional>
#include <string>

class Data;
class TBasicNetwork;

// The values an output neuron can give, by its activation function: a
// sigmoid (also with a gain), a saturated linear neuron and a neuron of a
// softmax layer give values in [0, 1], a tanh (also with a gain) in [-1, 1],
// a linear neuron (also with a gain) any value. The closed range: a target
// at a limit (0 or 1 of a class) is one the neuron can approach.
struct TOutputRange {
    double lo;
    double hi;
    std::string function;  // "sigmoid", "softmax", ...: what bounds the range
    bool Bounded() const { return lo > -1e308 || hi < 1e308; }
};

// The range of output k (0 .. outputs - 1) of network; unbounded for a
// function that is not built in.
TOutputRange OutputRange(TBasicNetwork* network, int output);

// A stored target of a data set outside the range of its output neuron.
struct TTargetOutsideRange {
    int row;     // counted from 0 among the stored rows, oldest first
    int output;  // counted from 0
    double value;
    TOutputRange range;
};

// The first target of data (rows oldest first, outputs in order within a
// row) that lies outside the range of its output neuron of network, or
// nothing when every target can be reached (or the data set does not have
// the network's number of outputs). Targets that are not numbers are left
// to the checks that refuse them.
std::optional<TTargetOutsideRange> FindTargetOutsideRange(TBasicNetwork* network, const Data& data);

// "Data row 3, output column 0 (both counted from 0) is 151, outside [0, 1],
// the range of the output layer's sigmoid function".
std::string DescribeTargetOutsideRange(const TTargetOutsideRange& outside);

#endif
