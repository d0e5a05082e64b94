/*
 * Defines the built-in activation functions, each writing its result into the neuron's output cell
 * through ActivationMath. Defines kBuiltInFunctions, the table that pairs each function with its
 * name, gain flag, derivative rule and blocked-evaluator code. The lookups find a row by the
 * function's address, so a function not in the table gets null, false or kNone. ActError and
 * ActNull report through KAssertFailed instead of computing an output.
 */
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

// The bias output is 1 whatever the net input.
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

void ActRelu(TBasicNeuron* neuron, double netInput) {
    *neuron->GetOutput() = ActivationMath::Relu(netInput);
}

// Files and listings follow this order; the lookups below go by address, not by position.
const TActivationInfo kBuiltInFunctions[] = {
    // fn, name, takesGain, canEvaluate, derivative, code
    {ActError, "error", false, false, DerivativeRule::kNone, ActivationCode::kNone},
    {ActNull, "null", false, false, DerivativeRule::kNone, ActivationCode::kNone},
    {ActBias, "bias", false, true, DerivativeRule::kNone, ActivationCode::kBias},
    {ActLinear, "linear", false, true, DerivativeRule::kIdentity, ActivationCode::kLinear},
    {ActSaturatedLinear, "saturated-linear", false, true, DerivativeRule::kNone,
     ActivationCode::kSaturatedLinear},
    {ActSigmoid, "sigmoid", false, true, DerivativeRule::kSigmoid, ActivationCode::kSigmoid},
    {ActTanh, "tanh", false, true, DerivativeRule::kTanh, ActivationCode::kTanh},
    {ActLinearGain, "linear-gain", true, true, DerivativeRule::kGain, ActivationCode::kLinearGain},
    {ActSigmoidGain, "sigmoid-gain", true, true, DerivativeRule::kSigmoidGain,
     ActivationCode::kSigmoidGain},
    {ActTanhGain, "tanh-gain", true, true, DerivativeRule::kTanhGain, ActivationCode::kTanhGain},
    // Registered after the original ten, which keep their places.
    {ActRelu, "relu", false, true, DerivativeRule::kRelu, ActivationCode::kRelu},
};

// The element count, 11, is taken from the array's size so it follows the table as rows are added.
const int kNumBuiltInFunctions = sizeof kBuiltInFunctions / sizeof kBuiltInFunctions[0];

const TActivationInfo* FindBuiltInFunction(ActFunction fn) {
    // A linear scan over the table; the first row with the same address is returned.
    for (const TActivationInfo& info : kBuiltInFunctions) {
        if (info.fn == fn) return &info;
    }
    return nullptr;
}

bool IsGainFunction(ActFunction fn) {
    const TActivationInfo* info = FindBuiltInFunction(fn);
    // A function that is not built in counts as taking no gain.
    return info != nullptr && info->takesGain;
}

DerivativeRule DerivativeRuleOf(ActFunction fn) {
    const TActivationInfo* info = FindBuiltInFunction(fn);
    return info != nullptr ? info->derivative : DerivativeRule::kNone;
}
