/*
 * Implements the storage shared by the two matrix weight blocks: a dense to-by-from weight matrix
 * and an optional flag matrix of the same shape. Every selection of weights goes through
 * ForEachSelected. Counting, reading and writing the weight vector and the visitor loops therefore
 * all walk the same cells in the same order, so a buffer filled by GetWeights is read back
 * correctly by SetWeights with the same mask. Propagate adds each row's weighted sum into the
 * caller's net inputs. The reshaping methods keep the flags in step with the weights after the
 * network has changed a layer.
 */
#include "NeuralNets/TMatrixConnections.h"

#include <climits>

#include "NeuralNets/Support/TRandom.h"
#include "NeuralNets/TBasicLayer.h"
#include "NeuralNets/TBasicNetwork.h"
#include "NeuralNets/TIterateObj.h"

namespace {

// Whether weight f of a row takes part in the forward sum: every weight of a
// block without flags, otherwise the existing ones.
template <bool kFlagged>
bool Counts(const char* flags, std::size_t f) {
    // When kFlagged is false the flags pointer is null and is never read, because !kFlagged
    // short-circuits the test.
    return !kFlagged || (flags[f] & FMaskExists) != 0;
}

// netInputs[t] = (sum over the counted weights w(f -> t), f ascending, of
// w * fromValues[f]) + netInputs[t]. Four to-neurons at a time: four
// independent sums, each still added in from-neuron order, so the results
// are those of one row at a time.
template <bool kFlagged>
void AddWeightedSums(const WeightMatrix<double>& weights, const WeightMatrix<char>* flags,
                     const double* fromValues, double* netInputs) {
    const std::size_t numFrom = weights.Cols();
    const std::size_t numTo = weights.Rows();
    // Without flags the lambda yields null rows, which Counts never dereferences.
    auto flagRow = [flags](std::size_t t) { return kFlagged ? flags->Row(t) : nullptr; };
    std::size_t t = 0;
    // Testing t + 4 <= numTo avoids unsigned wrap when numTo is below 4; for example numTo 6 does
    // rows 0..3 here and rows 4 and 5 in the tail loop.
    for (; t + 4 <= numTo; t += 4) {
        const double* r0 = weights.Row(t);
        const double* r1 = weights.Row(t + 1);
        const double* r2 = weights.Row(t + 2);
        const double* r3 = weights.Row(t + 3);
        const char* m0 = flagRow(t);
        const char* m1 = flagRow(t + 1);
        const char* m2 = flagRow(t + 2);
        const char* m3 = flagRow(t + 3);
        // Each sum starts at 0.0 and the old net input is added last, so with numFrom 0 the net
        // inputs stay unchanged.
        double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
        for (std::size_t f = 0; f < numFrom; ++f) {
            const double v = fromValues[f];
            if (Counts<kFlagged>(m0, f)) s0 = r0[f] * v + s0;
            if (Counts<kFlagged>(m1, f)) s1 = r1[f] * v + s1;
            if (Counts<kFlagged>(m2, f)) s2 = r2[f] * v + s2;
            if (Counts<kFlagged>(m3, f)) s3 = r3[f] * v + s3;
        }
        netInputs[t] = s0 + netInputs[t];
        netInputs[t + 1] = s1 + netInputs[t + 1];
        netInputs[t + 2] = s2 + netInputs[t + 2];
        netInputs[t + 3] = s3 + netInputs[t + 3];
    }
    for (; t < numTo; ++t) {
        const double* row = weights.Row(t);
        const char* m = flagRow(t);
        double sum = 0.0;
        for (std::size_t f = 0; f < numFrom; ++f) {
            if (Counts<kFlagged>(m, f)) sum = row[f] * fromValues[f] + sum;
        }
        netInputs[t] = sum + netInputs[t];
    }
}

// Only the lower bound is asserted here; IterateIn and IterateOut assert the upper bound against
// the storage themselves.
std::size_t Index(int node) {
    KASSERT(node >= 0);
    return static_cast<std::size_t>(node);
}

}  // namespace

TMatrixConnections::TMatrixConnections(TBasicNetwork* network, int fromLayer, int toLayer,
                                       bool withFlags)
    : TBasicConnections(network, fromLayer, toLayer),
      weights(static_cast<std::size_t>(NumTo()), static_cast<std::size_t>(NumFrom()), 0.0) {
    // New flags are FMaskAll, so each weight starts existing and trainable.
    if (withFlags) masks.emplace(weights.Rows(), weights.Cols(), FMaskAll);
}

// The storage is copied as it stands; the new block takes the source's layer numbers but reads its
// layers through owner.
TMatrixConnections::TMatrixConnections(TBasicNetwork* owner, const TMatrixConnections& source)
    : TBasicConnections(owner, source.GetFromLayer(), source.GetToLayer()),
      weights(source.weights),
      masks(source.masks) {}

TMatrixConnections::~TMatrixConnections() = default;

void TMatrixConnections::CheckShape() const {
    KASSERT(weights.Cols() == static_cast<std::size_t>(NumFrom()));
    KASSERT(weights.Rows() == static_cast<std::size_t>(NumTo()));
}

char& TMatrixConnections::Flag(int from, int to) {
    KASSERT(masks.has_value());
    // Flags are indexed (to, from), the same cell as the weight.
    return masks->At(Index(to), Index(from));
}

WeightMatrix<double>& TMatrixConnections::Weights() {
    CheckShape();
    return weights;
}

const WeightMatrix<char>* TMatrixConnections::Flags() const {
    CheckShape();
    return masks ? &*masks : nullptr;
}

int TMatrixConnections::GetNumWeights(int mask) {
    CheckShape();
    std::size_t count = 0;
    // This counts through the same selection that GetWeights and SetWeights use, so it gives the
    // buffer length they need for the same mask.
    ForEachSelected(mask, 0, weights.Rows(), 0, weights.Cols(),
                    [&count](std::size_t, std::size_t, int) { count += 1; });
    // The count is size_t; the assertion guards the narrowing to int.
    KASSERT(count <= INT_MAX);
    return static_cast<int>(count);
}

int TMatrixConnections::GetWeights(double* buffer, int mask) {
    CheckShape();
    std::size_t count = 0;
    ForEachSelected(mask, 0, weights.Rows(), 0, weights.Cols(),
                    [&](std::size_t t, std::size_t f, int) { buffer[count++] = weights.At(t, f); });
    KASSERT(count <= INT_MAX);
    return static_cast<int>(count);
}

int TMatrixConnections::SetWeights(const double* buffer, int mask) {
    CheckShape();
    std::size_t count = 0;
    ForEachSelected(mask, 0, weights.Rows(), 0, weights.Cols(),
                    [&](std::size_t t, std::size_t f, int) { weights.At(t, f) = buffer[count++]; });
    KASSERT(count <= INT_MAX);
    return static_cast<int>(count);
}

double* TMatrixConnections::GetWeight(int from, int to) {
    // Returns the cell whether or not the weight exists; no shape or flag check is made here.
    return &weights.At(Index(to), Index(from));
}

void TMatrixConnections::Propagate(double* netInputs) {
    CheckShape();
    // The from layer's values are read as they stand, so that layer must already hold this step's
    // outputs.
    const double* fromValues = GetNetwork()->GetLayer(GetFromLayer())->GetValues();
    // The template is chosen once per call, so the unflagged path makes no per-weight test.
    if (masks) {
        AddWeightedSums<true>(weights, &*masks, fromValues, netInputs);
    } else {
        AddWeightedSums<false>(weights, nullptr, fromValues, netInputs);
    }
}

bool TMatrixConnections::Exists(int from, int to) {
    return (GetFlags(from, to) & FMaskExists) != 0;
}

bool TMatrixConnections::IsTrainable(int from, int to) {
    return (GetFlags(from, to) & FMaskTrainable) != 0;
}

char TMatrixConnections::GetFlags(int from, int to) {
    // Without flags every cell reports FMaskAll, so Exists and IsTrainable are true for all of
    // them.
    return masks ? masks->At(Index(to), Index(from)) : FMaskAll;
}

void TMatrixConnections::Randomize(double lo, double hi) {
    CheckShape();
    for (std::size_t t = 0; t < weights.Rows(); ++t) {
        double* row = weights.Row(t);
        const char* flags = masks ? masks->Row(t) : nullptr;
        for (std::size_t f = 0; f < weights.Cols(); ++f) {
            // Only flagged cells draw, so how many random numbers are consumed depends on the
            // flags; a pruned weight (flags 0) keeps its value and draws nothing.
            if (flags == nullptr || (flags[f] & FMaskTrainable) != 0) row[f] = KRandomDraw(lo, hi);
        }
    }
}

void TMatrixConnections::BindTo(TIterateObj* v) {
    CheckShape();
    TBasicNetwork* network = GetNetwork();
    // The visitor is bound to both layers before the loop sets its per-weight fields.
    v->Bind(network->GetLayer(GetFromLayer()), network->GetLayer(GetToLayer()));
}

template <class Visitor, class Place>
void TMatrixConnections::VisitSelected(Visitor* v, int mask, std::size_t t0, std::size_t t1,
                                       std::size_t f0, std::size_t f1, Place&& place) {
    ForEachSelected(mask, t0, t1, f0, f1, [&](std::size_t t, std::size_t f, int trainable) {
        v->toNode = static_cast<int>(t);
        v->fromNode = static_cast<int>(f);
        place(t, f);
        v->trainable = static_cast<unsigned char>(trainable);
        v->Visit();
    });
}

void TMatrixConnections::IterateIn(TIterateObj* v, int toNode, int mask) {
    const std::size_t t = Index(toNode);
    // The asserted range keeps the single-row loop inside the matrix.
    KASSERT(t < weights.Rows());
    BindTo(v);
    v->toNode = toNode;
    VisitSelected(v, mask, t, t + 1, 0, weights.Cols(),
                  [&](std::size_t, std::size_t f) { v->weight = weights.Row(t) + f; });
}

void TMatrixConnections::IterateOut(TIterateObj* v, int fromNode, int mask) {
    const std::size_t f = Index(fromNode);
    KASSERT(f < weights.Cols());
    BindTo(v);
    v->fromNode = fromNode;
    // This visits a single column: from one to-row to the next the pointer steps by a whole row,
    // so the visited weights are not contiguous.
    VisitSelected(v, mask, 0, weights.Rows(), f, f + 1,
                  [&](std::size_t t, std::size_t) { v->weight = weights.Row(t) + f; });
}

void TMatrixConnections::Iterate(TIterateObj* v, int mask) {
    BindTo(v);
    VisitSelected(v, mask, 0, weights.Rows(), 0, weights.Cols(),
                  [&](std::size_t t, std::size_t f) { v->weight = weights.Row(t) + f; });
}

TMatrixConnections& TMatrixConnections::Twin(TBasicConnections* other) const {
    auto* twin = static_cast<TMatrixConnections*>(other);
    twin->CheckShape();
    // A twin of a different shape would let weight2 or weight3 point outside its matrix, so the
    // shapes must match exactly.
    KASSERT(twin->weights.Rows() == weights.Rows() && twin->weights.Cols() == weights.Cols());
    return *twin;
}

void TMatrixConnections::Iterate2(TIterateObj2* v, TBasicNetwork* second, int mask) {
    CheckShape();
    // v->conns2 is read by Twin only after Bind has run.
    v->Bind(GetNetwork(), second, GetFromLayer(), GetToLayer());
    WeightMatrix<double>& weights2 = Twin(v->conns2).weights;
    // Only this block's flags select the cells; the twins' flags are not consulted.
    VisitSelected(v, mask, 0, weights.Rows(), 0, weights.Cols(), [&](std::size_t t, std::size_t f) {
        v->weight1 = weights.Row(t) + f;
        v->weight2 = weights2.Row(t) + f;
    });
}

void TMatrixConnections::Iterate3(TIterateObj3* v, TBasicNetwork* second, TBasicNetwork* third,
                                  int mask) {
    CheckShape();
    v->Bind(GetNetwork(), second, third, GetFromLayer(), GetToLayer());
    WeightMatrix<double>& weights2 = Twin(v->conns2).weights;
    WeightMatrix<double>& weights3 = Twin(v->conns3).weights;
    VisitSelected(v, mask, 0, weights.Rows(), 0, weights.Cols(), [&](std::size_t t, std::size_t f) {
        v->weight1 = weights.Row(t) + f;
        v->weight2 = weights2.Row(t) + f;
        v->weight3 = weights3.Row(t) + f;
    });
}

// The destructors are protected, so a block is freed only through this call.
void TMatrixConnections::Destroy() { delete this; }

// Reshaping: the layer has already changed by one neuron; weights and flags
// move together. Only the changed side is compared with the layer, because
// the block from a layer to itself is reshaped on one side at a time.
void TMatrixConnections::RemoveFromNeuron(int node) {
    // For example, removing neuron 2 from a from-layer that went from 5 to 4 neurons: Cols 5 minus
    // 1 equals NumFrom 4, column 2 goes and columns 3 and 4 shift down.
    KASSERT(weights.Cols() - 1 == static_cast<std::size_t>(NumFrom()));
    weights.RemoveColumn(Index(node));
    if (masks) masks->RemoveColumn(Index(node));
}

void TMatrixConnections::RemoveToNeuron(int node) {
    KASSERT(weights.Rows() - 1 == static_cast<std::size_t>(NumTo()));
    weights.RemoveRow(Index(node));
    if (masks) masks->RemoveRow(Index(node));
}

void TMatrixConnections::InsertFromNeuron(int node, double lo, double hi, bool attached) {
    const std::size_t f = Index(node);
    KASSERT(weights.Cols() + 1 == static_cast<std::size_t>(NumFrom()));
    // New cells are 0.0 and, with flags, 0 (absent) until Attach fills them.
    weights.InsertColumn(f, 0.0);
    if (masks) masks->InsertColumn(f, 0);
    // Attach draws one value for each to-row of the new column, rows in increasing order.
    if (attached) Attach(0, weights.Rows(), f, f + 1, lo, hi);
}

void TMatrixConnections::InsertToNeuron(int node, double lo, double hi, bool attached) {
    const std::size_t t = Index(node);
    KASSERT(weights.Rows() + 1 == static_cast<std::size_t>(NumTo()));
    weights.InsertRow(t, 0.0);
    if (masks) masks->InsertRow(t, 0);
    if (attached) Attach(t, t + 1, 0, weights.Cols(), lo, hi);
}

// Overwrites the rectangle; with flags each cell also becomes existing and trainable, and without
// flags only the weights change.
void TMatrixConnections::Attach(std::size_t t0, std::size_t t1, std::size_t f0, std::size_t f1,
                                double lo, double hi) {
    for (std::size_t t = t0; t < t1; ++t) {
        for (std::size_t f = f0; f < f1; ++f) {
            weights.Row(t)[f] = KRandomDraw(lo, hi);
            if (masks) masks->Row(t)[f] = FMaskAll;
        }
    }
}
