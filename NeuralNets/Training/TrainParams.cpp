/*
 * Turns entries of a parameter tree into training settings. Each Read function looks its keyword
 * up with FindValue and returns a fixed default when the tree or the entry is absent. Otherwise it
 * maps the entry's head through a matcher and asserts that the result is known. The matchers
 * (ErrorFunctionMode, CompatibilityMode, EvaluatorChoiceOf) compare without regard to letter case
 * and report a miss by their result instead of asserting. NewErrorMeasure turns a mode into the
 * error object.
 */
#include "NeuralNets/Training/TrainParams.h"

#include "KQmessage/KAssert.h"
#include "KQmessage/TKQstructure.h"
#include "NeuralNets/TErrorObj.h"

int ErrorFunctionMode(const char* name) {
    // The null test comes first, so strcasecmp never receives a null pointer.
    if (name == nullptr) return -1;
    if (KQ::strcasecmp(name, "MEANSQUAREDERROR") == 0) return kMeanSquaredError;
    if (KQ::strcasecmp(name, "CROSSENTROPY") == 0) return kCrossEntropy;
    return -1;
}

int ReadErrorFunction(const TKQstructure* params) {
    const TKQstructure* value = params != nullptr ? params->FindValue("ERRORFUNCTION") : nullptr;
    if (value == nullptr) return kMeanSquaredError;
    const int mode = ErrorFunctionMode(value->GetHead());
    KASSERT(mode != -1);  // an unknown error function is rejected before training
    return mode;
}

bool CompatibilityMode(const char* name, TrainingArithmetic* arithmetic) {
    // On a miss the out parameter is left as it was; ReadTrainingArithmetic starts it at kSound.
    if (name == nullptr || KQ::strcasecmp(name, "LEGACY") != 0) return false;
    *arithmetic = TrainingArithmetic::kLegacy;
    return true;
}

TrainingArithmetic ReadTrainingArithmetic(const TKQstructure* params) {
    const TKQstructure* value = params != nullptr ? params->FindValue("COMPATIBILITY") : nullptr;
    TrainingArithmetic arithmetic = TrainingArithmetic::kSound;
    if (value == nullptr) return arithmetic;
    const bool known = CompatibilityMode(value->GetHead(), &arithmetic);
    KASSERT(known);  // an unknown compatibility mode is rejected before training
    return arithmetic;
}

bool EvaluatorChoiceOf(const char* name, EvaluatorChoice* choice) {
    struct Entry {
        const char* name;
        EvaluatorChoice choice;
    };
    // kBest has no name here, so it can only be the default of ReadEvaluatorChoice.
    static const Entry kNames[] = {{"PERROW", EvaluatorChoice::kPerRow},
                                   {"BASELINE", EvaluatorChoice::kBaseline},
                                   {"AVX2", EvaluatorChoice::kAVX2},
                                   {"AVX512", EvaluatorChoice::kAVX512}};
    for (const Entry& entry : kNames) {
        // A null name fails every entry, so the loop ends and the function returns false.
        if (name != nullptr && KQ::strcasecmp(name, entry.name) == 0) {
            *choice = entry.choice;
            return true;
        }
    }
    return false;
}

EvaluatorChoice ReadEvaluatorChoice(const TKQstructure* params) {
    const TKQstructure* value = params != nullptr ? params->FindValue("EVALUATOR") : nullptr;
    EvaluatorChoice choice = EvaluatorChoice::kBest;
    if (value == nullptr) return choice;
    const bool known = EvaluatorChoiceOf(value->GetHead(), &choice);
    KASSERT(known);  // an unknown evaluator is rejected before training
    return choice;
}

int ReadThreadCount(const TKQstructure* params, int fallback) {
    const TKQstructure* value = params != nullptr ? params->FindValue("THREADS") : nullptr;
    if (value == nullptr) return fallback;
    const double count = ParseReal(value->GetHead());
    // The count is parsed as a real and must be a whole number in 1..kMaxThreads: "4" gives 4.0
    // and passes, while "2.5" fails because static_cast<int>(2.5) is 2.
    KASSERT(count >= 1 && count <= kMaxThreads && count == static_cast<int>(count));
    return static_cast<int>(count);
}

double ReadRealParam(const TKQstructure* params, const char* keyword, double fallback) {
    const TKQstructure* value = params != nullptr ? params->FindValue(keyword) : nullptr;
    // No range check is made here: the caller receives whatever number the text holds.
    return value != nullptr ? ParseReal(value->GetHead()) : fallback;
}

bool ParamEquals(const TKQstructure* params, const char* keyword, const char* text) {
    const TKQstructure* value = params != nullptr ? params->FindValue(keyword) : nullptr;
    // A missing entry gives false whatever text is.
    return value != nullptr && KQ::strcasecmp(value->GetHead(), text) == 0;
}

std::unique_ptr<TErrorObj> NewErrorMeasure(int mode, int numOutputs) {
    if (mode == kCrossEntropy) return std::make_unique<TErrorCrossEntropyObj>(numOutputs);
    // Any mode other than kCrossEntropy must be kMeanSquaredError; the -1 of ErrorFunctionMode
    // stops at this assertion.
    KASSERT(mode == kMeanSquaredError);
    return std::make_unique<TErrorRMSObj>(numOutputs);
}
