// The kernels for processors with AVX2 (built with -mavx2, never with FMA).
#if defined(__x86_64__)
#define KERNEL_VECTOR_BYTES 32
#define KERNEL_TO_BLOCK 2
#include "NeuralNets/Kernels/EvaluatorKernels.inc"
#include "NeuralNets/Kernels/MinimiserKernels.inc"

const TEvaluatorKernels* AVX2EvaluatorKernels() { return &kEvaluatorTable; }
const TMinimiserKernels* AVX2MinimiserKernels() { return &kMinimiserTable; }
#else
#include "NeuralNets/Kernels/EvaluatorKernels.h"
#include "NeuralNets/Kernels/MinimiserKernels.h"
const TEvaluatorKernels* AVX2EvaluatorKernels() { return nullptr; }
const TMinimiserKernels* AVX2MinimiserKernels() { return nullptr; }
#endif
