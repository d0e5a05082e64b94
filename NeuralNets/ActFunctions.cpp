#include "NeuralNets/ActFunctions.h"

#include <cmath>

#include "KQmessage/KAssert.h"
#include "NeuralNets/ActivationMath.h"
#include "NeuralNets/TBasicNeuron.h"

namespace {

double Gain(const TBasicNeuron* neuron) {
    // The setters give a "-gain" function only to gain neurons, so the cast
    // is exact.
    return static_cast<const TGainNeuron*>(neuron)->GetGain();
}

}  // namespace

void ActError(TBasicNeuron*, double) {
    KAssertFailed("neuron evaluated before its activation function was set", __FILE__, __LINE__);
}

void ActNull(TBasicNeuron*, double) {
    KAssertFailed("ActNull is never evaluated", __FILE__, __LINE__);
}

void ActBias(TBasicNeuron* neuron, double) { *neuron->GetOutput() = 1.0; }

void ActLinear(TBasicNeuron* neuron, double netInput) { *neuron->GetOutput() = netInput; }

void ActSaturatedLinear(TBasicNeuron* neuron, double netInput) {
    *neuron->GetOutput() = ActivationMath::SaturatedLinear(netInput);
}

void ActSigmoid(TBasicNeuron* neuron, double netInput) {
    *neuron->GetOutput() = ActivationMath::Sigmoid(netInput);
}

void ActTanh(TBasicNeuron* neuron, double netInput) {
    *neuron->GetOutput() = ActivationMath::Tanh(netInput);
}

void ActLinearGain(TBasicNeuron* neuron, double netInput) {
    *neuron->GetOutput() = ActivationMath::LinearGain(Gain(neuron), netInput);
}

void ActSigmoidGain(TBasicNeuron* neuron, double netInput) {
    *neuron->GetOutput() = ActivationMath::SigmoidGain(Gain(neuron), netInput);
}

void ActTanhGain(TBasicNeuron* neuron, double netInput) {
    *neuron->GetOutput() = ActivationMath::TanhGain(Gain(neuron), netInput);
}

bool IsGainFunction(ActFunction fn) {
    return fn == ActLinearGain || fn == ActSigmoidGain || fn == ActTanhGain;
}
