#ifndef NEURALNETS_ACTIVATIONMATH_H
#define NEURALNETS_ACTIVATIONMATH_H

#include <cmath>

// The arithmetic of the activation functions and of their derivatives, in
// one place: the functions of ActFunctions.cpp, back-propagation's deltas
// (TTrainModule) and the blocked evaluator all compute through these, so
// every path gives the same bits.
namespace ActivationMath {

// Below kSigmoidLowest the exponential would overflow; the output is then
// kSigmoidFloor, a tiny positive value that keeps a later logarithm of it
// finite.
constexpr double kSigmoidLowest = -500.0;
constexpr double kSigmoidFloor = 1e-300;
inline double Sigmoid(double netInput) {
    return netInput < kSigmoidLowest ? kSigmoidFloor : 1.0 / (1.0 + std::exp(-netInput));
}
// No threshold: where the exponential overflows to infinity the output is its
// limit 0.
inline double SigmoidGain(double gain, double netInput) {
    return 1.0 / (1.0 + std::exp(-(gain * netInput)));
}
inline double Tanh(double netInput) { return std::tanh(netInput); }
inline double TanhGain(double gain, double netInput) { return std::tanh(gain * netInput); }
inline double LinearGain(double gain, double netInput) { return gain * netInput; }
inline double SaturatedLinear(double netInput) {
    if (netInput >= 1.0) return 1.0;
    if (netInput > 0.0) return netInput;
    return 0.0;  // also the answer for a net input that is not a number
}

// An error e turned into a delta through the derivative, expressed by the
// neuron's output y.
inline double SigmoidDelta(double e, double y) { return e * (y * (1.0 - y)); }
inline double TanhDelta(double e, double y) { return e * (1.0 - y * y); }
inline double LinearGainDelta(double e, double gain) { return e * gain; }
inline double SigmoidGainDelta(double e, double gain, double y) {
    return e * ((gain * y) * (1.0 - y));
}
inline double TanhGainDelta(double e, double gain, double y) { return e * (gain * (1.0 - y * y)); }

}  // namespace ActivationMath

#endif
