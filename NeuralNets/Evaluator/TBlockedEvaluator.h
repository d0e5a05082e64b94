#ifndef NEURALNETS_TBLOCKEDEVALUATOR_H
#define NEURALNETS_TBLOCKEDEVALUATOR_H

#include <memory>

#include "NeuralNets/Kernels/InstructionSet.h"
#include "NeuralNets/Support/TreeSum.h"

class Data;
class TBasicNetwork;
class TErrorObj;
class TThreadTeam;

// The training objective's pass over the data set, computed for many rows at
// once. At creation the network is compiled into a flat plan: per layer its
// incoming blocks as dense row-major weight arrays (with lists of the
// existing weights where some are absent or frozen), its activation function
// and gains, and the position of every trainable weight in the weight vector;
// the rows of the data set are copied once, in the order the cursor delivers
// them, into chunks laid out neuron by row.
//
// A pass gives exactly the bits of the per-row path (TTrainModule's
// CalcOutputErrors and BackPropagate, row after row): every net input and
// every back-propagated error is summed in the same order for its row (rows
// are SIMD lanes), every weight's gradient adds the rows' contributions in
// data order (vectors run across weights), the error measure receives the
// rows in data order, and activation functions and derivatives are those of
// ActivationMath. Threads split rows for the per-row work and weights for the
// gradient sums, so the thread count never changes a digit either.
//
// Requires: the network and the data set outlive the evaluator and keep
// their structure, their frozen weights and their rows.
class TBlockedEvaluator {
public:
    // The evaluator for network over data with the kernels of set (which this
    // processor must support), or null when the network needs the per-row
    // path: a layer whose kind or position makes the forward pass warn, a
    // layer without one common built-in function, a softmax layer that is not
    // the output layer or whose neurons are not linear, or a data set whose
    // rows do not fit the input and output layers.
    static std::unique_ptr<TBlockedEvaluator> Create(TBasicNetwork* network, Data* data,
                                                     InstructionSet set);
    ~TBlockedEvaluator();

    // What Create and Run take for network over data, in bytes, so that a
    // caller can check it against the memory available before creating the
    // evaluator. Counts the network's layers and blocks as they stand (the
    // evaluator's own copies), and the rows of the data set.
    static unsigned long long EstimateBytes(TBasicNetwork* network, const Data* data);
    TBlockedEvaluator(const TBlockedEvaluator&) = delete;
    TBlockedEvaluator& operator=(const TBlockedEvaluator&) = delete;

    // One pass at the weight vector x (the network's trainable weights in
    // weight-vector order; the network itself is not read): err receives
    // every row, in data order. When gradient is not null it receives the
    // back-propagated gradient summed over the rows, in weight-vector order
    // (0 for weights back-propagation never reaches), for the error function
    // errorFunction (kMeanSquaredError or kCrossEntropy); frozen weights
    // carry error back unless frozenCutsErrors (the legacy arithmetic).
    // team (null: this thread alone) runs the work. In the tree order
    // (SummationOrder::kTree) the error sum and every gradient component are
    // formed in blocks of kSummationBlockRows rows combined by TTreeSum;
    // err's sum is then set to the combined one. Allocates nothing, but for
    // the trees of the first run in the tree order with a gradient. With a
    // range, only the rows firstRow .. firstRow+rowCount-1 (-1: to the end)
    // take part; firstRow is a multiple of kSummationBlockRows.
    void Run(const double* x, TErrorObj* err, int errorFunction, bool frozenCutsErrors,
             double* gradient, TThreadTeam* team,
             SummationOrder order = SummationOrder::kSequential, int firstRow = 0,
             int rowCount = -1);

    // The weights of the data set's rows, in data order (as many as it has
    // rows), copied: from now on every row's terms in err are multiplied by
    // its weight (TErrorObj::AddWeightedPattern) and so are the output
    // layer's deltas, formed as usual, before they pass down. Null: no
    // weights (the default), no products formed.
    void SetRowWeights(const double* weights);

    struct Plan;

private:
    explicit TBlockedEvaluator(std::unique_ptr<Plan> compiled);
    std::unique_ptr<Plan> plan;
};

#endif
