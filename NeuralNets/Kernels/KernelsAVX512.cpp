// The kernels for processors with AVX-512F (built with -mavx512f, never with
// FMA).
#if defined(__x86_64__)
#define KERNEL_VECTOR_BYTES 64
#define KERNEL_TO_BLOCK 4
#include "NeuralNets/Kernels/EvaluatorKernels.inc"
#include "NeuralNets/Kernels/MinimiserKernels.inc"

const TEvaluatorKernels* AVX512EvaluatorKernels() { return &kEvaluatorTable; }
const TMinimiserKernels* AVX512MinimiserKernels() { return &kMinimiserTable; }
#else
#include "NeuralNets/Kernels/EvaluatorKernels.h"
#include "NeuralNets/Kernels/MinimiserKernels.h"
const TEvaluatorKernels* AVX512EvaluatorKernels() { return nullptr; }
const TMinimiserKernels* AVX512MinimiserKernels() { return nullptr; }
#endif
