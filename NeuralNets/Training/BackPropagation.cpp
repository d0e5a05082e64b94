/*
 * Computes gradients by back-propagation into a second network of the same shape, whose layer
 * values hold each neuron's errors and then its deltas. ClearErrors zeroes those values.
 * CalcOutputErrors runs the trained network forward, feeds the error object and seeds the output
 * layer's errors. BackPropagate then goes from the last layer to the first, turning each layer's
 * errors into deltas and passing them through every connected block into lower layers. When
 * WalkErrorsAndDeltas handles a block, the general visitors are skipped for it.
 */
#include "NeuralNets/Training/BackPropagation.h"

#include <algorithm>
#include <cstddef>

#include "DataObject/Data.h"
#include "KQmessage/KAssert.h"
#include "NeuralNets/ActivationMath.h"
#include "NeuralNets/Training/ErrorsAndDeltasWalk.h"
#include "NeuralNets/Training/TTrainIterateObjects.h"

namespace {

double Gain(TBasicLayer* layer, int i) {
    // Only gain neurons may hold the "-gain" functions (the setters enforce
    // it), so the cast is exact.
    return static_cast<const TGainNeuron*>(layer->GetNeuron(i))->GetGain();
}

}  // namespace

TBackPropagation::TBackPropagation(TBasicNetwork* trained, TBasicNetwork* gradients,
                                   TrainingArithmetic arithmetic)
    : network(trained), gradientNet(gradients), arithmetic(arithmetic) {
    KASSERT(network != nullptr);
    const int out = network->GetOutLayer();
    // The buffer is sized for the output layer here; OutputErrors grows it if the layer later has
    // more neurons.
    outputs.assign(static_cast<std::size_t>(network->GetLayer(out)->GetNumNeurons()), 0.0);
}

void TBackPropagation::ClearErrors() {
    const int n = gradientNet->GetNumLayers();
    for (int i = 0; i < n; ++i) {
        TBasicLayer* layer = gradientNet->GetLayer(i);
        std::fill(layer->GetValues(), layer->GetValues() + layer->GetNumNeurons(), 0.0);
    }
}

void TBackPropagation::CalcOutputErrors(const double* input, const double* target, TErrorObj* err) {
    OutputErrors(input, target, err, nullptr);
}

void TBackPropagation::CalcOutputErrors(const double* input, const double* target, TErrorObj* err,
                                        double weight) {
    OutputErrors(input, target, err, &weight);
}

void TBackPropagation::OutputErrors(const double* input, const double* target, TErrorObj* err,
                                    const double* weight) {
    TBasicLayer* errors = gradientNet->GetLayer(network->GetOutLayer());
    const int n = errors->GetNumNeurons();
    // The buffer only grows, never shrinks, so Recall always has room for n outputs.
    if (outputs.size() < static_cast<std::size_t>(n)) outputs.resize(static_cast<std::size_t>(n));
    network->Recall(input, outputs.data());
    double* e = errors->GetValues();
    // A softmax output layer takes its own error and delta; every other output layer uses output
    // minus target below.
    if (const TSoftmaxLayer* softmax = SoftmaxOutputLayer(network)) {
        // A null err skips the error bookkeeping, but the output errors are still formed.
        if (err != nullptr && weight != nullptr) {
            err->AddWeightedSoftmaxPattern(target, outputs.data(), softmax->GetNetInputs(),
                                           *weight);
        } else if (err != nullptr) {
            err->AddSoftmaxPattern(target, outputs.data(), softmax->GetNetInputs());
        }
        // The derivative of the categorical cross-entropy with respect to
        // the net inputs: y * T - t, T the sum of the row's targets.
        const double targetSum = ActivationMath::TargetSum(target, 1, n);
        for (int i = 0; i < n; ++i) {
            e[i] = ActivationMath::SoftmaxDelta(outputs[static_cast<std::size_t>(i)], targetSum,
                                                target[i]);
        }
        // Returning here keeps the output-minus-target loop from overwriting the softmax errors.
        return;
    }
    if (err != nullptr && weight != nullptr) {
        err->AddWeightedPattern(target, outputs.data(), *weight);
    } else if (err != nullptr) {
        err->AddPattern(target, outputs.data());
    }
    // The seed is output minus target whatever the error object measures; FormDeltas then applies
    // the layer's derivative.
    for (int i = 0; i < n; ++i) e[i] = outputs[static_cast<std::size_t>(i)] - target[i];
}

// The derivative of each function, expressed through the neuron's output y
// and formed before it multiplies the error.
bool TBackPropagation::FormDeltas(int layerNumber, int crossEntropy) {
    // Deltas are formed in place, overwriting the gradient layer's errors.
    TBasicLayer* layer = gradientNet->GetLayer(layerNumber);
    double* e = layer->GetValues();
    // y is the trained network's output from the last forward step, so CalcOutputErrors must run
    // first.
    const double* y = network->GetLayer(layerNumber)->GetValues();
    const int n = layer->GetNumNeurons();
    const ActFunction fn = layer->GetActFunction();
    KASSERT(fn != nullptr);  // back-propagation needs one function per layer

    if (network->GetLayer(layerNumber)->GetLayerKind() == LayerKind::kSoftmax) {
        // The output errors are already the derivatives of the categorical
        // cross-entropy with respect to the net inputs (CalcOutputErrors).
        KASSERT(crossEntropy == kCrossEntropy && layerNumber == network->GetOutLayer());
        return true;
    }
    if (crossEntropy == kCrossEntropy && layerNumber == network->GetOutLayer()) {
        // The sigmoid's derivative cancels against that of the cross-entropy:
        // the deltas are output - target as they stand.
        KASSERT(fn == ActSigmoid);
        return true;
    }
    using namespace ActivationMath;
    // Each rule uses only the error, the output y and, for gain functions, the neuron's gain, so
    // no net input needs to be kept for hidden layers.
    switch (DerivativeRuleOf(fn)) {
        case DerivativeRule::kIdentity:
            break;
        case DerivativeRule::kGain:
            for (int i = 0; i < n; ++i) e[i] = LinearGainDelta(e[i], Gain(layer, i));
            break;
        case DerivativeRule::kSigmoid:
            for (int i = 0; i < n; ++i) e[i] = SigmoidDelta(e[i], y[i]);
            break;
        case DerivativeRule::kTanh:
            for (int i = 0; i < n; ++i) e[i] = TanhDelta(e[i], y[i]);
            break;
        case DerivativeRule::kSigmoidGain:
            for (int i = 0; i < n; ++i) e[i] = SigmoidGainDelta(e[i], Gain(layer, i), y[i]);
            break;
        case DerivativeRule::kTanhGain:
            for (int i = 0; i < n; ++i) e[i] = TanhGainDelta(e[i], Gain(layer, i), y[i]);
            break;
        case DerivativeRule::kRelu:
            for (int i = 0; i < n; ++i) e[i] = ReluDelta(e[i], y[i]);
            break;
        case DerivativeRule::kNone:
            // A false result is allowed only for a layer that no block feeds; BackPropagateLayer
            // asserts this.
            return false;  // bias, saturated-linear, error, null: no derivative rule
    }
    return true;
}

void TBackPropagation::BackPropagateLayer(int layer, int crossEntropy) {
    const bool hasDerivative = FormDeltas(layer, crossEntropy);
    // The row weight scales the output deltas after they are formed, so every gradient below
    // carries it exactly once.
    if (outputWeight != nullptr && layer == network->GetOutLayer()) {
        TBasicLayer* deltas = gradientNet->GetLayer(layer);
        double* e = deltas->GetValues();
        for (int i = 0; i < deltas->GetNumNeurons(); ++i) e[i] = e[i] * *outputWeight;
    }
    // Every lower layer is tried as a source, so blocks that skip layers, such as those from bias
    // layer 0, receive deltas too.
    for (int from = layer - 1; from >= 0; --from) {
        TBasicConnections* block = network->GetConnections(from, layer);
        if (!block->IsConnected()) continue;
        KASSERT(hasDerivative);  // a layer fed by weights needs a derivative rule
        // A true result means the block has been handled; the visitors below are the general path.
        if (WalkErrorsAndDeltas(network, gradientNet, from, layer, arithmetic)) continue;
        // For a prunable block, mask 0 selects only existing trainable weights and FMaskExists all
        // existing ones, so the second mode also carries errors through frozen weights.
        if (arithmetic == TrainingArithmetic::kLegacy) {
            TIterateObj2ErrorsAndDeltas visitor;
            block->Iterate2(&visitor, gradientNet, 0);
        } else {
            TIterateObj2ErrorsThroughFrozen visitor;
            block->Iterate2(&visitor, gradientNet, FMaskExists);
        }
    }
}

void TBackPropagation::BackPropagate(int crossEntropy) {
    // Layers go from the top down, because a layer's errors are complete only after every higher
    // layer has passed its deltas back.
    for (int layer = network->GetNumLayers() - 1; layer >= 0; --layer) {
        BackPropagateLayer(layer, crossEntropy);
    }
}

void TBackPropagation::BackPropagate(int crossEntropy, double weight) {
    // The member points at the parameter, which is valid only during this call; resetting it to
    // null keeps later unweighted calls from being scaled.
    outputWeight = &weight;
    BackPropagate(crossEntropy);
    outputWeight = nullptr;
}

void SizeRowBuffers(TBasicNetwork* network, const Data* data, std::vector<double>* input,
                    std::vector<double>* target) {
    const int inputNeurons = network->GetLayer(network->GetInLayer())->GetNumNeurons();
    const int outputNeurons = network->GetLayer(network->GetOutLayer())->GetNumNeurons();
    // The buffers take the largest of the data's widths, the layer sizes and 1, so they fit
    // whichever of these a caller uses and are never empty.
    const int inputs =
        std::max({data->GetNumInputs(), data->GetNumSelectedInputs(), inputNeurons, 1});
    const int outputs = std::max({data->GetNumOutputs(), outputNeurons, 1});
    input->assign(static_cast<std::size_t>(inputs), 0.0);
    target->assign(static_cast<std::size_t>(outputs), 0.0);
}
