#include "MLP/EarlyStopping.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "KQmessage/KAssert.h"
#include "NeuralNets/TBasicNetwork.h"
#include "NeuralNets/Training/TFunctNetworkObject.h"

TEarlyStoppingMeasure ValidationMeasure(std::unique_ptr<TFunctNetworkObject> objective) {
    std::shared_ptr<TFunctNetworkObject> shared(std::move(objective));
    return [shared](const double* weights) {
        return shared->ReportedValue(shared->Evaluate(weights, nullptr));
    };
}

TEarlyStopping::TEarlyStopping(TBasicNetwork* net, TEarlyStoppingMeasure measure,
                               int iterationsWithoutGain)
    : network(net), validation(std::move(measure)), patience(iterationsWithoutGain) {
    KASSERT(network != nullptr && validation && patience >= 1);
    // Never empty, so that the pointers are valid even without weights.
    const std::size_t n = static_cast<std::size_t>(std::max(network->GetNumWeights(0), 1));
    point.assign(n, 0.0);
    kept.assign(n, 0.0);
}

TEarlyStopping::~TEarlyStopping() = default;

bool TEarlyStopping::AfterIteration(int iteration, double error) {
    network->GetWeights(point.data(), 0);
    const double measured = validation(point.data());
    lastValidationError = measured;
    // The first iteration's point is the first candidate; then only a
    // strictly lower error (never a NaN) replaces it. Every number is lower
    // than a kept NaN, which would otherwise stay for good.
    const bool lower = measured < keptValidationError ||
                       (std::isnan(keptValidationError) && !std::isnan(measured));
    if (keptIteration == 0 || lower) {
        kept = point;
        keptIteration = iteration;
        keptError = error;
        keptValidationError = measured;
        sinceKept = 0;
        return true;
    }
    ++sinceKept;
    ranOut = sinceKept >= patience;
    return !ranOut;
}

void TEarlyStopping::LoadKept() const {
    KASSERT(HasKept());
    network->SetWeights(kept.data(), 0);
}
