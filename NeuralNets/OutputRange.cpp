/*
 * Finds which targets an output neuron can reach from its activation function and the first stored
 * target outside that range. OutputRange gives the closed range, FindTargetOutsideRange scans the
 * targets with it, and DescribeTargetOutsideRange makes the find a message.
 */
#include "NeuralNets/OutputRange.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

#include "DataObject/Data.h"
#include "NeuralNets/TBasicNetwork.h"

namespace {

std::string Figure(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

}  // namespace

TOutputRange OutputRange(TBasicNetwork* network, int output) {
    constexpr double kAny = std::numeric_limits<double>::infinity();
    TBasicLayer* layer = network->GetLayer(network->GetOutLayer());
    // A softmax layer gives [0, 1] to every output, whatever its neurons' function.
    if (layer->GetLayerKind() == LayerKind::kSoftmax) return {0.0, 1.0, "softmax"};
    const ActFunction fn = layer->GetNeuron(output)->GetActFunction();
    if (fn == ActSigmoid || fn == ActSigmoidGain || fn == ActSaturatedLinear) {
        return {0.0, 1.0, network->GetRegistry()->GetName(fn)};
    }
    if (fn == ActTanh || fn == ActTanhGain) {
        return {-1.0, 1.0, network->GetRegistry()->GetName(fn)};
    }
    // A relu is bounded below only; any other function gives no limits and an empty name, and
    // Bounded() is false as infinity passes neither 1e308 test.
    if (fn == ActRelu) return {0.0, kAny, network->GetRegistry()->GetName(fn)};
    return {-kAny, kAny, ""};
}

std::optional<TTargetOutsideRange> FindTargetOutsideRange(TBasicNetwork* network,
                                                          const Data& data) {
    const TBasicLayer* layer = network->GetLayer(network->GetOutLayer());
    const int outputs = data.GetNumOutputs();
    if (layer == nullptr || outputs <= 0 || outputs != layer->GetNumNeurons()) return std::nullopt;
    std::vector<TOutputRange> ranges;
    bool bounded = false;
    for (int k = 0; k < outputs; ++k) {
        ranges.push_back(OutputRange(network, k));
        bounded = bounded || ranges.back().Bounded();
    }
    // With no bounded output no target can fall outside, so no row is read.
    if (!bounded) return std::nullopt;
    std::vector<double> targets(static_cast<size_t>(outputs));
    for (int row = 0; row < data.GetNumDataRows(); ++row) {
        // Rows form a ring starting at GetFirstRow: with 5 rows and first row 3, rows 0..4 read
        // slots 3, 4, 0, 1, 2.
        data.GetOutputRow((data.GetFirstRow() + row) % data.GetNumRows(), targets.data());
        for (int k = 0; k < outputs; ++k) {
            const double t = targets[static_cast<size_t>(k)];
            const TOutputRange& range = ranges[static_cast<size_t>(k)];
            // A NaN target fails both comparisons, so it is never reported here.
            if (t < range.lo || t > range.hi) return TTargetOutsideRange{row, k, t, range};
        }
    }
    return std::nullopt;
}

std::string DescribeTargetOutsideRange(const TTargetOutsideRange& outside) {
    return "Data row " + std::to_string(outside.row) + ", output column " +
           std::to_string(outside.output) + " (both counted from 0) is " + Figure(outside.value) +
           ", outside [" + Figure(outside.range.lo) + ", " + Figure(outside.range.hi) +
           "], the range of the output layer's " + outside.range.function + " function";
}
