/*
 * Builds a network whose layer pairs are joined by fully connected blocks. The numNeurons
 * constructor fills each layer, using TSimpleInputLayer for the input layer and TSimpleLayer for
 * the rest. Connect replaces an unconnected pair's block with a TConnectedConnections.
 */
#include "NeuralNets/TConnectedNetwork.h"

#include "KQmessage/KAssert.h"

TConnectedNetwork::TConnectedNetwork() = default;

TConnectedNetwork::TConnectedNetwork(int numLayers) : TBasicNetwork(numLayers) {}

TConnectedNetwork::TConnectedNetwork(int numLayers, const int* numNeurons)
    : TBasicNetwork(numLayers) {
    for (int i = 0; i < numLayers; ++i) {
        if (i == GetInLayer()) {
            SetLayer(i, new TSimpleInputLayer(this, i, numNeurons[i]));
        } else {
            SetLayer(i, new TSimpleLayer(this, i, numNeurons[i]));
        }
    }
}

TConnectedNetwork::~TConnectedNetwork() = default;

void TConnectedNetwork::Connect(int fromLayer, int toLayer) {
    // Connecting a pair that is already connected does nothing, so its existing weights survive a
    // repeated call.
    if (GetConnections(fromLayer, toLayer)->IsConnected()) return;
    KASSERT(GetLayer(fromLayer) != nullptr && GetLayer(toLayer) != nullptr);
    ReplaceConnections(fromLayer, toLayer, new TConnectedConnections(this, fromLayer, toLayer));
}

const char* TConnectedNetwork::GetNetworkType() const { return "Connected"; }

TArcsIterator* TConnectedNetwork::NewInAllArcsIterator() {
    return new TConnInAllArcsIterator(this);
}
