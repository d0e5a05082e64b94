#ifndef NEURALNETS_TPRUNEDCONNECTIONS_H
#define NEURALNETS_TPRUNEDCONNECTIONS_H

#include "NeuralNets/TMatrixConnections.h"

// A prunable block, kind "Pruneable": a full matrix of weights with one flag
// byte per weight (FMaskExists, FMaskTrainable; a new block has FMaskAll
// everywhere). Absent weights take no part in the forward pass and are not
// visited; a mask of FMaskExists selects the existing weights, any other mask
// the existing trainable ones.
//
// Storage, visits, the weight vector (to-neuron outer, from-neuron inner,
// the selected weights only) and the reading of flags are those of
// TMatrixConnections; this kind adds the changes of flags.
class TPrunedConnections : public TMatrixConnections {
public:
    // All weights 0.0 with flags FMaskAll; both layers must exist in network.
    TPrunedConnections(TBasicNetwork* network, int fromLayer, int toLayer);

    // Flags 0 and weight 0.0.
    void Prune(int from, int to) override;
    // An absent weight comes back existing, trainable and 0.0; an existing one
    // is left alone.
    void Restore(int from, int to) override;
    // Only an existing weight becomes trainable.
    void SetTrainable(int from, int to) override;
    void SetUntrainable(int from, int to) override;
    // Stores any byte.
    void SetFlags(int from, int to, char val) override;
    const char* GetConnectionsNType() const override;
    TBasicConnections* Clone(TBasicNetwork* owner) const override;

protected:
    ~TPrunedConnections() override;

private:
    TPrunedConnections(TBasicNetwork* owner, const TPrunedConnections& source);
};

#endif
