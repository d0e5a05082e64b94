/*
 * Base neurons have no parameters and an empty copy hook, while TGainNeuron exposes its gain as
 * its single parameter, named "Gain". Setting a neuron's function also clears its layer's cached
 * common function.
 */
#include "NeuralNets/TBasicNeuron.h"

#include "KQmessage/KAssert.h"
#include "NeuralNets/TBasicLayer.h"

void TBasicNeuron::Activate(double netInput) { function(this, netInput); }

int TBasicNeuron::GetNumParameters() const { return 0; }

void TBasicNeuron::GetParameters(double*) const {}

void TBasicNeuron::SetParameters(const double*) {}

const char* TBasicNeuron::GetParameterName(int) const {
    // A base neuron has no parameters, so any index fails the assertion.
    KAssertFailed("GetParameterName on a neuron with parameters", __FILE__, __LINE__);
}

void TBasicNeuron::CopyFrom(const TBasicNeuron*) {}

void TBasicNeuron::SetActFunction(ActFunction fn) {
    KASSERT(fn != nullptr);
    // GetNumParameters is virtual, so only a neuron with parameters, such as TGainNeuron, accepts
    // a "-gain" function.
    KASSERT(!IsGainFunction(fn) || GetNumParameters() > 0);
    function = fn;
    // A neuron not yet placed in a layer has no cache to clear.
    if (layer != nullptr) layer->ForgetActFunction();
}

int TGainNeuron::GetNumParameters() const { return 1; }

void TGainNeuron::GetParameters(double* out) const { out[0] = gain; }

void TGainNeuron::SetParameters(const double* in) { gain = in[0]; }

const char* TGainNeuron::GetParameterName(int i) const {
    KASSERT(i == 0);
    return "Gain";
}
