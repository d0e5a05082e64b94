#ifndef NEURALNETS_KERNELS_INSTRUCTIONSET_H
#define NEURALNETS_KERNELS_INSTRUCTIONSET_H

// The instruction sets the kernels are compiled for; kBaseline is SSE2 on
// x86-64 and plain C++ elsewhere. Every set gives the same bits: the choice
// changes only the speed.
enum class InstructionSet { kBaseline, kAVX2, kAVX512 };

// Whether this processor (and its operating system) runs the set, and the
// build holds its kernels.
bool IsSupported(InstructionSet set);
// The best set this processor runs.
InstructionSet BestInstructionSet();
// "baseline", "avx2", "avx512".
const char* InstructionSetName(InstructionSet set);

#endif
