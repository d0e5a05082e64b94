#include "NeuralNets/Training/TrainingOptions.h"

#include "KQmessage/KAssert.h"
#include "KQmessage/TKQstructure.h"
#include "NeuralNets/Minimiser/MinimizeLBFGS.h"

namespace {

const TKQstructure* Entry(const TKQstructure* params, const char* keyword) {
    return params != nullptr ? params->FindValue(keyword) : nullptr;
}

}  // namespace

bool CompatibilityMode(const char* name, TrainingArithmetic* arithmetic) {
    if (name == nullptr || KQ::strcasecmp(name, "LEGACY") != 0) return false;
    *arithmetic = TrainingArithmetic::kLegacy;
    return true;
}

const TEvaluatorName kEvaluatorNames[] = {
    {"PerRow", EvaluatorChoice::kPerRow, InstructionSet::kBaseline},
    {"Baseline", EvaluatorChoice::kBaseline, InstructionSet::kBaseline},
    {"AVX2", EvaluatorChoice::kAVX2, InstructionSet::kAVX2},
    {"AVX512", EvaluatorChoice::kAVX512, InstructionSet::kAVX512},
};

const int kNumEvaluatorNames = sizeof kEvaluatorNames / sizeof kEvaluatorNames[0];

bool EvaluatorChoiceOf(const char* name, EvaluatorChoice* choice) {
    for (const TEvaluatorName& entry : kEvaluatorNames) {
        if (name != nullptr && KQ::strcasecmp(name, entry.name) == 0) {
            *choice = entry.choice;
            return true;
        }
    }
    return false;
}

bool MinimizerChoiceOf(const char* name, MinimizerChoice* choice) {
    if (name == nullptr) return false;
    if (KQ::strcasecmp(name, "BFGS") == 0) {
        *choice = MinimizerChoice::kBFGS;
        return true;
    }
    if (KQ::strcasecmp(name, "LBFGS") == 0) {
        *choice = MinimizerChoice::kLBFGS;
        return true;
    }
    return false;
}

bool SummationOrderOf(const char* name, SummationOrder* order) {
    if (name == nullptr) return false;
    if (KQ::strcasecmp(name, "SEQUENTIAL") == 0) {
        *order = SummationOrder::kSequential;
        return true;
    }
    if (KQ::strcasecmp(name, "TREE") == 0) {
        *order = SummationOrder::kTree;
        return true;
    }
    return false;
}

InstructionSet InstructionSetOf(EvaluatorChoice choice) {
    if (choice == EvaluatorChoice::kBest || choice == EvaluatorChoice::kPerRow) {
        return BestInstructionSet();
    }
    for (const TEvaluatorName& entry : kEvaluatorNames) {
        if (entry.choice == choice) return entry.set;
    }
    KASSERT(false);  // every named choice is in the table
    return InstructionSet::kBaseline;
}

bool operator==(const TWeightPenalty& a, const TWeightPenalty& b) {
    return a.kind == b.kind && a.epsilon1 == b.epsilon1 && a.epsilon2 == b.epsilon2 &&
           a.beta == b.beta && a.learningRate == b.learningRate &&
           a.forgettingRate == b.forgettingRate;
}

bool operator==(const TTrainingOptions& a, const TTrainingOptions& b) {
    return a.errorFunction == b.errorFunction && a.arithmetic == b.arithmetic &&
           a.penalty == b.penalty && a.evaluator == b.evaluator && a.threads == b.threads &&
           a.minimizer == b.minimizer && a.memory == b.memory && a.summation == b.summation;
}

TTrainingOptions ReadTrainingOptions(const TKQstructure* params) {
    TTrainingOptions options;
    options.errorFunction = ReadErrorFunction(params);
    options.arithmetic = ReadTrainingArithmetic(params);
    options.penalty = ReadWeightPenalty(Entry(params, "WEIGHTPENALTY"));
    if (const TKQstructure* value = Entry(params, "EVALUATOR")) {
        const bool known = EvaluatorChoiceOf(value->GetHead(), &options.evaluator);
        KASSERT(known);  // an unknown evaluator is rejected before training
    }
    if (const TKQstructure* value = Entry(params, "THREADS")) {
        const long count = ParseLong(value->GetHead());
        KASSERT(count >= 1 && count <= kMaxThreads);  // callers reject other counts
        options.threads = static_cast<int>(count);
    }
    if (const TKQstructure* value = Entry(params, "MINIMIZER")) {
        const bool known = MinimizerChoiceOf(value->GetHead(), &options.minimizer);
        KASSERT(known);  // an unknown minimiser is rejected before training
    }
    if (const TKQstructure* value = Entry(params, "SUMMATION")) {
        const bool known = SummationOrderOf(value->GetHead(), &options.summation);
        KASSERT(known);  // an unknown summation order is rejected before training
    }
    if (const TKQstructure* value = Entry(params, "MEMORY")) {
        const long pairs = ParseLong(value->GetHead());
        KASSERT(pairs >= kMinLBFGSMemory && pairs <= kMaxLBFGSMemory);  // callers reject others
        options.memory = static_cast<int>(pairs);
    }
    return options;
}

TrainingArithmetic ReadTrainingArithmetic(const TKQstructure* params) {
    TrainingArithmetic arithmetic = TrainingArithmetic::kSound;
    if (const TKQstructure* value = Entry(params, "COMPATIBILITY")) {
        const bool known = CompatibilityMode(value->GetHead(), &arithmetic);
        KASSERT(known);  // an unknown compatibility mode is rejected before training
    }
    return arithmetic;
}

int ReadErrorFunction(const TKQstructure* params) {
    const TKQstructure* value = Entry(params, "ERRORFUNCTION");
    if (value == nullptr) return kMeanSquaredError;
    const int mode = ErrorFunctionMode(value->GetHead());
    KASSERT(mode != -1);  // an unknown error function is rejected before training
    return mode;
}

double ReadRealParam(const TKQstructure* params, const char* keyword, double fallback) {
    const TKQstructure* value = Entry(params, keyword);
    return value != nullptr ? ParseReal(value->GetHead()) : fallback;
}

bool ParamEquals(const TKQstructure* params, const char* keyword, const char* text) {
    const TKQstructure* value = Entry(params, keyword);
    return value != nullptr && KQ::strcasecmp(value->GetHead(), text) == 0;
}
