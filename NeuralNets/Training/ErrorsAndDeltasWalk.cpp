#include "NeuralNets/Training/ErrorsAndDeltasWalk.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "KQmessage/KAssert.h"
#include "NeuralNets/TBasicNetwork.h"
#include "NeuralNets/TMatrixConnections.h"

namespace {

// The storage of one block pair and the three value arrays the walk uses.
// The arrays never overlap: the from-layer differs from the to-layer, and
// the gradient block's storage is its own.
struct Walk {
    std::size_t numFrom;
    std::size_t numTo;
    double* const* weightRows;    // trained network: row t = weights into t
    double* const* gradientRows;  // gradient network, same layout
    const char* const* flagRows;  // trained network's flags, or null
    const double* fromOutputs;    // trained network's values of the from-layer
    double* fromErrors;           // gradient network's values of the from-layer
    const double* toDeltas;       // gradient network's values of the to-layer
    bool throughFrozen;           // frozen weights pass their error back too
};

void WalkRow(std::size_t numFrom, const double* __restrict weights, double* __restrict gradients,
             const double* __restrict outputs, double* __restrict errors, double delta) {
    for (std::size_t f = 0; f < numFrom; ++f) {
        errors[f] += weights[f] * delta;
        gradients[f] += delta * outputs[f];
    }
}

void WalkSelectedRow(std::size_t numFrom, const double* __restrict weights,
                     double* __restrict gradients, const char* __restrict flags,
                     const double* __restrict outputs, double* __restrict errors, double delta) {
    for (std::size_t f = 0; f < numFrom; ++f) {
        if ((flags[f] & FMaskAll) != FMaskAll) continue;
        errors[f] += weights[f] * delta;
        gradients[f] += delta * outputs[f];
    }
}

// A row with frozen or absent weights: every existing weight passes its
// error back, only trainable ones receive a gradient.
void WalkExistingRow(std::size_t numFrom, const double* __restrict weights,
                     double* __restrict gradients, const char* __restrict flags,
                     const double* __restrict outputs, double* __restrict errors, double delta) {
    for (std::size_t f = 0; f < numFrom; ++f) {
        if ((flags[f] & FMaskExists) == 0) continue;
        errors[f] += weights[f] * delta;
        if ((flags[f] & FMaskTrainable) != 0) gradients[f] += delta * outputs[f];
    }
}

// Whether every weight of a row of flags exists and is trainable: then the
// row needs no selection (the usual case), and the plain loop vectorises.
// Tested eight flag bytes at a time.
bool AllTrainable(std::size_t numFrom, const char* flags) {
    constexpr std::uint64_t kAllBytes = 0x0303030303030303ULL;  // FMaskAll in every byte
    std::size_t f = 0;
    for (; f + 8 <= numFrom; f += 8) {
        std::uint64_t word;
        std::memcpy(&word, flags + f, sizeof word);
        if ((word & kAllBytes) != kAllBytes) return false;
    }
    for (; f < numFrom; ++f) {
        if ((flags[f] & FMaskAll) != FMaskAll) return false;
    }
    return true;
}

void Run(const Walk& w) {
    for (std::size_t t = 0; t < w.numTo; ++t) {
        const double delta = w.toDeltas[t];
        if (w.flagRows == nullptr || AllTrainable(w.numFrom, w.flagRows[t])) {
            WalkRow(w.numFrom, w.weightRows[t], w.gradientRows[t], w.fromOutputs, w.fromErrors,
                    delta);
        } else if (w.throughFrozen) {
            WalkExistingRow(w.numFrom, w.weightRows[t], w.gradientRows[t], w.flagRows[t],
                            w.fromOutputs, w.fromErrors, delta);
        } else {
            WalkSelectedRow(w.numFrom, w.weightRows[t], w.gradientRows[t], w.flagRows[t],
                            w.fromOutputs, w.fromErrors, delta);
        }
    }
}

}  // namespace

bool WalkErrorsAndDeltas(TBasicNetwork* network, TBasicNetwork* gradientNet, int fromLayer,
                         int toLayer, TrainingArithmetic arithmetic) {
    KASSERT(fromLayer != toLayer);
    auto* block = dynamic_cast<TMatrixConnections*>(network->GetConnections(fromLayer, toLayer));
    if (block == nullptr) return false;
    // A structure copy: a block of the same kind and shape.
    auto* gradientBlock =
        dynamic_cast<TMatrixConnections*>(gradientNet->GetConnections(fromLayer, toLayer));
    KASSERT(gradientBlock != nullptr);
    KASSERT(std::strcmp(gradientBlock->GetConnectionsNType(), block->GetConnectionsNType()) == 0);

    WeightMatrix<double>& weights = block->Weights();
    WeightMatrix<double>& gradients = gradientBlock->Weights();
    const WeightMatrix<char>* flags = block->Flags();
    KASSERT(gradients.Rows() == weights.Rows() && gradients.Cols() == weights.Cols());

    Walk walk;
    walk.numFrom = weights.Cols();
    walk.numTo = weights.Rows();
    walk.weightRows = weights.RowIndex();
    walk.gradientRows = gradients.RowIndex();
    walk.flagRows = flags != nullptr ? flags->RowIndex() : nullptr;
    walk.fromOutputs = network->GetLayer(fromLayer)->GetValues();
    walk.fromErrors = gradientNet->GetLayer(fromLayer)->GetValues();
    walk.toDeltas = gradientNet->GetLayer(toLayer)->GetValues();
    walk.throughFrozen = arithmetic == TrainingArithmetic::kSound;
    Run(walk);
    return true;
}
