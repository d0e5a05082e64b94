#ifndef NEURALNETS_TRAINING_OPTIONNAMES_H
#define NEURALNETS_TRAINING_OPTIONNAMES_H

#include <cstddef>
#include <string>

#include "NeuralNets/Kernels/InstructionSet.h"
#include "NeuralNets/Support/TreeSum.h"
#include "NeuralNets/TErrorObj.h"
#include "NeuralNets/Training/TrainingOptions.h"

// The one table of the names a user writes for the training choices, in the
// parameter file and in a keyword tree alike: each name with the choice it
// selects. Names are compared without regard to letter case. A reader turns
// a name into its choice here, once; everything after it carries the choice.

template <typename Choice>
struct TChoiceName {
    const char* name;
    Choice choice;
};

// An evaluator's name also says which instruction set's kernels it runs
// (PerRow: none of its own; the minimiser's kernels are the best ones).
struct TEvaluatorName {
    const char* name;
    EvaluatorChoice choice;
    InstructionSet set;
};

extern const TChoiceName<ErrorFunction> kErrorFunctionNames[2];    // MeanSquaredError, CrossEntropy
extern const TChoiceName<TrainingArithmetic> kArithmeticNames[1];  // Legacy (absent: sound)
extern const TEvaluatorName kEvaluatorNames[4];                    // PerRow, Baseline, AVX2, AVX512
extern const TChoiceName<MinimizerChoice> kMinimizerNames[2];      // BFGS, LBFGS
extern const TChoiceName<SummationOrder> kSummationNames[2];       // Sequential, Tree

// The entry of names whose name is name (letter case free), or null; null
// and the empty text match no entry.
template <typename Entry, std::size_t N>
const Entry* FindName(const char* name, const Entry (&names)[N]);

// The choice name selects in names: true and *choice set, or false.
template <typename Entry, std::size_t N, typename Choice>
bool ChoiceOf(const char* name, const Entry (&names)[N], Choice* choice) {
    const Entry* entry = FindName(name, names);
    if (entry == nullptr) return false;
    *choice = entry->choice;
    return true;
}

// The names for a message, in table order: "A", "A or B", "A, B or C".
template <typename Entry, std::size_t N>
std::string NameList(const Entry (&names)[N]);

// The name of a choice, as the table writes it.
template <typename Entry, std::size_t N, typename Choice>
const char* NameOf(Choice choice, const Entry (&names)[N]) {
    for (const Entry& entry : names) {
        if (entry.choice == choice) return entry.name;
    }
    return "";
}

// Shared by the templates above.
bool SameName(const char* a, const char* b);
std::string JoinNames(const char* const* names, std::size_t count);

template <typename Entry, std::size_t N>
const Entry* FindName(const char* name, const Entry (&names)[N]) {
    if (name == nullptr || name[0] == '\0') return nullptr;
    for (const Entry& entry : names) {
        if (SameName(name, entry.name)) return &entry;
    }
    return nullptr;
}

template <typename Entry, std::size_t N>
std::string NameList(const Entry (&names)[N]) {
    const char* list[N];
    for (std::size_t i = 0; i < N; ++i) list[i] = names[i].name;
    return JoinNames(list, N);
}

#endif
