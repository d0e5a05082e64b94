#include "NeuralNets/TBlockedEvaluator.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <typeinfo>
#include <vector>

#include "DataObject/Data.h"
#include "KQmessage/KAssert.h"
#include "NeuralNets/ActivationMath.h"
#include "NeuralNets/TBasicNetwork.h"
#include "NeuralNets/TErrorObj.h"
#include "NeuralNets/TThreadTeam.h"

namespace {

// Rows of the data set per chunk: a chunk's per-row work is split among the
// threads, then its rows are added to the gradient sums. Large enough to
// keep the gradient sums in registers over many rows, small enough for the
// chunk's values to stay in the second-level cache.
constexpr int kChunkRows = 128;
static_assert(kChunkRows % kLanes == 0, "a chunk is whole lane blocks");

std::size_t RoundUp(std::size_t n, std::size_t to) { return (n + to - 1) / to * to; }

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

// The built-in activation functions the plan computes itself.
enum class Function { kBias, kLinear, kLinearGain, kSaturatedLinear, kSigmoid, kSigmoidGain,
                      kTanh, kTanhGain, kNone };

Function FunctionOf(ActFunction fn) {
    if (fn == ActBias) return Function::kBias;
    if (fn == ActLinear) return Function::kLinear;
    if (fn == ActLinearGain) return Function::kLinearGain;
    if (fn == ActSaturatedLinear) return Function::kSaturatedLinear;
    if (fn == ActSigmoid) return Function::kSigmoid;
    if (fn == ActSigmoidGain) return Function::kSigmoidGain;
    if (fn == ActTanh) return Function::kTanh;
    if (fn == ActTanhGain) return Function::kTanhGain;
    return Function::kNone;
}

bool HasDerivative(Function fn) {
    return fn == Function::kLinear || fn == Function::kLinearGain || fn == Function::kSigmoid ||
           fn == Function::kSigmoidGain || fn == Function::kTanh || fn == Function::kTanhGain;
}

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

}  // namespace

struct TBlockedEvaluator::Plan {
    struct Layer {
        int n = 0;
        Function fn = Function::kNone;
        bool copiesInput = false;  // the input layer: its values are the row's inputs
        bool hasIncoming = false;  // fed by a walked block: back-propagation forms its deltas
        // Values that no weight changes: the input layer (the rows' inputs)
        // and layers fed by no block (f(0) for every row, such as the bias).
        bool constant = false;
        std::vector<double> gains;
        std::vector<int> incoming;  // walked blocks into this layer, from-layer ascending
        bool keepRows = false;      // outputs also kept row by row, for gradient sums
        std::size_t panel = 0;      // doubles per panel of byRow: kChunkRows * kPanel
        bool zeroErrors = false;    // errors start at 0 with no block writing them first
        std::size_t byRowCells = 0;  // doubles of byRow per chunk
        AlignedDoubles values;  // [n][kChunkRows] (the input layer's are in data)
        AlignedDoubles errors;  // [n][kChunkRows], turned into deltas
        AlignedDoubles byRow;   // panels (EvaluatorKernels.h); the input layer's: every chunk's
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
        Sparse rows;  // existing weights, when some are absent
        // Columns of the weights that carry error back, per arithmetic
        // (sound: existing; legacy: existing and trainable), when not all do.
        bool denseBack[2] = {true, true};
        Sparse columns[2];
        // Trainable weights: position in the weight vector and cell t*numFrom+f.
        std::vector<int> position;
        std::vector<std::size_t> cell;
        std::size_t ldg = 0;
        AlignedDoubles g;  // [numTo][ldg] gradient sums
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
    std::vector<double> targetRow;  // one row's targets and outputs for the
    std::vector<double> outputRow;  // error measure

    int NumChunks() const { return (numRows + kChunkRows - 1) / kChunkRows; }
    double* Inputs(int chunk) const {
        return data.Data() + static_cast<std::size_t>(chunk) * chunkSize;
    }
    double* Targets(int chunk) const {
        return Inputs(chunk) + static_cast<std::size_t>(numInputs) * kChunkRows;
    }
    // A layer's values for the lane block starting at row lane of the chunk,
    // and their row stride.
    const double* Values(int layer, int chunk, int lane, std::size_t* ld) const {
        if (layer == inLayer) {
            *ld = kLanes;
            return Inputs(chunk) + static_cast<std::size_t>(lane) * static_cast<std::size_t>(numInputs);
        }
        *ld = kChunkRows;
        return layers[static_cast<std::size_t>(layer)].values.Data() + lane;
    }
    double* ByRow(int layer, int chunk) const {
        const Layer& l = layers[static_cast<std::size_t>(layer)];
        const std::size_t offset = layer == inLayer ? static_cast<std::size_t>(chunk) * l.byRowCells : 0;
        return l.byRow.Data() + offset;
    }

    void LoadWeights(const double* x);
    void Forward(int chunk, int lane, bool withGradient);
    void Activate(Layer& layer, double* v, int lanes);
    void Backward(int chunk, int lane, int crossEntropy, TrainingArithmetic arithmetic);
    void AddGradients(int chunk, int rows, int member, int members);
    void AddErrors(int chunk, int rows, TErrorObj* err);
};

namespace {

// Whether the plan can compute the layer's forward step: the input layer is
// an Input layer and no other layer is one, every layer is of a built-in kind
// and has one built-in function (an empty layer has none and needs none).
bool Plannable(TBasicNetwork* network, int layer, Function* fn) {
    TBasicLayer* l = network->GetLayer(layer);
    if (l == nullptr) return false;
    const std::type_info& kind = typeid(*l);
    const bool input = kind == typeid(TSimpleInputLayer);
    if (input != (layer == network->GetInLayer())) return false;
    if (!input && kind != typeid(TSimpleLayer) && kind != typeid(TGainLayer)) return false;
    if (l->GetNumNeurons() == 0) {
        *fn = Function::kNone;
        return true;
    }
    const ActFunction common = l->GetActFunction();
    if (common == nullptr) return false;
    *fn = FunctionOf(common);
    return input || *fn != Function::kNone;
}

// The trainable weights' positions in the weight vector: the network is
// loaded with 0, 1, 2, ... and each block's weights read back, then the
// weights are restored. So the map follows the blocks' own orders.
void MapPositions(TBasicNetwork* network, std::vector<TBlockedEvaluator::Plan::Block>& blocks,
                  int numParams) {
    std::vector<double> saved(static_cast<std::size_t>(std::max(numParams, 1)));
    network->GetWeights(saved.data(), 0);
    std::vector<double> marks(saved.size());
    for (int p = 0; p < numParams; ++p) marks[static_cast<std::size_t>(p)] = p;
    network->SetWeights(marks.data(), 0);
    for (auto& b : blocks) {
        TBasicConnections* conns = network->GetConnections(b.from, b.to);
        for (int t = 0; t < b.numTo; ++t) {
            for (int f = 0; f < b.numFrom; ++f) {
                if (!conns->Exists(f, t) || !conns->IsTrainable(f, t)) continue;
                b.position.push_back(static_cast<int>(*conns->GetWeight(f, t)));
                b.cell.push_back(static_cast<std::size_t>(t) * b.numFrom + f);
            }
        }
    }
    network->SetWeights(saved.data(), 0);
}

// Sparse rows (per to-neuron) or columns (per from-neuron) of the weights
// that keep(f, t) selects, in ascending order of the other index.
template <class Keep>
Sparse Select(const TBlockedEvaluator::Plan::Block& b, bool byRow, Keep keep) {
    Sparse s;
    const int outer = byRow ? b.numTo : b.numFrom;
    const int inner = byRow ? b.numFrom : b.numTo;
    s.start.push_back(0);
    for (int i = 0; i < outer; ++i) {
        for (int j = 0; j < inner; ++j) {
            const int f = byRow ? j : i;
            const int t = byRow ? i : j;
            if (!keep(f, t)) continue;
            s.index.push_back(j);
            s.source.push_back(static_cast<std::size_t>(t) * b.numFrom + f);
            s.weight.push_back(b.w[s.source.back()]);
        }
        s.start.push_back(static_cast<int>(s.index.size()));
    }
    return s;
}

}  // namespace

std::unique_ptr<TBlockedEvaluator> TBlockedEvaluator::Create(TBasicNetwork* network, Data* data,
                                                             InstructionSet set) {
    KASSERT(network != nullptr && data != nullptr);
    auto plan = std::make_unique<Plan>();
    plan->kernels = &KernelsFor(set);
    const int numLayers = network->GetNumLayers();
    plan->inLayer = network->GetInLayer();
    plan->outLayer = network->GetOutLayer();
    if (numLayers == 0 || plan->inLayer == plan->outLayer) return nullptr;
    plan->layers.resize(static_cast<std::size_t>(numLayers));
    for (int l = 0; l < numLayers; ++l) {
        auto& layer = plan->layers[static_cast<std::size_t>(l)];
        if (!Plannable(network, l, &layer.fn)) return nullptr;
        TBasicLayer* source = network->GetLayer(l);
        layer.n = source->GetNumNeurons();
        layer.copiesInput = l == plan->inLayer;
        if (layer.fn == Function::kLinearGain || layer.fn == Function::kSigmoidGain ||
            layer.fn == Function::kTanhGain) {
            for (int i = 0; i < layer.n; ++i) {
                layer.gains.push_back(static_cast<TGainNeuron*>(source->GetNeuron(i))->GetGain());
            }
        }
    }
    plan->numInputs = plan->layers[static_cast<std::size_t>(plan->inLayer)].n;
    plan->numOutputs = plan->layers[static_cast<std::size_t>(plan->outLayer)].n;
    if (data->GetNumSelectedInputs() != plan->numInputs ||
        data->GetNumOutputs() != plan->numOutputs) {
        return nullptr;
    }

    // The blocks the per-row path walks: from a lower to a higher layer,
    // connected; those into the input layer take part in back-propagation
    // only (its values are the inputs).
    for (int to = 0; to < numLayers; ++to) {
        for (int from = 0; from < to; ++from) {
            TBasicConnections* conns = network->GetConnections(from, to);
            if (!conns->IsConnected()) continue;
            Plan::Block b;
            b.from = from;
            b.to = to;
            b.numFrom = plan->layers[static_cast<std::size_t>(from)].n;
            b.numTo = plan->layers[static_cast<std::size_t>(to)].n;
            const std::size_t cells = static_cast<std::size_t>(b.numFrom) * b.numTo;
            b.w.assign(cells, 0.0);
            b.wt.assign(cells, 0.0);
            std::vector<char> exists(cells), trainable(cells);
            for (int t = 0; t < b.numTo; ++t) {
                for (int f = 0; f < b.numFrom; ++f) {
                    const std::size_t c = static_cast<std::size_t>(t) * b.numFrom + f;
                    exists[c] = conns->Exists(f, t) ? 1 : 0;
                    trainable[c] = exists[c] != 0 && conns->IsTrainable(f, t) ? 1 : 0;
                    b.w[c] = *conns->GetWeight(f, t);
                    b.wt[static_cast<std::size_t>(f) * b.numTo + t] = b.w[c];
                }
            }
            auto existing = [&](int f, int t) {
                return exists[static_cast<std::size_t>(t) * b.numFrom + f] != 0;
            };
            auto carrying = [&](int f, int t) {
                return trainable[static_cast<std::size_t>(t) * b.numFrom + f] != 0;
            };
            b.denseForward = std::all_of(exists.begin(), exists.end(), [](char e) { return e != 0; });
            if (!b.denseForward) {
                b.rows = Select(b, true, existing);
                b.denseBack[0] = false;
                b.columns[0] = Select(b, false, existing);
            }
            if (!std::all_of(trainable.begin(), trainable.end(), [](char e) { return e != 0; })) {
                b.denseBack[1] = false;
                b.columns[1] = Select(b, false, carrying);
            }
            plan->blocks.push_back(std::move(b));
            plan->layers[static_cast<std::size_t>(to)].incoming.push_back(
                static_cast<int>(plan->blocks.size()) - 1);
            plan->layers[static_cast<std::size_t>(to)].hasIncoming = true;
        }
    }
    for (const auto& layer : plan->layers) {
        if (layer.hasIncoming && !HasDerivative(layer.fn)) return nullptr;
    }
    // Back-propagation's first sum into each layer's errors, in its order
    // (to-layers descending, from-layers descending): it writes them rather
    // than adding to a zeroed array. The output layer's errors start as
    // output - target.
    std::vector<bool> written(static_cast<std::size_t>(numLayers), false);
    for (int to = numLayers - 1; to >= 0; --to) {
        const auto& layer = plan->layers[static_cast<std::size_t>(to)];
        if (!layer.hasIncoming) continue;
        for (auto it = layer.incoming.rbegin(); it != layer.incoming.rend(); ++it) {
            auto& b = plan->blocks[static_cast<std::size_t>(*it)];
            const auto from = static_cast<std::size_t>(b.from);
            if (!plan->layers[from].hasIncoming || b.from == plan->outLayer || written[from]) continue;
            b.firstBack = true;
            written[from] = true;
        }
    }
    for (int l = 0; l < numLayers; ++l) {
        auto& layer = plan->layers[static_cast<std::size_t>(l)];
        layer.zeroErrors = layer.hasIncoming && l != plan->outLayer && !written[static_cast<std::size_t>(l)];
    }

    plan->numParams = network->GetNumWeights(0);
    MapPositions(network, plan->blocks, plan->numParams);
    for (std::size_t i = 0; i < plan->blocks.size(); ++i) {
        auto& b = plan->blocks[i];
        if (b.position.empty()) continue;
        b.ldg = RoundUp(static_cast<std::size_t>(b.numFrom), kLanes);
        b.g.Assign(static_cast<std::size_t>(b.numTo) * b.ldg);
        plan->gradientBlocks.push_back(static_cast<int>(i));
        plan->gradientWeights += static_cast<std::size_t>(b.numTo) * b.numFrom;
        auto& from = plan->layers[static_cast<std::size_t>(b.from)];
        from.keepRows = true;
        from.panel = static_cast<std::size_t>(kChunkRows) * kPanel;
        from.byRowCells = RoundUp(static_cast<std::size_t>(from.n), kPanel) / kPanel * from.panel;
    }
    plan->numRows = data->GetNumRows();
    for (int l = 0; l < numLayers; ++l) {
        auto& layer = plan->layers[static_cast<std::size_t>(l)];
        layer.constant = layer.copiesInput || layer.incoming.empty();
        const std::size_t cells = static_cast<std::size_t>(layer.n) * kChunkRows;
        if (!layer.copiesInput) layer.values.Assign(cells);
        if (layer.hasIncoming || l == plan->outLayer) layer.errors.Assign(cells);
        if (layer.keepRows) {
            const std::size_t chunks = layer.copiesInput ? static_cast<std::size_t>(plan->NumChunks()) : 1;
            layer.byRow.Assign(chunks * layer.byRowCells);
        }
        // A layer fed by nothing has the net input 0 in every row.
        if (layer.constant && !layer.copiesInput) plan->Activate(layer, layer.values.Data(), kChunkRows);
    }

    // The rows, in the order the cursor delivers them, with the feature
    // selection applied.
    plan->chunkSize = static_cast<std::size_t>(plan->numInputs + plan->numOutputs) * kChunkRows;
    plan->data.Assign(plan->chunkSize * static_cast<std::size_t>(plan->NumChunks()));
    std::vector<double> input(static_cast<std::size_t>(std::max(
        {data->GetNumInputs(), data->GetNumSelectedInputs(), plan->numInputs, 1})));
    std::vector<double> target(static_cast<std::size_t>(std::max(plan->numOutputs, 1)));
    data->RewindCursor();
    for (int r = 0; r < plan->numRows; ++r) {
        data->GetNextRow(input.data(), target.data(), nullptr);
        const int chunk = r / kChunkRows;
        const std::size_t lane = static_cast<std::size_t>(r % kChunkRows);
        double* inputs = plan->Inputs(chunk);
        double* targets = plan->Targets(chunk);
        const std::size_t block = lane / kLanes * static_cast<std::size_t>(plan->numInputs) * kLanes;
        for (int i = 0; i < plan->numInputs; ++i) {
            inputs[block + static_cast<std::size_t>(i) * kLanes + lane % kLanes] =
                input[static_cast<std::size_t>(i)];
        }
        for (int k = 0; k < plan->numOutputs; ++k) {
            targets[static_cast<std::size_t>(k) * kChunkRows + lane] = target[static_cast<std::size_t>(k)];
        }
    }
    data->RewindCursor();
    // The constant layers' values row by row, once.
    for (int l = 0; l < numLayers; ++l) {
        const auto& layer = plan->layers[static_cast<std::size_t>(l)];
        if (!layer.constant || !layer.keepRows) continue;
        const int chunks = layer.copiesInput ? plan->NumChunks() : 1;
        for (int chunk = 0; chunk < chunks; ++chunk) {
            for (int lane = 0; lane < kChunkRows; lane += kLanes) {
                std::size_t ld = 0;
                const double* v = plan->Values(l, chunk, lane, &ld);
                plan->kernels->transpose(layer.n, v, ld, plan->ByRow(l, chunk), layer.panel, lane);
            }
        }
    }
    plan->targetRow.assign(static_cast<std::size_t>(std::max(plan->numOutputs, 1)), 0.0);
    plan->outputRow.assign(plan->targetRow.size(), 0.0);
    return std::unique_ptr<TBlockedEvaluator>(new TBlockedEvaluator(std::move(plan)));
}

TBlockedEvaluator::TBlockedEvaluator(std::unique_ptr<Plan> compiled) : plan(std::move(compiled)) {}

TBlockedEvaluator::~TBlockedEvaluator() = default;

void TBlockedEvaluator::Plan::LoadWeights(const double* x) {
    for (auto& b : blocks) {
        for (std::size_t k = 0; k < b.position.size(); ++k) {
            const double value = x[b.position[k]];
            const std::size_t c = b.cell[k];
            b.w[c] = value;
            const std::size_t t = c / static_cast<std::size_t>(b.numFrom);
            const std::size_t f = c % static_cast<std::size_t>(b.numFrom);
            b.wt[f * static_cast<std::size_t>(b.numTo) + t] = value;
        }
        if (!b.denseForward) b.rows.Refresh(b.w);
        for (int a = 0; a < 2; ++a) {
            if (!b.denseBack[a]) b.columns[a].Refresh(b.w);
        }
    }
}

// The activation function of layer applied in place to lanes rows of its
// net inputs v ([n][kChunkRows]).
void TBlockedEvaluator::Plan::Activate(Layer& layer, double* v, int lanes) {
    using namespace ActivationMath;
    for (int t = 0; t < layer.n; ++t) {
        double* x = v + static_cast<std::size_t>(t) * kChunkRows;
        const double gain = layer.gains.empty() ? 1.0 : layer.gains[static_cast<std::size_t>(t)];
        switch (layer.fn) {
            case Function::kBias:
                for (int k = 0; k < lanes; ++k) x[k] = 1.0;
                break;
            case Function::kLinear:
            case Function::kNone:
                break;
            case Function::kLinearGain:
                for (int k = 0; k < lanes; ++k) x[k] = LinearGain(gain, x[k]);
                break;
            case Function::kSaturatedLinear:
                for (int k = 0; k < lanes; ++k) x[k] = SaturatedLinear(x[k]);
                break;
            case Function::kSigmoid: {
                // The exponentials first (calls), then the divisions
                // (vectorised), exactly as ActivationMath::Sigmoid.
                alignas(kAlign) double e[kChunkRows];
                for (int k = 0; k < lanes; ++k) e[k] = x[k] < -500.0 ? 0.0 : std::exp(-x[k]);
                kernels->sigmoidTail(lanes, e, x);
                break;
            }
            case Function::kSigmoidGain:
                for (int k = 0; k < lanes; ++k) x[k] = SigmoidGain(gain, x[k]);
                break;
            case Function::kTanh:
                for (int k = 0; k < lanes; ++k) x[k] = Tanh(x[k]);
                break;
            case Function::kTanhGain:
                for (int k = 0; k < lanes; ++k) x[k] = TanhGain(gain, x[k]);
                break;
        }
    }
}

// The forward pass of the lane block starting at row lane of the chunk: each
// layer's net inputs start at 0 and receive the blocks from lower layers in
// ascending order, then the function turns them into outputs. With a
// gradient to come, the outputs that gradient sums read are also kept row by
// row.
void TBlockedEvaluator::Plan::Forward(int chunk, int lane, bool withGradient) {
    const std::size_t ld = kChunkRows;
    for (std::size_t l = 0; l < layers.size(); ++l) {
        Layer& layer = layers[l];
        if (layer.constant || layer.n == 0) continue;
        double* v = layer.values.Data() + lane;
        // The first block writes the net inputs (starting from 0), the
        // others add to them.
        for (std::size_t i = 0; i < layer.incoming.size(); ++i) {
            const Block& b = blocks[static_cast<std::size_t>(layer.incoming[i])];
            std::size_t ldFrom = 0;
            const double* from = Values(b.from, chunk, lane, &ldFrom);
            if (b.denseForward) {
                kernels->forwardDense(b.numTo, b.numFrom, b.w.data(),
                                      static_cast<std::size_t>(b.numFrom), from, ldFrom, v, ld, i == 0);
            } else {
                kernels->forwardSparse(b.numTo, b.rows.View(), from, ldFrom, v, ld, i == 0);
            }
        }
        Activate(layer, v, kLanes);
        if (withGradient && layer.keepRows) {
            kernels->transpose(layer.n, v, ld, ByRow(static_cast<int>(l), chunk), layer.panel, lane);
        }
    }
}

// Back-propagation of the lane block: the output errors output - target, then
// from the highest layer down each layer's errors become deltas and pass
// through the blocks into it, from-layers descending, to the errors of every
// lower layer that forms deltas itself.
void TBlockedEvaluator::Plan::Backward(int chunk, int lane, int crossEntropy,
                                       TrainingArithmetic arithmetic) {
    using namespace ActivationMath;
    const std::size_t ld = kChunkRows;
    const int legacy = arithmetic == TrainingArithmetic::kLegacy ? 1 : 0;
    for (std::size_t l = 0; l < layers.size(); ++l) {
        Layer& layer = layers[l];
        if (layer.errors.Size() == 0) continue;
        double* e = layer.errors.Data() + lane;
        if (static_cast<int>(l) == outLayer) {
            const double* y = layer.values.Data() + lane;  // the output layer is never the input
            const double* target = Targets(chunk) + lane;
            for (int t = 0; t < layer.n; ++t) {
                const std::size_t row = static_cast<std::size_t>(t) * ld;
                for (int k = 0; k < kLanes; ++k) e[row + k] = y[row + k] - target[row + k];
            }
        } else if (layer.zeroErrors) {
            for (int t = 0; t < layer.n; ++t) {
                double* row = e + static_cast<std::size_t>(t) * ld;
                for (int k = 0; k < kLanes; ++k) row[k] = 0.0;
            }
        }
    }
    for (int l = static_cast<int>(layers.size()) - 1; l >= 0; --l) {
        Layer& layer = layers[static_cast<std::size_t>(l)];
        if (!layer.hasIncoming) continue;
        double* e = layer.errors.Data() + lane;
        std::size_t ldy = 0;
        const double* y = Values(l, chunk, lane, &ldy);
        const bool outputCrossEntropy = crossEntropy == kCrossEntropy && l == outLayer;
        KASSERT(!outputCrossEntropy || layer.fn == Function::kSigmoid);
        for (int t = 0; t < layer.n && !outputCrossEntropy; ++t) {
            double* et = e + static_cast<std::size_t>(t) * ld;
            const double* yt = y + static_cast<std::size_t>(t) * ldy;
            const double gain = layer.gains.empty() ? 1.0 : layer.gains[static_cast<std::size_t>(t)];
            switch (layer.fn) {
                case Function::kLinearGain:
                    for (int k = 0; k < kLanes; ++k) et[k] = LinearGainDelta(et[k], gain);
                    break;
                case Function::kSigmoid:
                    for (int k = 0; k < kLanes; ++k) et[k] = SigmoidDelta(et[k], yt[k]);
                    break;
                case Function::kSigmoidGain:
                    for (int k = 0; k < kLanes; ++k) et[k] = SigmoidGainDelta(et[k], gain, yt[k]);
                    break;
                case Function::kTanh:
                    for (int k = 0; k < kLanes; ++k) et[k] = TanhDelta(et[k], yt[k]);
                    break;
                case Function::kTanhGain:
                    for (int k = 0; k < kLanes; ++k) et[k] = TanhGainDelta(et[k], gain, yt[k]);
                    break;
                default:  // linear: the errors are the deltas
                    break;
            }
        }
        for (auto it = layer.incoming.rbegin(); it != layer.incoming.rend(); ++it) {
            const Block& b = blocks[static_cast<std::size_t>(*it)];
            Layer& from = layers[static_cast<std::size_t>(b.from)];
            if (!from.hasIncoming) continue;  // its errors are never used
            double* errors = from.errors.Data() + lane;
            if (b.denseBack[legacy]) {
                kernels->backDense(b.numFrom, b.numTo, b.wt.data(), static_cast<std::size_t>(b.numTo),
                                   e, ld, errors, ld, b.firstBack);
            } else {
                kernels->backSparse(b.numFrom, b.columns[legacy].View(), e, ld, errors, ld,
                                    b.firstBack);
            }
        }
    }
}

// The gradient sums of a chunk's rows: member's share of the rows of the
// gradient blocks, split by weights.
void TBlockedEvaluator::Plan::AddGradients(int chunk, int rows, int member, int members) {
    std::size_t begin = 0, end = 0;
    ShareOf(gradientWeights, member, members, &begin, &end);
    std::size_t offset = 0;  // weights of the rows before this one
    for (int index : gradientBlocks) {
        Block& b = blocks[static_cast<std::size_t>(index)];
        const std::size_t rowWeights = static_cast<std::size_t>(b.numFrom);
        const Layer& from = layers[static_cast<std::size_t>(b.from)];
        const Layer& to = layers[static_cast<std::size_t>(b.to)];
        // The rows t whose first weight lies in [begin, end).
        int t0 = 0;
        while (t0 < b.numTo && offset + static_cast<std::size_t>(t0) * rowWeights < begin) ++t0;
        int t1 = t0;
        while (t1 < b.numTo && offset + static_cast<std::size_t>(t1) * rowWeights < end) ++t1;
        offset += static_cast<std::size_t>(b.numTo) * rowWeights;
        if (t1 == t0 || rowWeights == 0) continue;
        kernels->gradient(t1 - t0, b.numFrom, rows,
                          to.errors.Data() + static_cast<std::size_t>(t0) * kChunkRows, kChunkRows,
                          ByRow(b.from, chunk), from.panel, b.g.Data() + static_cast<std::size_t>(t0) * b.ldg,
                          b.ldg);
    }
}

void TBlockedEvaluator::Plan::AddErrors(int chunk, int rows, TErrorObj* err) {
    const double* y = layers[static_cast<std::size_t>(outLayer)].values.Data();
    const double* target = Targets(chunk);
    for (int r = 0; r < rows; ++r) {
        for (int k = 0; k < numOutputs; ++k) {
            const std::size_t cell = static_cast<std::size_t>(k) * kChunkRows + r;
            outputRow[static_cast<std::size_t>(k)] = y[cell];
            targetRow[static_cast<std::size_t>(k)] = target[cell];
        }
        err->AddPattern(targetRow.data(), outputRow.data());
    }
}

void TBlockedEvaluator::Run(const double* x, TErrorObj* err, int crossEntropy,
                            TrainingArithmetic arithmetic, double* gradient, TThreadTeam* team) {
    Plan& p = *plan;
    p.LoadWeights(x);
    const bool withGradient = gradient != nullptr;
    if (withGradient) {
        for (int index : p.gradientBlocks) p.blocks[static_cast<std::size_t>(index)].g.Zero();
    }
    // One task for the whole pass; per chunk, every member first does its
    // share of the rows' own work, then (after a barrier) its share of the
    // sums over rows, which must see every row of the chunk.
    auto pass = [&](int member) {
        const int members = team != nullptr ? team->Size() : 1;
        for (int chunk = 0; chunk < p.NumChunks(); ++chunk) {
            const int rows = std::min(kChunkRows, p.numRows - chunk * kChunkRows);
            const int laneBlocks = (rows + kLanes - 1) / kLanes;
            std::size_t begin = 0, end = 0;
            ShareOf(static_cast<std::size_t>(laneBlocks), member, members, &begin, &end);
            for (std::size_t block = begin; block < end; ++block) {
                const int lane = static_cast<int>(block) * kLanes;
                p.Forward(chunk, lane, withGradient);
                if (withGradient) p.Backward(chunk, lane, crossEntropy, arithmetic);
            }
            if (team != nullptr) team->Barrier();
            if (member == 0) p.AddErrors(chunk, rows, err);
            if (withGradient) p.AddGradients(chunk, rows, member, members);
            // The next chunk overwrites the values these sums read.
            if (team != nullptr) team->Barrier();
        }
    };
    if (team != nullptr) {
        team->Run(pass);
    } else {
        pass(0);
    }
    if (!withGradient) return;
    std::fill(gradient, gradient + p.numParams, 0.0);
    for (int index : p.gradientBlocks) {
        const Plan::Block& b = p.blocks[static_cast<std::size_t>(index)];
        for (std::size_t k = 0; k < b.position.size(); ++k) {
            const std::size_t t = b.cell[k] / static_cast<std::size_t>(b.numFrom);
            const std::size_t f = b.cell[k] % static_cast<std::size_t>(b.numFrom);
            gradient[b.position[k]] = b.g.Data()[t * b.ldg + f];
        }
    }
}
