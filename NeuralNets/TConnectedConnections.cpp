/*
 * Implements a fully connected block on top of the TMatrixConnections matrix, whose rows are
 * to-neurons and whose columns are from-neurons. The weight-vector operations (count, get, set and
 * per-weight visit) ignore the mask and walk the matrix column by column, so the vector is
 * from-neuron outer. ForEachWeight hands out the same offsets that GetWeights writes to, so a
 * caller can map each (from, to) pair to its buffer slot. Flag operations do nothing, and an
 * inserted neuron must be attached.
 */
#include "NeuralNets/TConnectedConnections.h"

#include <climits>

#include "KQmessage/KAssert.h"

TConnectedConnections::TConnectedConnections(TBasicNetwork* network, int fromLayer, int toLayer)
    : TMatrixConnections(network, fromLayer, toLayer, false) {}

TConnectedConnections::TConnectedConnections(TBasicNetwork* owner,
                                             const TConnectedConnections& source)
    : TMatrixConnections(owner, source) {}

TConnectedConnections::~TConnectedConnections() = default;

int TConnectedConnections::GetNumWeights(int) {
    CheckShape();
    // With 2 from-neurons and 3 to-neurons this gives 3 * 2 = 6. The product is a size_t, so the
    // assert guards the narrowing to int.
    const size_t count = weights.Rows() * weights.Cols();
    KASSERT(count <= INT_MAX);
    return static_cast<int>(count);
}

int TConnectedConnections::GetWeights(double* buffer, int mask) {
    int count = GetNumWeights(mask);
    // Column by column: with 2 from-neurons and 3 to-neurons the buffer gets w(0->0), w(0->1),
    // w(0->2), w(1->0), and so on. It must hold GetNumWeights values.
    for (size_t f = 0; f < weights.Cols(); ++f) {
        for (size_t t = 0; t < weights.Rows(); ++t) *buffer++ = weights.Row(t)[f];
    }
    return count;
}

int TConnectedConnections::SetWeights(const double* buffer, int mask) {
    int count = GetNumWeights(mask);
    for (size_t f = 0; f < weights.Cols(); ++f) {
        // Reads in the same order that GetWeights writes, so a get followed by a set round-trips
        // every weight unchanged.
        for (size_t t = 0; t < weights.Rows(); ++t) weights.Row(t)[f] = *buffer++;
    }
    return count;
}

void TConnectedConnections::ForEachWeight(int, const std::function<void(int, int, int)>& visit) {
    CheckShape();
    int offset = 0;
    for (size_t f = 0; f < weights.Cols(); ++f) {
        for (size_t t = 0; t < weights.Rows(); ++t) {
            visit(static_cast<int>(f), static_cast<int>(t), offset++);
        }
    }
}

void TConnectedConnections::Restore(int, int) {}

void TConnectedConnections::SetTrainable(int, int) {}

const char* TConnectedConnections::GetConnectionsNType() const { return "FullyConnected"; }

TBasicConnections* TConnectedConnections::Clone(TBasicNetwork* owner) const {
    return new TConnectedConnections(owner, *this);
}

void TConnectedConnections::InsertFromNeuron(int node, double lo, double hi, bool attached) {
    KASSERT(attached);
    TMatrixConnections::InsertFromNeuron(node, lo, hi, attached);
}

void TConnectedConnections::InsertToNeuron(int node, double lo, double hi, bool attached) {
    KASSERT(attached);
    TMatrixConnections::InsertToNeuron(node, lo, hi, attached);
}
