// The kernels for every processor: SSE2 on x86-64, plain C++ elsewhere.
#define KERNEL_VECTOR_BYTES 16
#define KERNEL_TO_BLOCK 2
#define KERNEL_TABLE BaselineKernels
#include "NeuralNets/Kernels/EvaluatorKernels.inc"
