/*
 * Owns the layers and an n-by-n matrix of connection blocks, stored flat by to-layer with a
 * row-pointer index so that priv_conns_index[to][from] reaches a block. Every whole-network weight
 * operation loops from-layer outer and to-layer inner, so GetNumWeights, GetWeights, SetWeights,
 * ForEachWeight and Randomize agree on weight positions. Create and CopyFrom build new parts aside
 * and swap them in, then RebuildIndex must run because the index points into the block array's
 * storage. Recall computes every layer in increasing number, then copies out the output layer's
 * values.
 */
#include "NeuralNets/TBasicNetwork.h"

#include <algorithm>
#include <climits>

#include "DataObject/TDataColumns.h"
#include "KQmessage/KAssert.h"
#include "NeuralNets/TPrunedConnections.h"

// outLayer stays -1 until Create sets it to the last layer.
TBasicNetwork::TBasicNetwork() : numLayers(0), inLayer(1), outLayer(-1) {}

TBasicNetwork::TBasicNetwork(int n) : TBasicNetwork() { Create(n); }

TBasicNetwork::TBasicNetwork(const TBasicNetwork& x) : TBasicNetwork() { CopyFrom(x); }

TBasicNetwork& TBasicNetwork::operator=(const TBasicNetwork& x) {
    if (this != &x) CopyFrom(x);
    return *this;
}

TBasicNetwork::~TBasicNetwork() = default;

void TBasicNetwork::Create(int n) {
    KASSERT(n >= 0);
    size_t count = static_cast<size_t>(n);
    // Block from f to t sits at t * n + f; with n = 3, the block from layer 2 to layer 1 is
    // element 5.
    std::vector<ConnsPtr> conns(count * count);
    for (int to = 0; to < n; ++to) {
        for (int from = 0; from < n; ++from) {
            conns[static_cast<size_t>(to) * count + static_cast<size_t>(from)].reset(
                new TEmptyConnections(this, from, to));
        }
    }
    // n null layers: the creator must fill every position with SetLayer before Recall or
    // GetNumNeurons, which assert non-null layers.
    std::vector<LayerPtr> noLayers(count);
    auto functions = std::make_unique<TFnRegistry>();
    functions->RegisterDefaults();

    numLayers = n;
    inLayer = 1;
    // With n = 0 this gives -1, the same as the default constructor.
    outLayer = n - 1;
    priv_conns.swap(conns);
    layers.swap(noLayers);
    registry = std::move(functions);
    // The swap moved the block storage into priv_conns, so the row pointers must be recomputed
    // from its new data().
    RebuildIndex();
}

// Everything is built aside first, so that a failed allocation leaves this
// network as it was; the old parts are released when the locals go.
void TBasicNetwork::CopyFrom(const TBasicNetwork& x) {
    size_t count = static_cast<size_t>(x.numLayers);
    std::vector<LayerPtr> newLayers(count);
    for (size_t i = 0; i < count; ++i) {
        KASSERT(x.layers[i] != nullptr);
        // Each clone belongs to this network rather than to x.
        newLayers[i].reset(x.layers[i]->Clone(this));
    }
    std::vector<ConnsPtr> newConns(count * count);
    for (size_t k = 0; k < newConns.size(); ++k) {
        // Same count, so each clone keeps the flat position (to * n + from) it had in x.
        newConns[k].reset(x.priv_conns[k]->Clone(this));
    }
    // Only the built-in functions are carried over.
    auto functions = std::make_unique<TFnRegistry>();
    functions->RegisterDefaults();
    std::unique_ptr<TDataColumns> columns;
    // Deep copy of the column description when x has one; otherwise this network ends with none.
    if (x.dataColumns) columns = std::make_unique<TDataColumns>(*x.dataColumns);

    numLayers = x.numLayers;
    inLayer = x.inLayer;
    outLayer = x.outLayer;
    layers.swap(newLayers);
    priv_conns.swap(newConns);
    registry = std::move(functions);
    dataColumns = std::move(columns);
    // Must follow the swap of priv_conns, whose buffer the index points into.
    RebuildIndex();
}

void TBasicNetwork::SetDataColumns(std::unique_ptr<TDataColumns> columns) {
    dataColumns = std::move(columns);
}

void TBasicNetwork::RebuildIndex() {
    size_t count = static_cast<size_t>(numLayers);
    // With 3 layers, the rows start at data(), data() + 3 and data() + 6.
    priv_conns_index.assign(count, nullptr);
    for (size_t to = 0; to < count; ++to) priv_conns_index[to] = priv_conns.data() + to * count;
}

void TBasicNetwork::CheckLayerNumber(int layer) const {
    KASSERT(layer >= 0);
    KASSERT(layer < numLayers);
}

TBasicLayer* TBasicNetwork::GetLayer(int i) const {
    CheckLayerNumber(i);
    // Null until SetLayer has stored a layer at i.
    return layers[static_cast<size_t>(i)].get();
}

void TBasicNetwork::SetLayer(int i, TBasicLayer* layer) {
    CheckLayerNumber(i);
    KASSERT(layer != nullptr);
    KASSERT(layer->GetNetwork() == this);
    KASSERT(layer->GetLayerNumber() == i);
    // Resetting destroys any previous layer through its Destroy().
    layers[static_cast<size_t>(i)].reset(layer);
}

void TBasicNetwork::SetInLayer(int layer) {
    CheckLayerNumber(layer);
    inLayer = layer;
}

void TBasicNetwork::SetOutLayer(int layer) {
    CheckLayerNumber(layer);
    outLayer = layer;
}

TBasicConnections* TBasicNetwork::GetConnections(int from, int to) const {
    CheckLayerNumber(from);
    CheckLayerNumber(to);
    // Row by to-layer, column by from-layer.
    return priv_conns_index[static_cast<size_t>(to)][from].get();
}

void TBasicNetwork::ReplaceConnections(int from, int to, TBasicConnections* block) {
    CheckLayerNumber(from);
    CheckLayerNumber(to);
    KASSERT(block != nullptr);
    KASSERT(block->GetNetwork() == this);
    KASSERT(block->GetFromLayer() == from && block->GetToLayer() == to);
    // The previous block is destroyed through its Destroy().
    priv_conns_index[static_cast<size_t>(to)][from].reset(block);
}

int TBasicNetwork::GetNumWeights(int mask) {
    // Summed in long long and checked after each block, so a total past INT_MAX fails the
    // assertion instead of wrapping.
    long long total = 0;
    for (int from = 0; from < numLayers; ++from) {
        for (int to = 0; to < numLayers; ++to) {
            total += priv_conns_index[static_cast<size_t>(to)][from]->GetNumWeights(mask);
            KASSERT(total <= INT_MAX);
        }
    }
    return static_cast<int>(total);
}

int TBasicNetwork::GetWeights(double* buffer, int mask) {
    int position = 0;
    for (int from = 0; from < numLayers; ++from) {
        for (int to = 0; to < numLayers; ++to) {
            // buffer must hold GetNumWeights(mask) doubles; each block fills its part at the
            // current position and reports how many it wrote.
            int count = priv_conns_index[static_cast<size_t>(to)][from]->GetWeights(
                buffer + position, mask);
            // Stops the position from overflowing int.
            KASSERT(count <= INT_MAX - position);
            position += count;
        }
    }
    return position;
}

int TBasicNetwork::SetWeights(const double* buffer, int mask) {
    int position = 0;
    for (int from = 0; from < numLayers; ++from) {
        for (int to = 0; to < numLayers; ++to) {
            // Same block order as GetWeights, so a vector read with GetWeights can be written back
            // unchanged.
            int count = priv_conns_index[static_cast<size_t>(to)][from]->SetWeights(
                buffer + position, mask);
            KASSERT(count <= INT_MAX - position);
            position += count;
        }
    }
    return position;
}

void TBasicNetwork::ForEachWeight(int mask, const std::function<void(const TWeightPlace&)>& visit) {
    int base = 0;  // the position of the block's first weight
    for (int from = 0; from < numLayers; ++from) {
        for (int to = 0; to < numLayers; ++to) {
            TBasicConnections* block = priv_conns_index[static_cast<size_t>(to)][from].get();
            // offset counts within the block; base adds the weights of earlier blocks. If block
            // (0,1) selects 6 weights and (0,0) none, block (0,2)'s first weight is at position 6.
            block->ForEachWeight(mask, [&](int fromNode, int toNode, int offset) {
                visit(TWeightPlace{from, to, fromNode, toNode, base + offset});
            });
            // base advances by the block's count, as GetWeights lays the vector out.
            base += block->GetNumWeights(mask);
        }
    }
}

void TBasicNetwork::Randomize(double lo, double hi) {
    for (int from = 0; from < numLayers; ++from) {
        for (int to = 0; to < numLayers; ++to) {
            priv_conns_index[static_cast<size_t>(to)][from]->Randomize(lo, hi);
        }
    }
}

void TBasicNetwork::Connect(int fromLayer, int toLayer) {
    // An already connected pair returns before any other check and keeps its weights.
    if (GetConnections(fromLayer, toLayer)->IsConnected()) return;
    // Both layers must already be stored, since the new block sizes itself from them.
    KASSERT(GetLayer(fromLayer) != nullptr && GetLayer(toLayer) != nullptr);
    ReplaceConnections(fromLayer, toLayer, new TPrunedConnections(this, fromLayer, toLayer));
}

void TBasicNetwork::Disconnect(int fromLayer, int toLayer) {
    CheckLayerNumber(fromLayer);
    CheckLayerNumber(toLayer);
    // Unconditional: a connected block is replaced too and destroyed with its weights.
    ReplaceConnections(fromLayer, toLayer, new TEmptyConnections(this, fromLayer, toLayer));
}

void TBasicNetwork::Recall(const double* input, double* output) {
    // Every layer, including those below the input layer, is computed in increasing number; each
    // receives input, but only the input layer reads it.
    for (size_t i = 0; i < layers.size(); ++i) {
        KASSERT(layers[i] != nullptr);
        layers[i]->Compute(input);
    }
    const TBasicLayer* out = GetLayer(outLayer);
    // output must have room for the output layer's neuron count.
    std::copy(out->GetValues(), out->GetValues() + out->GetNumNeurons(), output);
}

const char* TBasicNetwork::GetNetworkType() const { return "Basic"; }

TArcsIterator* TBasicNetwork::NewInAllArcsIterator() {
    // Fails the assertion in every case: this class provides no such iterator.
    KAssertFailed("NewInAllArcsIterator on a connected network", __FILE__, __LINE__);
}

int TBasicNetwork::GetNumNeurons() const {
    long long total = 0;
    for (const LayerPtr& layer : layers) {
        KASSERT(layer != nullptr);
        total += layer->GetNumNeurons();
    }
    KASSERT(total <= INT_MAX);
    return static_cast<int>(total);
}

TBasicNeuron* TBasicNetwork::GetNeuron(int index) {
    KASSERT(index >= 0);
    // Skips whole layers: with layers of 2, 3 and 4 neurons, index 4 passes layer 0 (index becomes
    // 2) and returns neuron 2 of layer 1.
    KASSERT(index < GetNumNeurons());
    for (const LayerPtr& layer : layers) {
        if (index < layer->GetNumNeurons()) return layer->GetNeuron(index);
        index -= layer->GetNumNeurons();
    }
    return nullptr;  // not reached: index < GetNumNeurons()
}

void TBasicNetwork::IterateIn(TIterateObj* v, int layer, int node, int mask) {
    CheckLayerNumber(layer);
    for (int i = 0; i < numLayers; ++i) {
        // Row layer: the blocks from every layer i into this one.
        priv_conns_index[static_cast<size_t>(layer)][i]->IterateIn(v, node, mask);
    }
}

void TBasicNetwork::IterateOut(TIterateObj* v, int layer, int node, int mask) {
    CheckLayerNumber(layer);
    for (int i = 0; i < numLayers; ++i) {
        // Column layer: the blocks from this layer into every layer i.
        priv_conns_index[static_cast<size_t>(i)][layer]->IterateOut(v, node, mask);
    }
}
