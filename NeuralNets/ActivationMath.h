#ifndef NEURALNETS_ACTIVATIONMATH_H
#define NEURALNETS_ACTIVATIONMATH_H

#include <cstddef>

#include "NeuralNets/Support/ExactMath.h"

// The arithmetic of the activation functions and of their derivatives, in
// one place: the functions of ActFunctions.cpp, back-propagation's deltas
// (TTrainModule) and the blocked evaluator all compute through these, so
// every path gives the same bits. exp, log and tanh are ExactMath's,
// correctly rounded, so that the bits are also the same on every machine.
namespace ActivationMath {

// Below kSigmoidLowest the exponential would overflow; the output is then
// kSigmoidFloor, a tiny positive value that keeps a later logarithm of it
// finite.
constexpr double kSigmoidLowest = -500.0;
constexpr double kSigmoidFloor = 1e-300;
inline double Sigmoid(double netInput) {
    return netInput < kSigmoidLowest ? kSigmoidFloor : 1.0 / (1.0 + ExactMath::Exp(-netInput));
}
// No threshold: where the exponential overflows to infinity the output is its
// limit 0.
inline double SigmoidGain(double gain, double netInput) {
    return 1.0 / (1.0 + ExactMath::Exp(-(gain * netInput)));
}
inline double Tanh(double netInput) { return ExactMath::Tanh(netInput); }
inline double TanhGain(double gain, double netInput) { return ExactMath::Tanh(gain * netInput); }
inline double LinearGain(double gain, double netInput) { return gain * netInput; }
inline double SaturatedLinear(double netInput) {
    if (netInput >= 1.0) return 1.0;
    if (netInput > 0.0) return netInput;
    return 0.0;  // also the answer for a net input that is not a number
}
// x when x > 0; +0.0 for every x <= 0, -0.0 included; a NaN stays a NaN (it
// compares false). The kernels' relu selects the same way.
inline double Relu(double netInput) { return netInput <= 0.0 ? 0.0 : netInput; }

// An error e turned into a delta through the derivative, expressed by the
// neuron's output y.
inline double SigmoidDelta(double e, double y) { return e * (y * (1.0 - y)); }
inline double TanhDelta(double e, double y) { return e * (1.0 - y * y); }
inline double LinearGainDelta(double e, double gain) { return e * gain; }
inline double SigmoidGainDelta(double e, double gain, double y) {
    return e * ((gain * y) * (1.0 - y));
}
inline double TanhGainDelta(double e, double gain, double y) { return e * (gain * (1.0 - y * y)); }
// The derivative 1 where the output is above 0, else 0, multiplied as the
// others are (so an error of -1 below gives -0.0, a NaN error stays NaN).
inline double ReluDelta(double e, double y) { return e * (y > 0.0 ? 1.0 : 0.0); }

// The softmax of one row of a layer: its n net inputs a(k) lie at
// a[k * lda], its outputs go to y[k * ldy] (the per-row path has strides 1,
// the blocked evaluator the length of its chunks). Every path computes
// through these, so a row gives the same bits wherever it is computed.
//
// m, the largest net input (the first in neuron order on ties; a NaN is
// never larger), shifts every exponent to at most 0 so that none overflows.
inline double SoftmaxShift(const double* a, std::size_t lda, int n) {
    if (n <= 0) return 0.0;
    double m = a[0];
    for (int k = 1; k < n; ++k) {
        if (a[static_cast<std::size_t>(k) * lda] > m) m = a[static_cast<std::size_t>(k) * lda];
    }
    return m;
}
// s, the sum of exp(a(k) - m) in neuron order from +0.0; at least 1 for
// finite net inputs.
inline double SoftmaxSum(const double* a, std::size_t lda, int n, double m) {
    double s = 0.0;
    for (int k = 0; k < n; ++k) s += ExactMath::Exp(a[static_cast<std::size_t>(k) * lda] - m);
    return s;
}
// y(k) = exp(a(k) - m) / s. y may be a itself (each y(k) reads only a(k)
// once m and s are known).
inline void Softmax(const double* a, std::size_t lda, int n, double* y, std::size_t ldy) {
    const double m = SoftmaxShift(a, lda, n);
    const double s = SoftmaxSum(a, lda, n, m);
    for (int k = 0; k < n; ++k) {
        y[static_cast<std::size_t>(k) * ldy] =
            ExactMath::Exp(a[static_cast<std::size_t>(k) * lda] - m) / s;
    }
}
// The categorical cross-entropy of one row: the sum over k, in neuron order
// from +0.0, of t(k) * (log(s) - (a(k) - m)), that is -t(k) * log(y(k))
// without forming y(k), which may underflow to 0.
inline double SoftmaxCrossEntropy(const double* t, const double* a, int n) {
    const double m = SoftmaxShift(a, 1, n);
    const double logS = ExactMath::Log(SoftmaxSum(a, 1, n, m));
    double e = 0.0;
    for (int k = 0; k < n; ++k) e += t[k] * (logS - (a[k] - m));
    return e;
}
// T, the sum of a row's n targets t[k * ldt] in neuron order from +0.0 (1
// for a one-hot row).
inline double TargetSum(const double* t, std::size_t ldt, int n) {
    double sum = 0.0;
    for (int k = 0; k < n; ++k) sum += t[static_cast<std::size_t>(k) * ldt];
    return sum;
}
// The derivative of the categorical cross-entropy with respect to the net
// input a(k): y(k) * T - t(k) (y(k) - t(k) for a one-hot row).
inline double SoftmaxDelta(double y, double targetSum, double t) { return y * targetSum - t; }

}  // namespace ActivationMath

#endif
