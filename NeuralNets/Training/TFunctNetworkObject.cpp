#include "NeuralNets/Training/TFunctNetworkObject.h"

#include <algorithm>
#include <cmath>

#include "DataObject/Data.h"
#include "KQmessage/KAssert.h"
#include "KQmessage/TKQstructure.h"
#include "NeuralNets/TErrorObj.h"
#include "NeuralNets/Training/TBFGSModule.h"

TFunctNetworkObject::TFunctNetworkObject(TBFGSModule* trainer, Data* rows, TKQstructure* parameters)
    : module(trainer), data(rows), params(parameters) {
    KASSERT(module != nullptr && data != nullptr);
    numParams = module->GetNetwork()->GetNumWeights(0);
    const EvaluatorChoice choice = ReadEvaluatorChoice(params);
    usePerRow = choice == EvaluatorChoice::kPerRow;
    instructionSet = BestInstructionSet();
    if (choice == EvaluatorChoice::kBaseline) instructionSet = InstructionSet::kBaseline;
    if (choice == EvaluatorChoice::kAVX2) instructionSet = InstructionSet::kAVX2;
    if (choice == EvaluatorChoice::kAVX512) instructionSet = InstructionSet::kAVX512;
    KASSERT(IsSupported(instructionSet));  // an unsupported choice is rejected before training
}

TFunctNetworkObject::~TFunctNetworkObject() = default;

int TFunctNetworkObject::GetNumParams() { return numParams; }

namespace {

// Whether the objective is half the mean squared error (rather than the
// root mean squared error of the legacy arithmetic, or the cross-entropy).
bool HalfMeanSquare(int crossEntropy, TrainingArithmetic arithmetic) {
    return crossEntropy == kMeanSquaredError && arithmetic == TrainingArithmetic::kSound;
}

}  // namespace

double TFunctNetworkObject::Evaluate(const double* x, double* gradient) {
    const int crossEntropy = ReadErrorFunction(params);
    const TrainingArithmetic arithmetic = ReadTrainingArithmetic(params);
    const bool halfMeanSquare = HalfMeanSquare(crossEntropy, arithmetic);
    TKQstructure* penalty = params != nullptr ? params->FindValue("WEIGHTPENALTY") : nullptr;
    const bool usePenalty = penalty != nullptr && KQ::strcasecmp(penalty->GetHead(), "NONE") != 0;

    TBasicNetwork* network = module->GetNetwork();
    network->SetWeights(x, 0);
    module->SetArithmetic(arithmetic);
    if (measure == nullptr || measureMode != crossEntropy) {
        measure = NewErrorMeasure(crossEntropy, data->GetNumOutputs());
        measureMode = crossEntropy;
    }
    TErrorObj* err = measure.get();
    err->Reset();
    // The gradient sum starts from zero, whether or not it is asked for.
    module->GetGradientNet()->Randomize(0.0, 0.0);

    if (!planned) {
        planned = true;
        if (!usePerRow) blocked = TBlockedEvaluator::Create(network, data, instructionSet);
        if (blocked != nullptr)
            gradientSum.assign(static_cast<std::size_t>(std::max(numParams, 1)), 0.0);
    }
    if (blocked != nullptr) {
        blocked->Run(x, err, crossEntropy, arithmetic,
                     gradient != nullptr ? gradientSum.data() : nullptr,
                     module->GetThreadTeam(params));
        if (gradient != nullptr) module->GetGradientNet()->SetWeights(gradientSum.data(), 0);
    } else {
        if (input.empty()) module->SizeRowBuffers(data, &input, &target);
        data->RewindCursor();
        AccumulateRows(err, crossEntropy, gradient != nullptr);
    }

    if (gradient != nullptr && usePenalty) {
        if (arithmetic == TrainingArithmetic::kLegacy) {
            module->AddPenaltyGradient(penalty, 1, 1, 1.0);
        } else {
            // The back-propagated sum is the derivative of S / 2: add that
            // of P / 2 to it, or of P for the cross-entropy.
            module->AddPenaltyDerivative(penalty, halfMeanSquare ? 0.5 : 1.0);
        }
    }
    if (usePenalty) err->AddPenalty(numParams, x, penalty);
    if (gradient != nullptr) module->GetGradientNet()->GetWeights(gradient, 0);
    if (!halfMeanSquare) return err->GetError();

    // f = 0.5 * ((S / K) / N); its gradient is (G / K) / N per component.
    const double meanSquare = static_cast<const TErrorRMSObj*>(err)->GetMeanSquare();
    const int outputs = data->GetNumOutputs();
    const int rows = data->GetNumRows();
    if (gradient != nullptr && outputs > 0 && rows > 0) {
        const double k = static_cast<double>(outputs);
        const double n = static_cast<double>(rows);
        for (int i = 0; i < numParams; ++i) gradient[i] = (gradient[i] / k) / n;
    }
    return 0.5 * meanSquare;
}

double TFunctNetworkObject::ReportedValue(double value) {
    if (!HalfMeanSquare(ReadErrorFunction(params), ReadTrainingArithmetic(params))) return value;
    return std::sqrt(2.0 * value);
}

void TFunctNetworkObject::AccumulateRows(TErrorObj* err, int crossEntropy, bool withGradient) {
    const int count = data->GetNumRows();
    for (int row = 0; row < count; ++row) {
        data->GetNextRow(input.data(), target.data(), nullptr);
        module->ClearErrors();
        module->CalcOutputErrors(input.data(), target.data(), err);
        if (withGradient) module->BackPropagate(crossEntropy);
    }
}
