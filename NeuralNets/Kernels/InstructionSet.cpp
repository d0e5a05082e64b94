#include "KQmessage/KAssert.h"
#include "KQmessage/KeywordText.h"
#include "NeuralNets/Kernels/EvaluatorKernels.h"

bool IsSupported(InstructionSet set) {
    switch (set) {
        case InstructionSet::kBaseline:
            return true;
#if defined(__x86_64__)
        case InstructionSet::kAVX2:
            return AVX2Kernels() != nullptr && __builtin_cpu_supports("avx2");
        case InstructionSet::kAVX512:
            return AVX512Kernels() != nullptr && __builtin_cpu_supports("avx512f");
#endif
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
        default:
            return "baseline";
    }
}

bool ParseInstructionSet(const char* name, InstructionSet* set) {
    for (InstructionSet s :
         {InstructionSet::kBaseline, InstructionSet::kAVX2, InstructionSet::kAVX512}) {
        if (name != nullptr && KQ::strcasecmp(name, InstructionSetName(s)) == 0) {
            *set = s;
            return true;
        }
    }
    return false;
}

const TEvaluatorKernels& KernelsFor(InstructionSet set) {
    KASSERT(IsSupported(set));
    const TEvaluatorKernels* table = BaselineKernels();
    if (set == InstructionSet::kAVX2) table = AVX2Kernels();
    if (set == InstructionSet::kAVX512) table = AVX512Kernels();
    KASSERT(table != nullptr);
    return *table;
}
