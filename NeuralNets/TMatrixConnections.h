#ifndef NEURALNETS_TMATRIXCONNECTIONS_H
#define NEURALNETS_TMATRIXCONNECTIONS_H

#include <cstddef>
#include <optional>

#include "NeuralNets/TBasicConnections.h"
#include "NeuralNets/WeightMatrix.h"

// What the two weight blocks share: a full nFrom x nTo matrix of weights,
// and, for a block kind that keeps them, a matrix of flag bytes beside it.
//
// Storage is row-major by to-neuron: w(f -> t) is row t, column f of the
// weights, and its flag byte the same cell of the flags. Without flags every
// weight exists and is trainable (flags FMaskAll). Visits, and the weight
// vector unless a kind orders it otherwise, run to-neuron outer, from-neuron
// inner, over the weights the mask selects (RequiredFlags); the forward sum
// adds the existing weights of each row in from-neuron order. The storage
// keeps its own shape and asserts that it matches the two layers whenever it
// runs, so a layer changed without the block following is caught, never read
// past.
//
// The kinds themselves (TConnectedConnections, TPrunedConnections) add their
// name and what differs: the flags and their changes, the fully connected
// weight-vector order and its refusal of absent weights.
class TMatrixConnections : public TBasicConnections {
public:
    // Direct loops in exactly the order and selection of Iterate.
    int GetNumWeights(int mask) override;
    int GetWeights(double* buffer, int mask) override;
    int SetWeights(const double* buffer, int mask) override;
    double* GetWeight(int from, int to) override;
    void Propagate(double* netInputs) override;
    bool Exists(int from, int to) override;
    bool IsTrainable(int from, int to) override;
    // Every weight whose flags carry FMaskTrainable (existing or not), one
    // draw each in storage order.
    void Randomize(double lo, double hi) override;
    void IterateIn(TIterateObj* v, int toNode, int mask) override;
    void IterateOut(TIterateObj* v, int fromNode, int mask) override;
    void Iterate(TIterateObj* v, int mask) override;
    // The first network's flags select the weights; the other networks' blocks
    // are of the same kind and shape.
    void Iterate2(TIterateObj2* v, TBasicNetwork* second, int mask) override;
    void Iterate3(TIterateObj3* v, TBasicNetwork* second, TBasicNetwork* third, int mask) override;
    char GetFlags(int from, int to) override;
    void Destroy() override;
    void RemoveFromNeuron(int node) override;
    void RemoveToNeuron(int node) override;
    // When attached, the new weights get one draw each (in increasing neuron
    // order) and flags FMaskAll; otherwise they are 0.0 with flags 0 (absent)
    // and nothing is drawn.
    void InsertFromNeuron(int node, double lo, double hi, bool attached) override;
    void InsertToNeuron(int node, double lo, double hi, bool attached) override;

    // The storage, for loops over whole rows: Weights().Row(t) holds the
    // weights into to-neuron t, from-neurons 0 .. nFrom-1 contiguous; Flags()
    // is null for a kind without flags, otherwise Flags()->Row(t) holds the
    // flag bytes of the same weights. Both assert that the storage matches
    // the two layers.
    WeightMatrix<double>& Weights();
    const WeightMatrix<char>* Flags() const;

protected:
    TMatrixConnections(TBasicNetwork* network, int fromLayer, int toLayer, bool withFlags);
    // A copy of source's weights and flags on the same layer pair of owner.
    TMatrixConnections(TBasicNetwork* owner, const TMatrixConnections& source);
    ~TMatrixConnections() override;

    // Calls visit(t, f, trainable) for every weight in rows [t0, t1) and
    // columns [f0, f1) that mask selects, rows outer, columns inner.
    template <class Visit>
    void ForEachSelected(int mask, std::size_t t0, std::size_t t1, std::size_t f0, std::size_t f1,
                         Visit&& visit) const {
        const char required = RequiredFlags(mask);
        for (std::size_t t = t0; t < t1; ++t) {
            const char* flags = masks ? masks->Row(t) : nullptr;
            for (std::size_t f = f0; f < f1; ++f) {
                const char flag = flags != nullptr ? flags[f] : FMaskAll;
                if ((flag & required) != required) continue;
                visit(t, f, (flag & FMaskTrainable) != 0 ? 1 : 0);
            }
        }
    }
    void CheckShape() const;
    // The flag byte of (from, to), to change it; the block must keep flags.
    char& Flag(int from, int to);

    WeightMatrix<double> weights;
    std::optional<WeightMatrix<char>> masks;  // only for a kind that keeps flags

private:
    void BindTo(TIterateObj* v);
    // The one visiting loop: for every weight ForEachSelected selects, sets
    // v's toNode and fromNode, its weight address(es) through place(t, f)
    // and trainable, then calls v->Visit().
    template <class Visitor, class Place>
    void VisitSelected(Visitor* v, int mask, std::size_t t0, std::size_t t1, std::size_t f0,
                       std::size_t f1, Place&& place);
    // Gives the weights in rows [t0, t1) x columns [f0, f1) one draw each,
    // rows outer, and flags FMaskAll.
    void Attach(std::size_t t0, std::size_t t1, std::size_t f0, std::size_t f1, double lo,
                double hi);
    // The same layer pair's block of another network, checked for the same
    // shape; Bind has checked that it is of this kind.
    TMatrixConnections& Twin(TBasicConnections* other) const;
};

#endif
