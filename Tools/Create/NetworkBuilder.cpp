/*
 * Measures data to scale a network's inputs or targets, builds the layered perceptron with an
 * optional frozen scaling layer, and draws its first weights. Measure serves both MeasureInputs
 * and MeasureTargets. BuildNetwork receives the input scaling through NetworkShape and hands it to
 * ScaleInputs. InitializeWeights runs on the built network afterwards; when no fixed range is
 * given, it takes its ranges from DefaultInitRange or ReluInitRange.
 */
#include "Tools/Create/NetworkBuilder.h"

#include <cmath>
#include <cstdio>

#include "DataObject/Data.h"
#include "FileHandler/NetworkFile.h"
#include "KQmessage/KAssert.h"
#include "NeuralNets/TMLPNetwork.h"
#include "ProgramSupport/ProgramError.h"

namespace {

std::string Position(const std::string& fileName, int row, const char* kind, int column) {
    return fileName + ": data row " + std::to_string(row) + ", " + kind + " column " +
           std::to_string(column) + " (both counted from 0)";
}

// The frozen weights of the scaled layer: input i to neuron i, and the bias.
void ScaleInputs(TBasicNetwork* network, int scaled, const InputScaling& scaling) {
    // Two blocks feed the scaled layer: one from layer 1 (the inputs) and one from layer 0 (the
    // bias neuron).
    TBasicConnections* weights = network->GetConnections(1, scaled);
    TBasicConnections* bias = network->GetConnections(0, scaled);
    const int n = static_cast<int>(scaling.sd.size());
    for (int to = 0; to < n; ++to) {
        const size_t i = static_cast<size_t>(to);
        for (int from = 0; from < n; ++from) {
            // Every weight off the diagonal is pruned, so scaled neuron i sees only input i. For
            // mean 5 and sd 2 the weight is 0.5 and the bias -2.5, so x = 7 gives 3.5 - 2.5 = 1.
            if (from != to) weights->Prune(from, to);
        }
        *weights->GetWeight(to, to) = 1.0 / scaling.sd[i];
        weights->SetUntrainable(to, to);
        *bias->GetWeight(0, to) = -scaling.mean[i] / scaling.sd[i];
        bias->SetUntrainable(0, to);
    }
}

}  // namespace

namespace {

// Mean and root mean squared deviation of the input (outputs false) or
// output columns of the stored rows of data.
InputScaling Measure(const Data& data, bool outputs, const std::string& fileName) {
    const char* kind = outputs ? "output" : "input";
    const int width = outputs ? data.GetNumOutputs() : data.GetNumInputs();
    // A negative width counts as no columns.
    const int columns = width > 0 ? width : 0;
    const int rows = data.GetNumDataRows();
    InputScaling scaling;
    scaling.mean.assign(static_cast<size_t>(columns), 0.0);
    scaling.sd.assign(static_cast<size_t>(columns), 0.0);
    // With no rows or no columns both vectors stay at 0.0 and the passes below are skipped.
    if (rows == 0 || columns == 0) return scaling;
    std::vector<double> values(static_cast<size_t>(columns));
    auto readRow = [&](int k) {
        // The stored rows are a ring: the k-th row is at slot (first + k) mod the row count, so
        // with first 8 and 10 rows, k = 3 reads slot 1.
        const int slot = (data.GetFirstRow() + k) % data.GetNumRows();
        if (outputs) {
            data.GetOutputRow(slot, values.data());
        } else {
            data.GetInputRow(slot, values.data());
        }
    };
    // The first pass sums each column and refuses a non-finite value. The row in the message is k,
    // counted from the first stored row.
    for (int k = 0; k < rows; ++k) {
        readRow(k);
        for (int c = 0; c < columns; ++c) {
            const double value = values[static_cast<size_t>(c)];
            if (!std::isfinite(value)) {
                throw ProgramError(Position(fileName, k, kind, c) + " is not finite");
            }
            scaling.mean[static_cast<size_t>(c)] += value;
        }
    }
    for (double& mean : scaling.mean) mean /= rows;
    // A second pass sums squared deviations from the finished means, rather than squares of the
    // raw values.
    for (int k = 0; k < rows; ++k) {
        readRow(k);
        for (size_t c = 0; c < values.size(); ++c) {
            const double deviation = values[c] - scaling.mean[c];
            scaling.sd[c] += deviation * deviation;
        }
    }
    for (size_t c = 0; c < scaling.sd.size(); ++c) {
        double& sd = scaling.sd[c];
        // Divides by rows, not rows - 1: values 1 and 3 give mean 2, squared deviations 1 and 1,
        // and sd sqrt(2/2) = 1.
        sd = std::sqrt(sd / rows);
        // Squared deviations can overflow even when the mean is finite; that case gets its own
        // message.
        if (!std::isfinite(sd) && std::isfinite(scaling.mean[c])) {
            throw ProgramError(fileName + ": " + kind + " column " + std::to_string(c) +
                               " spreads too wide to be scaled");
        }
        // A constant column gets sd 1, so its scaling only subtracts the mean.
        if (sd == 0.0) sd = 1.0;
        // 1/sd and mean/sd become weights, so they must be finite: an sd of 1e-320 makes 1/sd
        // infinite. The mean itself can also have overflowed while being summed.
        if (!std::isfinite(1.0 / sd) || !std::isfinite(scaling.mean[c] / sd) ||
            !std::isfinite(scaling.mean[c])) {
            throw ProgramError(fileName + ": " + kind + " column " + std::to_string(c) +
                               " cannot be scaled within the range of numbers");
        }
    }
    return scaling;
}

}  // namespace

InputScaling MeasureInputs(const Data& data, const std::string& fileName) {
    return Measure(data, false, fileName);
}

InputScaling MeasureTargets(const Data& data, const std::string& fileName) {
    return Measure(data, true, fileName);
}

std::unique_ptr<TMLPNetwork> BuildNetwork(const NetworkShape& shape) {
    KASSERT(shape.sizes.size() >= 2);
    const bool scaled = shape.scaling != nullptr;
    // Scaling needs the bias neuron for its -mean/sd weights, so the neuron exists even when
    // shape.bias is false.
    const bool biasNeuron = shape.bias || scaled;
    const int inputs = shape.sizes.front();
    // With scaling and sizes 4,6,3, feed is 2 and last is 4: layer 0 bias, 1 inputs, 2 scaled, 3
    // hidden, 4 output. Without scaling, feed is 1 and last is 3.
    const int feed = scaled ? 2 : 1;  // the layer that feeds the first layer above the inputs
    const int last = feed + static_cast<int>(shape.sizes.size()) - 1;

    auto network = std::make_unique<TMLPNetwork>(last, biasNeuron);
    TBasicNetwork* net = network.get();
    // Layer 0 always exists; it holds no neuron when there is neither bias nor scaling.
    net->SetLayer(0, new TSimpleLayer(net, 0, biasNeuron ? 1 : 0));
    if (biasNeuron) net->GetLayer(0)->SetActFunction(ActBias);
    net->SetLayer(1, new TSimpleInputLayer(net, 1, inputs));
    net->GetLayer(1)->SetActFunction(ActLinear);
    if (scaled) {
        KASSERT(static_cast<int>(shape.scaling->sd.size()) == inputs);
        net->SetLayer(2, new TSimpleLayer(net, 2, inputs));
        net->GetLayer(2)->SetActFunction(ActLinear);
        net->Connect(0, 2);
        net->Connect(1, 2);
        ScaleInputs(net, 2, *shape.scaling);
    }
    for (int layer = feed + 1; layer <= last; ++layer) {
        // layer - feed indexes sizes, so the first layer above feed takes sizes[1].
        const int size = shape.sizes[static_cast<size_t>(layer - feed)];
        if (layer == last && shape.softmax) {
            net->SetLayer(layer, new TSoftmaxLayer(net, layer, size));
        } else {
            net->SetLayer(layer, new TGainLayer(net, layer, size, 1.0));
            net->GetLayer(layer)->SetActFunction(layer == last ? shape.output : shape.hidden);
        }
        net->Connect(layer - 1, layer);
        // With bias off but scaling on, the bias neuron feeds only the scaled layer.
        if (shape.bias) net->Connect(0, layer);
    }
    // Skip connects feed, the scaled layer or else the input layer, to the output, and only when a
    // hidden layer lies between them.
    if (shape.skip && last > feed + 1) net->Connect(feed, last);
    net->SetInLayer(1);
    net->SetOutLayer(last);
    return network;
}

// fanIn 3 gives sqrt(1) = 1; fanIn 0 gives 1.0, which keeps the division away from zero.
double DefaultInitRange(int fanIn) { return fanIn > 0 ? std::sqrt(3.0 / fanIn) : 1.0; }

// fanIn 5 and fanOut 1 give sqrt(6/6) = 1; a total of 0 gives 1.0.
double ReluInitRange(int fanIn, int fanOut) {
    return fanIn + fanOut > 0 ? std::sqrt(6.0 / (fanIn + fanOut)) : 1.0;
}

void InitializeWeights(TBasicNetwork* network, double range) {
    const int n = network->GetNumLayers();
    for (int from = 0; from < n; ++from) {
        for (int to = 0; to < n; ++to) {
            TBasicConnections* block = network->GetConnections(from, to);
            // Only connected blocks are drawn. Walking from-layers on the outside and to-layers on
            // the inside fixes the order of draws, so one seed gives one set of weights.
            if (!block->IsConnected()) continue;
            double r = range;
            if (r <= 0.0) {
                // With no fixed range, the range comes from the fan-in that TIterateObjCount
                // counts over the to-layer's incoming connections. The layer counts as relu when
                // its first neuron's function is ActRelu.
                TIterateObjCount fanIn;
                network->IterateIn(&fanIn, to, 0, 0);
                TBasicLayer* layer = network->GetLayer(to);
                r = layer->GetNumNeurons() > 0 && layer->GetNeuron(0)->GetActFunction() == ActRelu
                        ? ReluInitRange(fanIn.count, layer->GetNumNeurons())
                        : DefaultInitRange(fanIn.count);
            }
            block->Randomize(-r, r);
        }
    }
}
