// The kernels for processors with AVX-512F (built with -mavx512f, never with
// FMA).
#if defined(__x86_64__)
#define KERNEL_VECTOR_BYTES 64
#define KERNEL_TO_BLOCK 4
#define KERNEL_TABLE AVX512Kernels
#include "NeuralNets/Kernels/EvaluatorKernels.inc"
#else
#include "NeuralNets/Kernels/EvaluatorKernels.h"
const TEvaluatorKernels* AVX512Kernels() { return nullptr; }
#endif
