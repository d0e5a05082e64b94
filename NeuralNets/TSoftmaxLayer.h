#ifndef NEURALNETS_TSOFTMAXLAYER_H
#define NEURALNETS_TSOFTMAXLAYER_H

#include <vector>

#include "NeuralNets/TSimpleLayer.h"

class TBasicNetwork;

// The output layer of a classifier, kind "Softmax": its outputs for one row
// are the softmax of its net inputs a(k) (ActivationMath::Softmax), positive
// and adding up to 1, so that they read as class probabilities. Its neurons
// hold ActLinear, so that files and the training module see neurons that
// pass their net input on; the layer itself forms the softmax across them.
// It keeps the net inputs of the last forward step beside its values (the
// categorical cross-entropy is computed from them, TErrorObj).
//
// Requires (the network file reader and the checks before training enforce
// it): the layer is the network's output layer, not its input layer, has
// neurons, and its neurons keep ActLinear.
class TSoftmaxLayer : public TSimpleLayer {
public:
    TSoftmaxLayer(TBasicNetwork* network, int layerNumber, int numNeurons);

    // Keeps netInputs, then writes their softmax into the values; netInputs
    // may be the layer's own values. Allocates nothing.
    void Activate(const double* netInputs) override;
    const char* GetLayerType() const override;
    LayerKind GetLayerKind() const override { return LayerKind::kSoftmax; }
    TBasicLayer* Clone(TBasicNetwork* owner) const override;
    void RemoveNeuron(int index) override;
    void InsertNeuron(int index) override;

    // The net inputs of the last forward step, one per neuron (zeros before
    // the first).
    const double* GetNetInputs() const { return netInputs.data(); }

protected:
    ~TSoftmaxLayer() override;

private:
    std::vector<double> netInputs;
};

// The network's output layer when it is a softmax layer, else null (also
// for a network whose output layer is missing).
const TSoftmaxLayer* SoftmaxOutputLayer(const TBasicNetwork* network);

#endif
