// The kernels for every processor: SSE2 on x86-64, plain C++ elsewhere.
#define KERNEL_VECTOR_BYTES 16
#define KERNEL_TO_BLOCK 2
#include "NeuralNets/Kernels/EvaluatorKernels.inc"
#include "NeuralNets/Kernels/MinimiserKernels.inc"

const TEvaluatorKernels* BaselineEvaluatorKernels() { return &kEvaluatorTable; }
const TMinimiserKernels* BaselineMinimiserKernels() { return &kMinimiserTable; }
