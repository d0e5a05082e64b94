// The kernels for processors with AVX2 (built with -mavx2, never with FMA).
#if defined(__x86_64__)
#define KERNEL_VECTOR_BYTES 32
#define KERNEL_TO_BLOCK 2
#define KERNEL_TABLE AVX2Kernels
#include "NeuralNets/Kernels/EvaluatorKernels.inc"
#else
#include "NeuralNets/Kernels/EvaluatorKernels.h"
const TEvaluatorKernels* AVX2Kernels() { return nullptr; }
#endif
