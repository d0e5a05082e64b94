/*
 * Implements the flag changes of the prunable block on TMatrixConnections' storage. Every change
 * goes through Flag, which asserts that the block keeps flags, and both pruning and restoring set
 * the weight to 0.0.
 */
#include "NeuralNets/TPrunedConnections.h"

TPrunedConnections::TPrunedConnections(TBasicNetwork* network, int fromLayer, int toLayer)
    : TMatrixConnections(network, fromLayer, toLayer, true) {}

TPrunedConnections::TPrunedConnections(TBasicNetwork* owner, const TPrunedConnections& source)
    : TMatrixConnections(owner, source) {}

TPrunedConnections::~TPrunedConnections() = default;

void TPrunedConnections::Prune(int from, int to) {
    // Clearing every bit makes the weight absent and untrainable at once, so neither the forward
    // sum nor any mask selects it.
    Flag(from, to) = 0;
    *GetWeight(from, to) = 0.0;
}

void TPrunedConnections::Restore(int from, int to) {
    char& flags = Flag(from, to);
    // An existing weight keeps both its value and its flags.
    if ((flags & FMaskExists) != 0) return;
    flags = FMaskAll;
    *GetWeight(from, to) = 0.0;
}

void TPrunedConnections::SetTrainable(int from, int to) {
    char& flags = Flag(from, to);
    // Absent weights stay untrainable, so requiring the trainable bit never selects a weight that
    // does not exist.
    if ((flags & FMaskExists) != 0) flags = static_cast<char>(flags | FMaskTrainable);
}

void TPrunedConnections::SetUntrainable(int from, int to) {
    char& flags = Flag(from, to);
    flags = static_cast<char>(flags & ~FMaskTrainable);
}

void TPrunedConnections::SetFlags(int from, int to, char val) { Flag(from, to) = val; }

const char* TPrunedConnections::GetConnectionsNType() const { return "Pruneable"; }

TBasicConnections* TPrunedConnections::Clone(TBasicNetwork* owner) const {
    return new TPrunedConnections(owner, *this);
}
