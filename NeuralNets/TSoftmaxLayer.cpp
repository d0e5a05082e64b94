/*
 * Implements the softmax output layer, which keeps a copy of its last net inputs beside its values
 * and rebuilds that buffer whenever a neuron is added or removed. SoftmaxOutputLayer lets training
 * find such a layer by its kind.
 */
#include "NeuralNets/TSoftmaxLayer.h"

#include <algorithm>

#include "NeuralNets/ActivationMath.h"
#include "NeuralNets/TBasicNetwork.h"

TSoftmaxLayer::TSoftmaxLayer(TBasicNetwork* network, int layerNumber, int numNeurons)
    : TSimpleLayer(network, layerNumber, numNeurons),
      netInputs(static_cast<std::size_t>(numNeurons), 0.0) {
    SetActFunction(ActLinear);
}

TSoftmaxLayer::~TSoftmaxLayer() = default;

void TSoftmaxLayer::Activate(const double* in) {
    const int n = GetNumNeurons();
    // The copy comes first because in may be the layer's own values, which Softmax overwrites.
    std::copy(in, in + n, netInputs.begin());
    ActivationMath::Softmax(netInputs.data(), 1, n, GetValues(), 1);
}

const char* TSoftmaxLayer::GetLayerType() const { return "Softmax"; }

TBasicLayer* TSoftmaxLayer::Clone(TBasicNetwork* owner) const {
    TSoftmaxLayer* copy = new TSoftmaxLayer(owner, GetLayerNumber(), GetNumNeurons());
    CopyInto(copy);
    return copy;
}

void TSoftmaxLayer::RemoveNeuron(int index) {
    TSimpleLayer::RemoveNeuron(index);
    // The buffer is reset to zeros at the new size, so old net inputs are dropped rather than
    // shifted.
    netInputs.assign(static_cast<std::size_t>(GetNumNeurons()), 0.0);
}

void TSoftmaxLayer::InsertNeuron(int index) {
    TSimpleLayer::InsertNeuron(index);
    netInputs.assign(static_cast<std::size_t>(GetNumNeurons()), 0.0);
}

const TSoftmaxLayer* SoftmaxOutputLayer(const TBasicNetwork* network) {
    const int out = network->GetOutLayer();
    // An output layer index outside the network's layers gives null instead of reading past them.
    if (out < 0 || out >= network->GetNumLayers()) return nullptr;
    const TBasicLayer* layer = network->GetLayer(out);
    if (layer == nullptr || layer->GetLayerKind() != LayerKind::kSoftmax) return nullptr;
    // The kind check makes this downcast exact.
    return static_cast<const TSoftmaxLayer*>(layer);
}
