#include "NeuralNets/Training/TFunctNetworkObject.h"

#include <cmath>

#include "DataObject/Data.h"
#include "KQmessage/KAssert.h"
#include "NeuralNets/Evaluator/TBlockedEvaluator.h"
#include "NeuralNets/TBasicNetwork.h"
#include "NeuralNets/Training/TTrainIterateObjects.h"

namespace {

// Adds factor times the derivative of the penalty's value to each component
// of the gradient, in weight-vector order: one term per trainable weight,
// as the module's penalty visitors add them to gradientNet. The legacy
// arithmetic adds the terms of TTrainModule::AddPenaltyGradient with
// numerator, denominator and scale 1 (for "LWF" not the derivative of the
// value).
void AddPenaltyTerms(const TWeightPenalty& penalty, TrainingArithmetic arithmetic, double factor,
                     int n, const double* x, double* gradient) {
    const bool legacy = arithmetic == TrainingArithmetic::kLegacy;
    if (penalty.kind == TWeightPenalty::Kind::kQuadratic) {
        const double elim = legacy ? penalty.epsilon1 : penalty.epsilon1 * factor;
        const double decay = legacy ? penalty.epsilon2 : penalty.epsilon2 * factor;
        for (int i = 0; i < n; ++i) gradient[i] += QuadPenaltyTerm(x[i], elim, decay, penalty.beta);
    } else if (penalty.kind == TWeightPenalty::Kind::kLWF) {
        // d/dw of LEARNINGRATE * FORGETTINGRATE * |w| is that product times sign(w).
        const double rate = legacy ? penalty.forgettingRate
                                   : (penalty.learningRate * penalty.forgettingRate) * factor;
        const double overScale = legacy ? penalty.forgettingRate : 1.0;
        for (int i = 0; i < n; ++i) gradient[i] += LWFPenaltyTerm(x[i], rate, overScale);
    }
}

// The network's trainable weights, counted once: its structure does not
// change while the objective exists.
int CountWeights(TBasicNetwork* network, const Data* data) {
    KASSERT(network != nullptr && data != nullptr);
    return network->GetNumWeights(0);
}

}  // namespace

TFunctNetworkObject::TFunctNetworkObject(TBasicNetwork* trained, TBasicNetwork* gradients,
                                         Data* rows, const TTrainingOptions& settings,
                                         TThreadTeam* threads)
    : network(trained),
      gradientNet(gradients),
      data(rows),
      options(settings),
      team(threads),
      numParams(CountWeights(trained, rows)),
      backPropagation(trained, gradients, settings.arithmetic),
      measure(NewErrorMeasure(settings.errorFunction, rows->GetNumOutputs(),
                              SoftmaxOutputLayer(trained) != nullptr)) {
    // An unsupported instruction set is rejected before training.
    KASSERT(IsSupported(InstructionSetOf(options.evaluator)));
}

TFunctNetworkObject::~TFunctNetworkObject() = default;

int TFunctNetworkObject::GetNumParams() { return numParams; }

bool TFunctNetworkObject::HalfMeanSquare() const {
    return options.errorFunction == kMeanSquaredError &&
           options.arithmetic == TrainingArithmetic::kSound;
}

double TFunctNetworkObject::Evaluate(const double* x, double* gradient) {
    const bool usePenalty = options.penalty.kind != TWeightPenalty::Kind::kNone;
    network->SetWeights(x, 0);
    TErrorObj* err = measure.get();
    err->Reset();

    if (!planned) {
        planned = true;
        if (options.evaluator != EvaluatorChoice::kPerRow) {
            blocked = TBlockedEvaluator::Create(network, data, InstructionSetOf(options.evaluator));
        }
    }
    if (blocked != nullptr) {
        blocked->Run(x, err, options.errorFunction,
                     options.arithmetic == TrainingArithmetic::kLegacy, gradient, team);
    } else {
        // The gradient sum starts from zero, whether or not it is asked for.
        KASSERT(gradientNet != nullptr);  // the per-row path needs one
        gradientNet->Randomize(0.0, 0.0);
        if (input.empty()) SizeRowBuffers(network, data, &input, &target);
        data->RewindCursor();
        AccumulateRows(err, gradient != nullptr);
        if (gradient != nullptr) gradientNet->GetWeights(gradient, 0);
    }

    // The back-propagated sum is the derivative of S / 2: add that of P / 2
    // to it, or of P for the cross-entropy.
    if (gradient != nullptr && usePenalty) {
        AddPenaltyTerms(options.penalty, options.arithmetic, HalfMeanSquare() ? 0.5 : 1.0,
                        numParams, x, gradient);
    }
    if (usePenalty) err->AddPenalty(numParams, x, options.penalty);
    if (!HalfMeanSquare()) return err->GetError();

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
    return HalfMeanSquare() ? std::sqrt(2.0 * value) : value;
}

void TFunctNetworkObject::AccumulateRows(TErrorObj* err, bool withGradient) {
    const int count = data->GetNumRows();
    for (int row = 0; row < count; ++row) {
        data->GetNextRow(input.data(), target.data(), nullptr);
        backPropagation.ClearErrors();
        backPropagation.CalcOutputErrors(input.data(), target.data(), err);
        if (withGradient) backPropagation.BackPropagate(options.errorFunction);
    }
}
