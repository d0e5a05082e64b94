/*
 * Defines the name tables the header declares, each pairing a name a user writes with the choice
 * it selects, plus the two non-template helpers the header's templates call: a case-free
 * comparison and the joiner for message lists.
 */
#include "NeuralNets/Training/OptionNames.h"

#include "KQmessage/KeywordText.h"

const TChoiceName<ErrorFunction> kErrorFunctionNames[2] = {
    {"MeanSquaredError", ErrorFunction::kMeanSquaredError},
    {"CrossEntropy", ErrorFunction::kCrossEntropy},
};

const TChoiceName<TrainingArithmetic> kArithmeticNames[1] = {
    {"Legacy", TrainingArithmetic::kLegacy},
};

const TEvaluatorName kEvaluatorNames[4] = {
    {"PerRow", EvaluatorChoice::kPerRow, InstructionSet::kBaseline},
    {"Baseline", EvaluatorChoice::kBaseline, InstructionSet::kBaseline},
    {"AVX2", EvaluatorChoice::kAVX2, InstructionSet::kAVX2},
    {"AVX512", EvaluatorChoice::kAVX512, InstructionSet::kAVX512},
};

const TChoiceName<MinimizerChoice> kMinimizerNames[2] = {
    {"BFGS", MinimizerChoice::kBFGS},
    {"LBFGS", MinimizerChoice::kLBFGS},
};

const TChoiceName<SummationOrder> kSummationNames[2] = {
    {"Sequential", SummationOrder::kSequential},
    {"Tree", SummationOrder::kTree},
};

bool SameName(const char* a, const char* b) { return KQ::strcasecmp(a, b) == 0; }

std::string JoinNames(const char* const* names, std::size_t count) {
    std::string list;
    for (std::size_t i = 0; i < count; ++i) {
        // Separator before every name but the first: " or " before the last, ", " otherwise. Three
        // names give "A, B or C", one name gives it alone, and zero names give an empty string.
        if (i > 0) list += i + 1 == count ? " or " : ", ";
        list += names[i];
    }
    return list;
}
