// The epoch loop of TTrainModule and its gradient-descent step. Library
// only: no program of this project calls it.

#include <algorithm>
#include <cstddef>
#include <vector>

#include "DataObject/Data.h"
#include "KQmessage/KAssert.h"
#include "KQmessage/TKQstructure.h"
#include "NeuralNets/Library/ParameterTree.h"
#include "NeuralNets/Training/TTrainModule.h"

// Moves the weights of every connected block along gradientNet. With momentum, the three-net
// visitor also takes changeNet; with zero momentum, only the gradient and the learning rate are
// used.
void TTrainModule::StepWeights(double learningRate, double momentum) {
    const int n = network->GetNumLayers();
    for (int from = 0; from < n; ++from) {
        for (int to = 0; to < n; ++to) {
            TBasicConnections* block = network->GetConnections(from, to);
            if (!block->IsConnected()) continue;
            if (momentum != 0.0) {
                TIterateObj3UpdateMomentum visitor(learningRate, momentum);
                block->Iterate3(&visitor, gradientNet.get(), changeNet.get(), 0);
            } else {
                TIterateObj2Update visitor(learningRate);
                block->Iterate2(&visitor, gradientNet.get(), 0);
            }
        }
    }
}

void TTrainModule::UpdateWeights(TKQstructure*) {
    // TrainEpoch calls this after each gradient, so a subclass must override it before running the
    // epoch loop.
    KASSERT(false);  // a subclass that runs the epoch loop provides the update
}

// Re-reads every setting from params on each call, so a change to the tree between epochs takes
// effect at the next one.
double TTrainModule::TrainEpoch(Data* data, TKQstructure* params) {
    KASSERT(data != nullptr && params != nullptr);
    // BATCH must read TRUE, in any letter case, for one update per epoch; anything else, or no
    // entry, gives an update after every row.
    const bool batch = ParamEquals(params, "BATCH", "TRUE");
    const int crossEntropy = ModeOf(ReadErrorFunction(params));
    SetArithmetic(ReadTrainingArithmetic(params));
    const double learningRate = ReadRealParam(params, "LEARNINGRATE", 1.0);
    TKQstructure* penalty = params->FindValue("WEIGHTPENALTY");
    // A missing penalty gets a NONE entry added to params, so the tree is changed and later epochs
    // find that entry.
    if (penalty == nullptr) {
        params->AddValue("WEIGHTPENALTY", new TKQstructure("NONE"));
        penalty = params->FindValue("WEIGHTPENALTY");
    }
    const bool usePenalty = KQ::strcasecmp(penalty->GetHead(), "NONE") != 0;

    std::unique_ptr<TErrorObj> err = NewErrorMeasure(crossEntropy, data->GetNumOutputs(),
                                                     SoftmaxOutputLayer(network) != nullptr);
    std::vector<double> input;
    std::vector<double> target;
    SizeRowBuffers(data, &input, &target);
    data->RewindCursor();
    const int count = data->GetNumRows();

    if (batch) {
        // Batch mode: gradients are cleared once, summed over all rows, then applied in a single
        // update.
        gradientNet->Randomize(0.0, 0.0);
        for (int row = 0; row < count; ++row) {
            data->GetNextRow(input.data(), target.data(), nullptr);
            TrainPattern(input.data(), target.data(), crossEntropy, err.get());
        }
        // A data set without rows gives no gradient to step along (and the
        // penalty's share count / count would be 0 / 0).
        if (count > 0) {
            if (usePenalty) AddPenaltyGradient(penalty, count, count, learningRate);
            UpdateWeights(params);
        }
    } else {
        for (int row = 0; row < count; ++row) {
            // Online mode: the gradient is cleared for each row, and the penalty takes a share of
            // 1 / count per row. With 4 rows, each update carries a quarter, adding up to the
            // batch branch's count / count.
            gradientNet->Randomize(0.0, 0.0);
            data->GetNextRow(input.data(), target.data(), nullptr);
            TrainPattern(input.data(), target.data(), crossEntropy, err.get());
            if (usePenalty) AddPenaltyGradient(penalty, 1, count, learningRate);
            UpdateWeights(params);
        }
    }

    if (usePenalty) {
        // The penalty on the weights after this epoch's updates joins the error. The buffer keeps
        // at least one element.
        std::vector<double> weights(
            static_cast<std::size_t>(std::max(network->GetNumWeights(0), 1)));
        const int numWeights = network->GetWeights(weights.data(), 0);
        err->AddPenalty(numWeights, weights.data(), penalty);
    }
    return err->GetError();
}

double TTrainModule::Train(Data* data, TKQstructure* params, int* epochs) {
    KASSERT(epochs != nullptr);
    // Stops early only when an epoch's error is strictly below THRESHOLD (0.0 when absent).
    // *epochs then receives the zero-based index i, for example 0 if the first epoch qualifies.
    // With *epochs at 0, nothing runs and 0.0 is returned.
    const double threshold = ReadRealParam(params, "THRESHOLD", 0.0);
    double error = 0.0;
    for (int i = 0; i < *epochs; ++i) {
        error = TrainEpoch(data, params);
        if (error < threshold) {
            *epochs = i;
            return error;
        }
    }
    return error;
}
