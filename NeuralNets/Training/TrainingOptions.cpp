/*
 * Maps an evaluator choice to the instruction set whose kernels it runs, and compares weight
 * penalties and whole training options field by field.
 */
#include "NeuralNets/Training/TrainingOptions.h"

#include "KQmessage/KAssert.h"
#include "NeuralNets/Training/OptionNames.h"

InstructionSet InstructionSetOf(EvaluatorChoice choice) {
    // kPerRow and kBest name no set of their own, so both take the best set this processor runs;
    // every other choice is looked up in kEvaluatorNames.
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
    // The double fields are compared with ==, so a NaN in any of them makes two penalties unequal,
    // while 0.0 and -0.0 compare equal.
    return a.kind == b.kind && a.epsilon1 == b.epsilon1 && a.epsilon2 == b.epsilon2 &&
           a.beta == b.beta && a.learningRate == b.learningRate &&
           a.forgettingRate == b.forgettingRate && a.firstPenalized == b.firstPenalized;
}

bool operator==(const TTrainingOptions& a, const TTrainingOptions& b) {
    return a.errorFunction == b.errorFunction && a.arithmetic == b.arithmetic &&
           a.penalty == b.penalty && a.evaluator == b.evaluator && a.threads == b.threads &&
           a.minimizer == b.minimizer && a.memory == b.memory && a.summation == b.summation;
}
