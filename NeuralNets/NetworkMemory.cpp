/*
 * Estimates the bytes a network and its parts will take, with every sum and product formed through
 * BytesPlus and BytesTimes. NetworkBytes adds the block matrix, each present layer and each
 * connected block; the other functions are its terms and treat negative counts as zero.
 */
#include "NeuralNets/NetworkMemory.h"

#include <algorithm>

#include "NeuralNets/Support/MemoryBudget.h"
#include "NeuralNets/TBasicNetwork.h"
#include "NeuralNets/TBasicNeuron.h"
#include "NeuralNets/TEmptyConnections.h"

namespace {

using Bytes = unsigned long long;

}  // namespace

unsigned long long LayerBytes(long long neurons, bool gainNeurons) {
    // Each neuron costs its object, of the gain or plain kind, and one double; 2*kHeapMinimum
    // covers the layer itself, so zero neurons still cost that.
    const Bytes perNeuron =
        (gainNeurons ? sizeof(TGainNeuron) : sizeof(TBasicNeuron)) + sizeof(double);
    return BytesPlus(BytesTimes(static_cast<Bytes>(std::max(neurons, 0LL)), perNeuron),
                     2 * kHeapMinimum);
}

unsigned long long BlockBytes(long long fromNeurons, long long toNeurons) {
    const Bytes from = static_cast<Bytes>(std::max(fromNeurons, 0LL));
    const Bytes to = static_cast<Bytes>(std::max(toNeurons, 0LL));
    // With 3 and 2 neurons: 3*2 weights of 9 bytes make 54; with 8-byte pointers the index adds
    // (3+2)*16 = 80, then 4*kHeapMinimum.
    const Bytes weights = BytesTimes(BytesTimes(from, to), sizeof(double) + 1);
    const Bytes index = BytesTimes(BytesPlus(from, to), 2 * sizeof(void*));
    return BytesPlus(BytesPlus(weights, index), 4 * kHeapMinimum);
}

unsigned long long BlockMatrixBytes(long long numLayers) {
    const Bytes n = static_cast<Bytes>(std::max(numLayers, 0LL));
    const Bytes perBlock = HeapBlockBytes(sizeof(TEmptyConnections)) + sizeof(void*);
    return BytesPlus(BytesTimes(BytesTimes(n, n), perBlock), BytesTimes(n, 2 * sizeof(void*)));
}

unsigned long long NetworkBytes(TBasicNetwork* network) {
    const int n = network->GetNumLayers();
    Bytes total = BlockMatrixBytes(n);
    for (int i = 0; i < n; ++i) {
        TBasicLayer* layer = network->GetLayer(i);
        if (layer != nullptr)
            total = BytesPlus(total, LayerBytes(layer->GetNumNeurons(), layer->HasGainNeurons()));
    }
    for (int from = 0; from < n; ++from) {
        for (int to = 0; to < n; ++to) {
            // Only connected blocks cost weights; a block with an absent source or target layer is
            // skipped, like absent layers above.
            if (!network->GetConnections(from, to)->IsConnected()) continue;
            TBasicLayer* source = network->GetLayer(from);
            TBasicLayer* target = network->GetLayer(to);
            if (source == nullptr || target == nullptr) continue;
            total = BytesPlus(total, BlockBytes(source->GetNumNeurons(), target->GetNumNeurons()));
        }
    }
    return total;
}
