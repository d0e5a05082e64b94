/*
 * Trains a network through two zeroed structure copies that it owns, one holding gradients and one
 * holding momentum changes. Back-propagation writes into the gradient copy. TrainPattern clears
 * errors, computes output errors and back-propagates, in that order. Penalty gradients are added
 * by walking every connected block with a visitor that pairs each trained weight with its
 * gradient.
 */
#include "NeuralNets/Training/TTrainModule.h"

#include "KQmessage/KAssert.h"
#include "KQmessage/TKQstructure.h"
#include "NeuralNets/Library/ParameterTree.h"

namespace {

// Walks every connected block of network, the from-layer outer and the
// to-layer inner, with v against gradientNet.
void WalkAllBlocks(TBasicNetwork* network, TBasicNetwork* gradientNet, TIterateObj2* v) {
    const int n = network->GetNumLayers();
    for (int from = 0; from < n; ++from) {
        for (int to = 0; to < n; ++to) {
            TBasicConnections* block = network->GetConnections(from, to);
            // Unconnected blocks are skipped; mask 0 limits the walk to existing trainable
            // weights.
            if (block->IsConnected()) block->Iterate2(v, gradientNet, 0);
        }
    }
}

// A structure copy of network whose trainable weights are 0.
std::unique_ptr<TBasicNetwork> ZeroCopy(const TBasicNetwork* network) {
    KASSERT(network != nullptr);
    auto copy = std::make_unique<TBasicNetwork>(*network);
    // Zeroing makes the gradient and change sums start from nothing.
    copy->Randomize(0.0, 0.0);
    return copy;
}

}  // namespace

TTrainModule::TTrainModule(TBasicNetwork* trained)
    : network(trained),
      changeNet(ZeroCopy(trained)),
      gradientNet(ZeroCopy(trained)),
      backPropagation(trained, gradientNet.get(), TrainingArithmetic::kSound) {}

TTrainModule::~TTrainModule() {
    gradientNet.reset();
    changeNet.reset();
}

void TTrainModule::BackPropagate(int crossEntropy) { backPropagation.BackPropagate(crossEntropy); }

void TTrainModule::TrainPattern(const double* input, const double* target, int crossEntropy,
                                TErrorObj* err) {
    ClearErrors();
    CalcOutputErrors(input, target, err);
    BackPropagate(crossEntropy);
}

void TTrainModule::AddPenaltyGradient(TKQstructure* penalty, int numerator, int denominator,
                                      double scale) {
    KASSERT(penalty != nullptr);
    if (KQ::strcasecmp(penalty->GetHead(), "QUADPENALTY") == 0) {
        KASSERT(denominator != 0);
        const double eps1 = ReadRealParam(penalty, "EPSILON1", 0.0);
        const double eps2 = ReadRealParam(penalty, "EPSILON2", 0.0);
        const double beta = ReadRealParam(penalty, "BETA", 1.0);
        // Multiplication comes before division; for example, EPSILON1 0.01, scale 1, numerator 1
        // and denominator 2 give coefElim 0.005.
        TIterateObj2CalcPenaltyTerm visitor(((eps1 * scale) * numerator) / denominator,
                                            ((eps2 * scale) * numerator) / denominator, beta);
        WalkAllBlocks(network, gradientNet.get(), &visitor);
    } else if (KQ::strcasecmp(penalty->GetHead(), "LWF") == 0) {
        const double forgettingRate = ReadRealParam(penalty, "FORGETTINGRATE", 0.0);
        // The term is (sign(w) * rate) * (rate / scale); FORGETTINGRATE 0.1 and scale 2 give
        // ±0.005 for each nonzero weight.
        TIterateObjLWFCalcPenaltyTerm visitor(forgettingRate, forgettingRate / scale);
        WalkAllBlocks(network, gradientNet.get(), &visitor);
    } else {
        KASSERT(false);  // callers pass only "QUADPENALTY" and "LWF"
    }
}
