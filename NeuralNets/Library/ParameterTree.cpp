/*
 * Reads a training keyword tree into the typed TTrainingOptions, and also reads single entries for
 * callers that look at a tree directly. Entry turns a null tree into a missing entry, so every
 * reader falls back to its default when params is null. ReadChoice and ReadCount write only when
 * the entry exists, so the default the caller already placed in *choice or *count stays otherwise.
 * The TBFGSModule tree overloads convert the tree once and then pass on to the typed overloads.
 */
#include "NeuralNets/Library/ParameterTree.h"

#include "KQmessage/KAssert.h"
#include "KQmessage/TKQstructure.h"
#include "NeuralNets/Support/TThreadTeam.h"
#include "NeuralNets/Training/OptionNames.h"
#include "NeuralNets/Training/TBFGSModule.h"

namespace {

// A null tree reads as one with no entries, so every caller can pass params as it was given.
const TKQstructure* Entry(const TKQstructure* params, const char* keyword) {
    return params != nullptr ? params->FindValue(keyword) : nullptr;
}

// The choice of the entry under keyword into *choice, when there is one.
template <typename Entries, typename Choice>
void ReadChoice(const TKQstructure* params, const char* keyword, const Entries& names,
                Choice* choice) {
    if (const TKQstructure* value = Entry(params, keyword)) {
        // The head of the value is the name, matched against the name table for this keyword.
        const bool known = ChoiceOf(value->GetHead(), names, choice);
        KASSERT(known);  // an unknown name is rejected before training
    }
}

// The count of the entry under keyword into *count, when there is one.
void ReadCount(const TKQstructure* params, const char* keyword, int low, int high, int* count) {
    if (const TKQstructure* value = Entry(params, keyword)) {
        // Example: a THREADS entry with head "4" gives 4. With no THREADS entry, options.threads
        // keeps the default of TTrainingOptions.
        const long number = ParseLong(value->GetHead());
        KASSERT(number >= low && number <= high);  // callers reject other counts
        *count = static_cast<int>(number);
    }
}

}  // namespace

TTrainingOptions ReadTrainingOptions(const TKQstructure* params) {
    TTrainingOptions options;
    options.errorFunction = ReadErrorFunction(params);
    options.arithmetic = ReadTrainingArithmetic(params);
    // The penalty reader gets the entry itself, which is null when absent, not the whole tree.
    options.penalty = ReadWeightPenalty(Entry(params, "WEIGHTPENALTY"));
    ReadChoice(params, "EVALUATOR", kEvaluatorNames, &options.evaluator);
    ReadCount(params, "THREADS", 1, TThreadTeam::kMaxThreads, &options.threads);
    ReadChoice(params, "MINIMIZER", kMinimizerNames, &options.minimizer);
    ReadChoice(params, "SUMMATION", kSummationNames, &options.summation);
    ReadCount(params, "MEMORY", kMinLBFGSMemory, kMaxLBFGSMemory, &options.memory);
    return options;
}

TrainingArithmetic ReadTrainingArithmetic(const TKQstructure* params) {
    // The default is set before the read, because ReadChoice leaves it untouched when the entry is
    // absent.
    TrainingArithmetic arithmetic = TrainingArithmetic::kSound;
    ReadChoice(params, "COMPATIBILITY", kArithmeticNames, &arithmetic);
    return arithmetic;
}

ErrorFunction ReadErrorFunction(const TKQstructure* params) {
    ErrorFunction function = ErrorFunction::kMeanSquaredError;
    ReadChoice(params, "ERRORFUNCTION", kErrorFunctionNames, &function);
    return function;
}

double ReadRealParam(const TKQstructure* params, const char* keyword, double fallback) {
    const TKQstructure* value = Entry(params, keyword);
    return value != nullptr ? ParseReal(value->GetHead()) : fallback;
}

bool ParamEquals(const TKQstructure* params, const char* keyword, const char* text) {
    const TKQstructure* value = Entry(params, keyword);
    // The comparison ignores letter case, so "true" matches "TRUE". A null tree or a missing entry
    // gives false.
    return value != nullptr && KQ::strcasecmp(value->GetHead(), text) == 0;
}

// The trainer's keyword-tree entry points: the tree read once, then the
// typed ones.

double TBFGSModule::Train(Data* data, TKQstructure* params, int* iterations) {
    return Train(data, ReadTrainingOptions(params), iterations);
}

double TBFGSModule::CalcError(Data* data, TKQstructure* params) {
    return CalcError(data, ReadTrainingOptions(params));
}
