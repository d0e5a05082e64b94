/*
 * Inspects, builds and measures the multilayer networks the Python estimators work with. In these
 * networks layer 0 is the bias layer, layer 1 the inputs and the last layer the outputs.
 * DescribeNetwork rejects networks it cannot map and fills a TNetworkLayout. ChainWeights reads
 * that layout to export one matrix and one bias vector per step, and HeldScaling recovers the mean
 * and sd from the frozen weights of a scaled-input layer. MakeNetwork builds and seeds a new
 * network without disturbing the library's random stream, and MeasureTable computes the mean and
 * sd that such a scaling is built from.
 */
#include "Tools/Python/EstimatorNetwork.h"

#include <cmath>

#include "NeuralNets/Support/TRandom.h"
#include "NeuralNets/TMLPNetwork.h"

namespace {

bool Connected(TBasicNetwork* network, int from, int to) {
    return network->GetConnections(from, to)->IsConnected();
}

// Whether layer 2 holds the inputs scaled as BuildNetwork scales them: a
// linear layer of the input layer's size fed by the input layer through
// frozen weights on the diagonal alone and by frozen bias weights, and by
// nothing else.
bool ScaledInputs(TBasicNetwork* network) {
    // At least four layers are needed for a scaled layer: the bias layer 0, the inputs in 1, the
    // scaled copy in 2, and something above it.
    const int layers = network->GetNumLayers();
    if (layers < 4) return false;
    TBasicLayer* scaled = network->GetLayer(2);
    const int n = network->GetLayer(1)->GetNumNeurons();
    if (scaled->GetNumNeurons() != n || scaled->GetActFunction() != ActLinear) return false;
    if (!Connected(network, 1, 2) || !Connected(network, 0, 2)) return false;
    TBasicConnections* weights = network->GetConnections(1, 2);
    TBasicConnections* bias = network->GetConnections(0, 2);
    // The bias layer must be a single neuron, so each scaled neuron has exactly one bias weight,
    // the one read at (0, to).
    if (network->GetLayer(0)->GetNumNeurons() != 1) return false;
    for (int to = 0; to < n; ++to) {
        for (int from = 0; from < n; ++from) {
            const bool exists = weights->Exists(from, to);
            // Only the diagonal may exist, and every weight on it must be frozen; any off-diagonal
            // weight, a missing diagonal weight or a trainable one means the layer is not a fixed
            // scaling.
            if (exists != (from == to) || (exists && weights->IsTrainable(from, to))) return false;
        }
        if (!bias->Exists(0, to) || bias->IsTrainable(0, to)) return false;
    }
    // Layer 2 may feed layer 3 alone; a connection from 2 to any higher layer rejects the layout.
    for (int to = 3; to < layers; ++to) {
        if (to != 3 && Connected(network, 2, to)) return false;
    }
    return true;
}

std::string FunctionName(TBasicLayer* layer) {
    // A softmax layer is named by its kind before its activation function is looked up; a function
    // that is not built in gives "".
    if (layer->GetLayerKind() == LayerKind::kSoftmax) return "softmax";
    const TActivationInfo* info = FindBuiltInFunction(layer->GetActFunction());
    return info != nullptr ? info->name : "";
}

}  // namespace

std::string DescribeNetwork(TBasicNetwork* network, TNetworkLayout* layout) {
    *layout = TNetworkLayout();
    const int layers = network->GetNumLayers();
    if (std::string(network->GetNetworkType()) != "MLP") {
        return std::string("it is a network of kind ") + network->GetNetworkType() + ", not MLP";
    }
    if (layers < 3 || network->GetInLayer() != 1 || network->GetOutLayer() != layers - 1) {
        return "its input layer is not layer 1 or its output layer not the last layer";
    }
    for (int i = 1; i < layers; ++i) {
        // A null function is what a layer reports when its neurons do not all share one function;
        // this is the message given in that case.
        if (network->GetLayer(i)->GetActFunction() == nullptr) {
            return "the neurons of layer " + std::to_string(i) + " hold different functions";
        }
    }
    layout->scaled = ScaledInputs(network);
    // Example: an unscaled network with layers 0 to 3 gives layers [1, 2, 3], sizes [inputs,
    // hidden, outputs] and functions for layers 2 and 3. A scaled one with layers 0 to 4 gives
    // layers [1, 2, 3, 4], but sizes and functions skip layer 2, which has the input layer's size
    // and no trainable weights.
    const int first = layout->scaled ? 3 : 2;  // the first layer fed by weights of its own
    layout->layers.push_back(1);
    if (layout->scaled) layout->layers.push_back(2);
    layout->sizes.push_back(network->GetLayer(1)->GetNumNeurons());
    for (int i = first; i < layers; ++i) {
        layout->layers.push_back(i);
        layout->sizes.push_back(network->GetLayer(i)->GetNumNeurons());
        layout->functions.push_back(FunctionName(network->GetLayer(i)));
    }
    // bias is set when the bias layer feeds any layer at all, hidden or output.
    for (int to = 1; to < layers; ++to) {
        if (Connected(network, 0, to)) layout->bias = true;
    }
    // A chain: each layer from the first fed by weights on is fed by the
    // layer below it and the bias alone.
    layout->chain = true;
    for (int to = first; to < layers && layout->chain; ++to) {
        // Within the chain, each layer must be fed by the layer just below it and by no other
        // layer from 1 upwards; the bias layer 0 is left out of this test. With scaled inputs,
        // layer 2's own feed from layer 1 was already checked by ScaledInputs.
        const int below = to == first ? first - 1 : to - 1;
        for (int from = 1; from < to; ++from) {
            // The first mismatch is put into words, such as "layer 3 is fed by layer 1" for a skip
            // connection or "layer 3 is not fed by layer 2" for a gap.
            if (Connected(network, from, to) != (from == below)) {
                layout->chain = false;
                layout->notChain = "layer " + std::to_string(to) +
                                   (from == below ? " is not fed by layer " : " is fed by layer ") +
                                   std::to_string(from);
                break;
            }
        }
    }
    return "";
}

void ChainWeights(TBasicNetwork* network, const TNetworkLayout& layout,
                  std::vector<std::vector<double>>* coefs,
                  std::vector<std::vector<double>>* intercepts) {
    coefs->clear();
    intercepts->clear();
    // With scaled inputs the pair (1, 2) is skipped, so the first matrix leaves the scaled layer
    // and coefs has one entry per trainable step, matching the scikit-learn layout.
    const std::size_t start = layout.scaled ? 1 : 0;  // the layer the first matrix leaves
    for (std::size_t i = start; i + 1 < layout.layers.size(); ++i) {
        const int from = layout.layers[i];
        const int to = layout.layers[i + 1];
        const int n = network->GetLayer(from)->GetNumNeurons();
        const int m = network->GetLayer(to)->GetNumNeurons();
        std::vector<double> matrix(static_cast<std::size_t>(n) * m, 0.0);
        TBasicConnections* block = network->GetConnections(from, to);
        for (int f = 0; f < n; ++f) {
            for (int t = 0; t < m; ++t) {
                if (block->Exists(f, t)) {
                    // Row-major from the outer layer: with n = 4 and m = 3, the weight from neuron
                    // 2 to neuron 1 lands at 2 * 3 + 1 = 7. Weights that do not exist stay 0.
                    matrix[static_cast<std::size_t>(f) * m + t] = *block->GetWeight(f, t);
                }
            }
        }
        std::vector<double> bias(static_cast<std::size_t>(m), 0.0);
        TBasicConnections* biasBlock = network->GetConnections(0, to);
        // Bias weights are read only when the bias layer is one neuron; otherwise the vector stays
        // all 0.
        if (biasBlock->IsConnected() && network->GetLayer(0)->GetNumNeurons() == 1) {
            for (int t = 0; t < m; ++t) {
                if (biasBlock->Exists(0, t))
                    bias[static_cast<std::size_t>(t)] = *biasBlock->GetWeight(0, t);
            }
        }
        coefs->push_back(std::move(matrix));
        intercepts->push_back(std::move(bias));
    }
}

InputScaling HeldScaling(TBasicNetwork* network) {
    InputScaling scaling;
    TBasicConnections* weights = network->GetConnections(1, 2);
    TBasicConnections* bias = network->GetConnections(0, 2);
    const int n = network->GetLayer(1)->GetNumNeurons();
    for (int i = 0; i < n; ++i) {
        // The scaled value is w * x + b, which equals (x - mean) / sd when w = 1 / sd and b =
        // -mean / sd. For example, w = 0.5 and b = -1 give sd = 2 and mean = 2. Meant for networks
        // whose layout has scaled set, where ScaledInputs has confirmed that the diagonal and bias
        // weights exist.
        const double w = *weights->GetWeight(i, i);
        scaling.sd.push_back(1.0 / w);
        scaling.mean.push_back(-*bias->GetWeight(0, i) / w);
    }
    return scaling;
}

int BiasWeights(TBasicNetwork* network) {
    int count = 0;
    // Counts the weight places whose source is the bias layer.
    network->ForEachWeight(0, [&count](const TWeightPlace& place) {
        if (place.fromLayer == 0) ++count;
    });
    return count;
}

std::unique_ptr<TMLPNetwork> MakeNetwork(const std::vector<int>& sizes, ActFunction hidden,
                                         ActFunction output, bool softmax,
                                         const InputScaling* scaling, std::uint32_t seed) {
    NetworkShape shape;
    shape.sizes = sizes;
    shape.hidden = hidden;
    // With a softmax output layer the softmax is its own layer kind, so the function handed to the
    // builder is linear and the output argument is not used.
    shape.output = softmax ? ActLinear : output;
    shape.softmax = softmax;
    shape.scaling = scaling;
    std::unique_ptr<TMLPNetwork> network = BuildNetwork(shape);
    // The generator state is saved, seeded, and restored around the weight initialization. The
    // same seed therefore gives the same weights, and later random draws of the caller are
    // unaffected.
    const std::uint32_t former = GetRandomState();
    SetRandomState(seed);
    InitializeWeights(network.get(), 0.0);
    SetRandomState(former);
    return network;
}

// Two passes over the rows: the first sums values for the mean, the second sums squared deviations
// from that mean. The sd divides by the total and not by the total less one, so unweighted values
// 1, 2, 3 give mean 2 and sd sqrt(2/3), about 0.816.
std::string MeasureTable(const TArrayTable& table, const std::int64_t* order, int rows,
                         const double* weights, InputScaling* scaling) {
    const std::size_t columns = static_cast<std::size_t>(table.columns);
    scaling->mean.assign(columns, 0.0);
    scaling->sd.assign(columns, 0.0);
    std::vector<double> values(columns + 1);
    auto row = [&](int k) { return order != nullptr ? order[k] : k; };
    // Each term times its row's weight, when there are weights.
    auto term = [&](double value, long long r) {
        // weights is indexed by table row, not by position in order, so the same weight follows a
        // row wherever order puts it.
        return weights != nullptr ? value * weights[r] : value;
    };
    double total = 0.0;  // the rows, or their weights
    for (int k = 0; k < rows; ++k) {
        table.ReadRow(row(k), values.data());
        for (std::size_t c = 0; c < columns; ++c) scaling->mean[c] += term(values[c], row(k));
        if (weights != nullptr) total += weights[row(k)];
    }
    if (weights == nullptr) total = rows;
    // A zero or negative total weight returns at once with no error, before any division.
    if (!(total > 0.0)) return "";
    for (double& mean : scaling->mean) mean /= total;
    for (int k = 0; k < rows; ++k) {
        table.ReadRow(row(k), values.data());
        for (std::size_t c = 0; c < columns; ++c) {
            const double deviation = values[c] - scaling->mean[c];
            scaling->sd[c] += term(deviation * deviation, row(k));
        }
    }
    for (std::size_t c = 0; c < columns; ++c) {
        double& sd = scaling->sd[c];
        const double mean = scaling->mean[c];
        // The checks run in order. An infinite sd with a finite mean is called too wide to scale.
        // A zero sd, from a constant column, becomes 1 before the last test, so such a column
        // passes and is only shifted by its mean.
        sd = std::sqrt(sd / total);
        if (!std::isfinite(sd) && std::isfinite(mean)) {
            return "input column " + std::to_string(c) + " spreads too wide to be scaled";
        }
        if (sd == 0.0) sd = 1.0;
        // The scaled layer is built from 1 / sd and mean / sd, so both must be finite, and so must
        // the mean itself.
        if (!std::isfinite(1.0 / sd) || !std::isfinite(mean / sd) || !std::isfinite(mean)) {
            return "input column " + std::to_string(c) +
                   " cannot be scaled within the range of numbers";
        }
    }
    return "";
}
