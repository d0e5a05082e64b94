/*
 * Default behaviour for connection blocks built on the Iterate visitors: counting, reading,
 * writing, randomising and offset enumeration each wrap one visitor in a single Iterate call, so
 * they share the block's visiting order, and the forward pass runs IterateIn once per to-neuron.
 * Flag and shape changes that such a block cannot carry out end in a failed assertion, and its
 * flag queries answer as if every weight existed and were trainable.
 */
#include "NeuralNets/TBasicConnections.h"

#include "KQmessage/KAssert.h"
#include "NeuralNets/TBasicLayer.h"
#include "NeuralNets/TBasicNetwork.h"
#include "NeuralNets/TIterateObjects.h"

TBasicConnections::TBasicConnections(TBasicNetwork* net, int from, int to)
    : network(net), fromLayer(from), toLayer(to) {}

TBasicConnections::~TBasicConnections() = default;

// Asked of the network on every call, so the count follows any reshaping of the layer; the layer
// must exist.
int TBasicConnections::NumFrom() const {
    const TBasicLayer* layer = network->GetLayer(fromLayer);
    KASSERT(layer != nullptr);
    return layer->GetNumNeurons();
}

int TBasicConnections::NumTo() const {
    const TBasicLayer* layer = network->GetLayer(toLayer);
    KASSERT(layer != nullptr);
    return layer->GetNumNeurons();
}

bool TBasicConnections::IsConnected() const { return true; }

// These wrappers return the visitor's own count, so a buffer for GetWeights or SetWeights needs
// GetNumWeights(mask) entries for the same mask.
int TBasicConnections::GetNumWeights(int mask) {
    TIterateObjGetNumWeights counter;
    Iterate(&counter, mask);
    return counter.count;
}

int TBasicConnections::GetWeights(double* buffer, int mask) {
    TIterateObjGetWeights reader(buffer);
    Iterate(&reader, mask);
    return reader.count;
}

int TBasicConnections::SetWeights(const double* buffer, int mask) {
    TIterateObjSetWeights writer(buffer);
    Iterate(&writer, mask);
    return writer.count;
}

namespace {

// Hands each visited weight on with its offset in visiting order.
class TWeightOffsetVisitor final : public TIterateObj {
public:
    explicit TWeightOffsetVisitor(const std::function<void(int, int, int)>& visit) : visit(visit) {}
    // offset counts visits from 0, giving each weight its place in the order GetWeights uses for
    // the same mask.
    void Visit() override { visit(fromNode, toNode, offset++); }

private:
    // Held by reference: the visitor lives only inside ForEachWeight, within the lifetime of the
    // caller's function.
    const std::function<void(int, int, int)>& visit;
    int offset = 0;
};

}  // namespace

void TBasicConnections::ForEachWeight(int mask, const std::function<void(int, int, int)>& visit) {
    TWeightOffsetVisitor visitor(visit);
    Iterate(&visitor, mask);
}

void TBasicConnections::Randomize(double lo, double hi) {
    TIterateObjRandomize randomizer(lo, hi);
    // Mask 0 selects only the weights that both exist and are trainable.
    Iterate(&randomizer, 0);
}

void TBasicConnections::Propagate(double* netInputs) {
    int nTo = NumTo();
    for (int t = 0; t < nTo; ++t) {
        // A fresh visitor for each to-neuron, so its sum covers only that neuron's existing
        // incoming weights and is added to netInputs[t] rather than stored over it.
        TIterateObjAggregate aggregate;
        IterateIn(&aggregate, t, FMaskExists);
        netInputs[t] += aggregate.sum;
    }
}

bool TBasicConnections::IsTrainable(int from, int to) { return Exists(from, to); }

void TBasicConnections::Prune(int, int) {
    KAssertFailed("Prune supported by this block kind", __FILE__, __LINE__);
}

void TBasicConnections::Restore(int, int) {
    KAssertFailed("Restore supported by this block kind", __FILE__, __LINE__);
}

void TBasicConnections::SetTrainable(int, int) {
    KAssertFailed("SetTrainable supported by this block kind", __FILE__, __LINE__);
}

void TBasicConnections::SetUntrainable(int, int) {
    KAssertFailed("SetUntrainable supported by this block kind", __FILE__, __LINE__);
}

// Every weight of a flagless block reads as existing and trainable, matching IsTrainable above.
char TBasicConnections::GetFlags(int, int) { return FMaskAll; }

void TBasicConnections::SetFlags(int, int, char val) {
    KASSERT(val == FMaskAll || val == FMaskExists);
}

void TBasicConnections::InsertFromNeuron(int, double, double, bool) {
    KAssertFailed("InsertFromNeuron supported by this block kind", __FILE__, __LINE__);
}

void TBasicConnections::InsertToNeuron(int, double, double, bool) {
    KAssertFailed("InsertToNeuron supported by this block kind", __FILE__, __LINE__);
}

std::unique_ptr<char[]> TBasicConnections::GetAllFlags() {
    // Sized by the count of existing weights, which the Iterate below with the same mask visits
    // once each.
    std::unique_ptr<char[]> flags(new char[static_cast<size_t>(GetNumWeights(FMaskExists))]);
    TIterateObjGetFlags reader(flags.get());
    Iterate(&reader, FMaskExists);
    return flags;
}

void TBasicConnections::SetAllFlags(const unsigned char* flags) {
    TIterateObjSetFlags writer(flags);
    Iterate(&writer, FMaskExists);
}

void TBasicConnections::SetAllUntrainable() {
    TIterateObjAllUntrainable freezer;
    Iterate(&freezer, FMaskExists);
}
