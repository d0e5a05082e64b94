#ifndef NEURALNETS_EVALUATORKERNELS_H
#define NEURALNETS_EVALUATORKERNELS_H

#include <cstddef>

#include "NeuralNets/Kernels/InstructionSet.h"

// The inner loops of the blocked evaluator, compiled once per instruction set
// (baseline, AVX2, AVX-512F) from one source. Every kernel does, per element, exactly the multiplications and
// additions of the plain scalar code in the same order: vectors run across
// rows of the data set or across independent sums, never within one sum, and
// no kernel contracts a multiplication and an addition into one instruction.
// So every instruction set gives the same bits.
//
// Activation layout: a layer's values for a chunk of rows are a matrix
// [neuron][row] with a row stride ld (a multiple of kLanes); kernels that
// take a lane block work on kLanes consecutive rows starting at the pointer
// they are given (aligned to 64 bytes).

constexpr int kLanes = 16;          // rows of the data set in one lane block
constexpr std::size_t kAlign = 64;  // alignment of every kernel array
constexpr int kPanel = 8;           // neurons per panel of values kept row by row

// Sparse rows or columns of a weight block: entries start[k] .. start[k+1]-1
// of index and weight belong to row (column) k.
struct TSparseWeights {
    const int* start;
    const int* index;
    const double* weight;
};

struct TEvaluatorKernels {
    // net[t] := sum + net[t] per lane, sum := w[t][f] * v[f] + sum over f
    // ascending from 0.0. w is [numTo][ldw] row-major. With first, net[t]
    // is taken as 0.0 (the value a layer's net inputs start from) and only
    // written.
    void (*forwardDense)(int numTo, int numFrom, const double* w, std::size_t ldw, const double* v,
                         std::size_t ldv, double* net, std::size_t ldn, bool first);
    // The same over the existing weights of each row t only.
    void (*forwardSparse)(int numTo, TSparseWeights rows, const double* v, std::size_t ldv,
                          double* net, std::size_t ldn, bool first);
    // error[f] := error[f] + wt[f][t] * delta[t] per lane, t ascending. wt is
    // the block transposed, [numFrom][ldw]. With first, error[f] is taken as
    // 0.0 and only written.
    void (*backDense)(int numFrom, int numTo, const double* wt, std::size_t ldw,
                      const double* delta, std::size_t ldd, double* error, std::size_t lde,
                      bool first);
    // The same over the listed (to-neuron) entries of each column f only.
    void (*backSparse)(int numFrom, TSparseWeights columns, const double* delta, std::size_t ldd,
                       double* error, std::size_t lde, bool first);
    // g[t][f] := g[t][f] + delta[t][r] * out(r, f) for r = 0 .. rows-1 in
    // order, for f < numFrom (g padded to a multiple of kLanes). delta is
    // [numTo][ldd], g is [numTo][ldg]; out is in panels (see transpose).
    // With first, g[t][f] is taken as +0.0 (the value the sums start from)
    // and only written.
    void (*gradient)(int numTo, int numFrom, int rows, const double* delta, std::size_t ldd,
                     const double* out, std::size_t panel, double* g, std::size_t ldg, bool first);

    // x[k] := x[k] < lowest ? floor : 1.0 / (1.0 + e[k]) for k < count (a
    // multiple of kLanes): the sigmoid (ActivationMath::Sigmoid) once the
    // caller has computed e[k] = exp(-x[k]) wherever x[k] >= lowest.
    void (*sigmoidTail)(int count, const double* e, double* x, double lowest, double floor);
    // y[k] := ExactMath::Exp(x[k]) and y[k] := ExactMath::Tanh(x[k]) for
    // k < count (y may be x): the fast paths in vectors, and the scalar
    // function for a lane outside their range or failing their rounding
    // test. Correctly rounded, so the same bits as the scalar function.
    void (*exp)(int count, const double* x, double* y);
    void (*tanh)(int count, const double* x, double* y);
    // A layer's values row by row, in panels of kPanel neurons: out(r, f),
    // the value of neuron f in row r, lies at out[(f / kPanel) * panel +
    // r * kPanel + f % kPanel], so that the rows of one panel follow each
    // other. Fills rows row0 .. row0+kLanes-1 from the lane block v ([n][ldv]).
    void (*transpose)(int n, const double* v, std::size_t ldv, double* out, std::size_t panel,
                      int row0);
    // x[k] := x[k] <= 0.0 ? +0.0 : x[k] for k < count (a multiple of
    // kLanes): the relu (ActivationMath::Relu), NaNs kept.
    void (*relu)(int count, double* x);
    // e[k] := e[k] * (y[k] > 0.0 ? 1.0 : 0.0) for k < count (a multiple of
    // kLanes): the relu's delta (ActivationMath::ReluDelta).
    void (*reluDelta)(int count, double* e, const double* y);
};

// The kernels of a supported set.
const TEvaluatorKernels& EvaluatorKernelsFor(InstructionSet set);

// Per instruction set, each from its own translation unit; null where the
// set was not compiled in.
const TEvaluatorKernels* BaselineEvaluatorKernels();
const TEvaluatorKernels* AVX2EvaluatorKernels();
const TEvaluatorKernels* AVX512EvaluatorKernels();

#endif
