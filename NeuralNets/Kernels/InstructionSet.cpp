/*
 * Chooses the kernel tables for an instruction set: IsSupported requires both that a set's kernels
 * were compiled in and that this processor reports the feature, BestInstructionSet takes the
 * widest supported set, and the lookups return the evaluator's or the minimiser's table for a
 * supported set.
 */
#include "NeuralNets/Kernels/InstructionSet.h"

#include "KQmessage/KAssert.h"
#include "NeuralNets/Kernels/EvaluatorKernels.h"
#include "NeuralNets/Kernels/MinimiserKernels.h"

bool IsSupported(InstructionSet set) {
    switch (set) {
        case InstructionSet::kBaseline:
            return true;
#if defined(__x86_64__)
        case InstructionSet::kAVX2:
            // A build without this unit gives null even on a capable processor, so both tests are
            // needed.
            return AVX2EvaluatorKernels() != nullptr && __builtin_cpu_supports("avx2");
        case InstructionSet::kAVX512:
            return AVX512EvaluatorKernels() != nullptr && __builtin_cpu_supports("avx512f");
#endif
        // On other architectures the vector sets end up here as well.
        default:
            return false;
    }
}

InstructionSet BestInstructionSet() {
    if (IsSupported(InstructionSet::kAVX512)) return InstructionSet::kAVX512;
    if (IsSupported(InstructionSet::kAVX2)) return InstructionSet::kAVX2;
    return InstructionSet::kBaseline;
}

const char* InstructionSetName(InstructionSet set) {
    switch (set) {
        case InstructionSet::kAVX2:
            return "avx2";
        case InstructionSet::kAVX512:
            return "avx512";
        // Any value outside the two vector sets is named baseline.
        default:
            return "baseline";
    }
}

namespace {

// The table of a supported set among the three.
template <class Table>
const Table& TableFor(InstructionSet set, const Table* baseline, const Table* avx2,
                      const Table* avx512) {
    KASSERT(IsSupported(set));
    const Table* table = baseline;
    if (set == InstructionSet::kAVX2) table = avx2;
    if (set == InstructionSet::kAVX512) table = avx512;
    // IsSupported probes only the evaluator's tables, so this assertion catches a null table of
    // another kind.
    KASSERT(table != nullptr);
    return *table;
}

}  // namespace

const TEvaluatorKernels& EvaluatorKernelsFor(InstructionSet set) {
    return TableFor(set, BaselineEvaluatorKernels(), AVX2EvaluatorKernels(),
                    AVX512EvaluatorKernels());
}

const TMinimiserKernels& MinimiserKernelsFor(InstructionSet set) {
    return TableFor(set, BaselineMinimiserKernels(), AVX2MinimiserKernels(),
                    AVX512MinimiserKernels());
}
