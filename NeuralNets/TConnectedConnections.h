#ifndef NEURALNETS_TCONNECTEDCONNECTIONS_H
#define NEURALNETS_TCONNECTEDCONNECTIONS_H

#include "NeuralNets/TMatrixConnections.h"

// A fully connected block, kind "FullyConnected": one weight from every
// from-neuron to every to-neuron, each always existing and trainable (no
// flags; masks are ignored).
//
// The storage and the visits are those of TMatrixConnections (to-neuron
// outer). The weight vector, however, lists every weight, whatever the mask,
// from-neuron outer, to-neuron inner: w(0->0), w(0->1), ..., w(1->0), ...
class TConnectedConnections : public TMatrixConnections {
public:
    // All weights 0.0; both layers must exist in network.
    TConnectedConnections(TBasicNetwork* network, int fromLayer, int toLayer);

    int GetNumWeights(int mask) override;
    int GetWeights(double* buffer, int mask) override;
    int SetWeights(const double* buffer, int mask) override;
    void ForEachWeight(int mask, const std::function<void(int, int, int)>& visit) override;
    // Nothing to do: every weight exists and is trainable.
    void Restore(int from, int to) override;
    void SetTrainable(int from, int to) override;
    const char* GetConnectionsNType() const override;
    TBasicConnections* Clone(TBasicNetwork* owner) const override;
    // attached must be true: a fully connected block has no absent weights.
    void InsertFromNeuron(int node, double lo, double hi, bool attached) override;
    void InsertToNeuron(int node, double lo, double hi, bool attached) override;

protected:
    ~TConnectedConnections() override;

private:
    TConnectedConnections(TBasicNetwork* owner, const TConnectedConnections& source);
};

#endif
