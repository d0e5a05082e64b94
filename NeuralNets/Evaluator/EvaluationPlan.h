#ifndef NEURALNETS_EVALUATIONPLAN_H
#define NEURALNETS_EVALUATIONPLAN_H

// The flat plan of TBlockedEvaluator: what its compilation
// (EvaluationPlanBuild.cpp) produces and its pass (TBlockedEvaluator.cpp)
// reads. Internal to those two files.

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "NeuralNets/ActFunctions.h"
#include "NeuralNets/Evaluator/TBlockedEvaluator.h"
#include "NeuralNets/Kernels/EvaluatorKernels.h"

class TErrorObj;

namespace EvaluationPlan {

// Rows of the data set per chunk: a chunk's per-row work is split among the
// threads, then its rows are added to the gradient sums. Large enough to
// keep the gradient sums in registers over many rows, small enough for the
// chunk's values to stay in the second-level cache.
constexpr int kChunkRows = 128;
static_assert(kChunkRows % kLanes == 0, "a chunk is whole lane blocks");

inline std::size_t RoundUp(std::size_t n, std::size_t to) { return (n + to - 1) / to * to; }

// Zero-filled doubles aligned for the kernels.
class AlignedDoubles {
public:
    AlignedDoubles() = default;
    explicit AlignedDoubles(std::size_t count) { Assign(count); }
    void Assign(std::size_t count) {
        const std::size_t bytes = RoundUp(std::max<std::size_t>(count, 1) * sizeof(double), kAlign);
        void* memory = std::aligned_alloc(kAlign, bytes);
        if (memory == nullptr) throw std::bad_alloc();
        std::memset(memory, 0, bytes);
        cells.reset(static_cast<double*>(memory));
        size = count;
    }
    double* Data() const { return cells.get(); }
    std::size_t Size() const { return size; }
    void Zero() { std::memset(cells.get(), 0, size * sizeof(double)); }

private:
    struct Free {
        void operator()(double* p) const { std::free(p); }
    };
    std::unique_ptr<double[], Free> cells;
    std::size_t size = 0;
};

// Sparse rows or columns built from a predicate over the dense weights.
struct Sparse {
    std::vector<int> start;
    std::vector<int> index;
    std::vector<double> weight;
    std::vector<std::size_t> source;  // the dense cell each entry copies
    TSparseWeights View() const { return {start.data(), index.data(), weight.data()}; }
    void Refresh(const std::vector<double>& dense) {
        for (std::size_t e = 0; e < source.size(); ++e) weight[e] = dense[source[e]];
    }
};

}  // namespace EvaluationPlan

// Data layout:
//   a layer's values and errors for one chunk: [neuron][kChunkRows]; the
//   input layer's values are the rows themselves, lane block by lane block
//   [neuron][kLanes];
//   values kept row by row for gradient sums: panels of kPanel neurons
//   (EvaluatorKernels.h);
//   a block's weights: w [to][from] row-major, wt its transpose; its
//   gradient sums g [to][ldg].
struct TBlockedEvaluator::Plan {
    using AlignedDoubles = EvaluationPlan::AlignedDoubles;
    using Sparse = EvaluationPlan::Sparse;
    static constexpr int kChunkRows = EvaluationPlan::kChunkRows;

    struct Layer {
        int n = 0;
        ActivationCode fn = ActivationCode::kNone;  // the layer's common function
        DerivativeRule derivative = DerivativeRule::kNone;
        bool copiesInput = false;  // the input layer: its values are the row's inputs
        // The softmax output layer: Activate forms each row's softmax across
        // the neurons and keeps the net inputs, for the error measure.
        bool softmax = false;
        bool hasIncoming = false;  // fed by a walked block
        // Back-propagation forms its deltas: a block into it has trainable
        // weights, or passes error on to a layer that needs it. The errors
        // of other layers would reach no gradient and are not computed.
        bool needsErrors = false;
        // Values that no weight changes: the input layer (the rows' inputs)
        // and layers fed by no block (f(0) for every row, such as the bias).
        bool constant = false;
        std::vector<double> gains;
        std::vector<int> incoming;   // walked blocks into this layer, from-layer ascending
        bool keepRows = false;       // outputs also kept row by row, for gradient sums
        std::size_t panel = 0;       // doubles per panel of byRow: kChunkRows * kPanel
        bool zeroErrors = false;     // errors start at 0 with no block writing them first
        std::size_t byRowCells = 0;  // doubles of byRow per chunk
        AlignedDoubles values;       // [n][kChunkRows] (the input layer's are in data)
        AlignedDoubles errors;       // [n][kChunkRows], turned into deltas
        AlignedDoubles byRow;        // one chunk's panels (EvaluatorKernels.h)
        AlignedDoubles netInputs;    // [n][kChunkRows], the softmax layer's only
    };
    struct Block {
        int from = 0;
        int to = 0;
        int numFrom = 0;
        int numTo = 0;
        std::vector<double> w;   // [numTo][numFrom]
        std::vector<double> wt;  // [numFrom][numTo]
        bool denseForward = true;
        bool firstBack = false;  // the first to add to its from-layer's errors
        Sparse rows;             // existing weights, when some are absent
        // Columns of the weights that carry error back, per arithmetic
        // (sound: existing; legacy: existing and trainable), when not all do.
        bool denseBack[2] = {true, true};
        Sparse columns[2];
        // Trainable weights: position in the weight vector and cell t*numFrom+f.
        std::vector<int> position;
        std::vector<std::size_t> cell;
        std::size_t ldg = 0;
        AlignedDoubles g;                // [numTo][ldg] gradient sums
        std::unique_ptr<TTreeSum> tree;  // g's blocks of rows, in the tree order
    };

    const TEvaluatorKernels* kernels = nullptr;
    int numParams = 0;
    int inLayer = 0;
    int outLayer = 0;
    int numRows = 0;
    int numInputs = 0;
    int numOutputs = 0;
    std::vector<Layer> layers;
    std::vector<Block> blocks;
    std::vector<int> gradientBlocks;  // blocks with trainable weights
    std::size_t gradientWeights = 0;  // their cells (numTo * numFrom) together
    // Chunk c: inputs lane block by lane block, each [numInputs][kLanes]
    // (so that one lane block's inputs lie together), then targets
    // [numOutputs][kChunkRows]; rows past the end hold 0.
    AlignedDoubles data;
    std::size_t chunkSize = 0;
    std::vector<double> targetRow;    // one row's targets and outputs for the
    std::vector<double> outputRow;    // error measure
    std::vector<double> netInputRow;  // and a softmax output layer's net inputs

    std::unique_ptr<TTreeSum> errorTree;  // the error sum's blocks of rows, in the tree order
    // The rows' weights, [chunk][kChunkRows] (rows past the end weigh 0);
    // empty without weights.
    AlignedDoubles rowWeights;

    int NumChunks() const { return (numRows + kChunkRows - 1) / kChunkRows; }
    long long NumBlocks() const {
        return (numRows + kSummationBlockRows - 1) / kSummationBlockRows;
    }
    double* Inputs(int chunk) const {
        return data.Data() + static_cast<std::size_t>(chunk) * chunkSize;
    }
    // The weights of the chunk's rows, or null without weights.
    const double* RowWeights(int chunk) const {
        if (rowWeights.Size() == 0) return nullptr;
        return rowWeights.Data() + static_cast<std::size_t>(chunk) * kChunkRows;
    }
    double* Targets(int chunk) const {
        return Inputs(chunk) + static_cast<std::size_t>(numInputs) * kChunkRows;
    }
    // A layer's values for the lane block starting at row lane of the chunk,
    // and their row stride.
    const double* Values(int layer, int chunk, int lane, std::size_t* ld) const {
        if (layer == inLayer) {
            *ld = kLanes;
            return Inputs(chunk) +
                   static_cast<std::size_t>(lane) * static_cast<std::size_t>(numInputs);
        }
        *ld = kChunkRows;
        return layers[static_cast<std::size_t>(layer)].values.Data() + lane;
    }
    double* ByRow(int layer) const { return layers[static_cast<std::size_t>(layer)].byRow.Data(); }

    void LoadWeights(const double* x);
    void Forward(int chunk, int lane, bool withGradient);
    void Activate(Layer& layer, double* v, int lanes);
    void Backward(int chunk, int lane, int errorFunction, bool frozenCutsErrors);
    // Into the tree's partial of block number block (-1: the sequential
    // order's sums g); with first the chunk's terms start the sums.
    void AddGradients(int rows, int member, int members, long long block, bool first);
    // Member's share of the gradient sums g zeroed; the tree order: member's
    // share of block number block's partial folded into the tree, or g set
    // to the total of blocks blocks; the trees made (once).
    void ZeroGradients(int member, int members);
    void FoldGradients(long long block, int member, int members);
    void TotalGradients(long long blocks, int member, int members);
    void AllocateTrees();
    template <class Body>
    void ForGradientShare(int member, int members, Body body);
    void AddErrors(int chunk, int rows, TErrorObj* err);
    void AddSoftmaxErrors(int chunk, int rows, TErrorObj* err);
};

#endif
