// Compiling a network and a data set into the flat plan of
// TBlockedEvaluator.

#include <algorithm>
#include <vector>

#include "DataObject/Data.h"
#include "KQmessage/KAssert.h"
#include "NeuralNets/Evaluator/EvaluationPlan.h"
#include "NeuralNets/Support/MemoryBudget.h"
#include "NeuralNets/TBasicNetwork.h"

using namespace EvaluationPlan;

namespace {

// Whether the plan can compute the layer's forward step: the input layer is
// an Input layer and no other layer is one, every layer is of a built-in kind
// and has one built-in function (an empty layer has none and needs none); a
// Softmax layer is the output layer, with neurons that are linear.
bool Plannable(TBasicNetwork* network, int layer, ActivationCode* fn, DerivativeRule* derivative) {
    TBasicLayer* l = network->GetLayer(layer);
    if (l == nullptr) return false;
    const LayerKind kind = l->GetLayerKind();
    const bool input = kind == LayerKind::kInput;
    if (input != (layer == network->GetInLayer())) return false;
    if (kind == LayerKind::kSoftmax) {
        if (layer != network->GetOutLayer() || l->GetNumNeurons() == 0) return false;
        if (l->GetActFunction() != ActLinear) return false;
    } else if (!input && kind != LayerKind::kSimple && kind != LayerKind::kGain) {
        return false;
    }
    if (l->GetNumNeurons() == 0) {
        *fn = ActivationCode::kNone;
        *derivative = DerivativeRule::kNone;
        return true;
    }
    const ActFunction common = l->GetActFunction();
    if (common == nullptr) return false;
    const TActivationInfo* builtIn = FindBuiltInFunction(common);
    *fn = builtIn != nullptr ? builtIn->code : ActivationCode::kNone;
    *derivative = builtIn != nullptr ? builtIn->derivative : DerivativeRule::kNone;
    return input || *fn != ActivationCode::kNone;
}

// The trainable weights' positions in the weight vector, block by block in
// each block's own order (to-neuron outer, from-neuron inner). Weights of
// blocks the plan does not walk have positions too; they keep a gradient of
// 0.
void MapPositions(TBasicNetwork* network, std::vector<TBlockedEvaluator::Plan::Block>& blocks) {
    const int numLayers = network->GetNumLayers();
    std::vector<int> blockOf(static_cast<std::size_t>(numLayers) * numLayers, -1);
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        blockOf[static_cast<std::size_t>(blocks[i].to) * numLayers + blocks[i].from] =
            static_cast<int>(i);
    }
    network->ForEachWeight(0, [&](const TWeightPlace& place) {
        const int index =
            blockOf[static_cast<std::size_t>(place.toLayer) * numLayers + place.fromLayer];
        if (index < 0) return;
        auto& b = blocks[static_cast<std::size_t>(index)];
        b.position.push_back(place.position);
        b.cell.push_back(static_cast<std::size_t>(place.toNode) * b.numFrom + place.fromNode);
    });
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

using Plan = TBlockedEvaluator::Plan;

// Every layer's size, function and gains; false when a layer needs the
// per-row path.
bool CompileLayers(Plan& plan, TBasicNetwork* network) {
    const int numLayers = network->GetNumLayers();
    plan.layers.resize(static_cast<std::size_t>(numLayers));
    for (int l = 0; l < numLayers; ++l) {
        auto& layer = plan.layers[static_cast<std::size_t>(l)];
        if (!Plannable(network, l, &layer.fn, &layer.derivative)) return false;
        TBasicLayer* source = network->GetLayer(l);
        layer.n = source->GetNumNeurons();
        layer.copiesInput = l == plan.inLayer;
        layer.softmax = source->GetLayerKind() == LayerKind::kSoftmax;
        if (layer.n > 0 && IsGainFunction(source->GetActFunction())) {
            for (int i = 0; i < layer.n; ++i) {
                layer.gains.push_back(static_cast<TGainNeuron*>(source->GetNeuron(i))->GetGain());
            }
        }
    }
    return true;
}

// One block from the network's block (from -> to): its weights, and which of
// them exist and which are trainable.
Plan::Block CompileBlock(const Plan& plan, TBasicConnections* conns, int from, int to) {
    Plan::Block b;
    b.from = from;
    b.to = to;
    b.numFrom = plan.layers[static_cast<std::size_t>(from)].n;
    b.numTo = plan.layers[static_cast<std::size_t>(to)].n;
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
    auto all = [](const std::vector<char>& flags) {
        return std::all_of(flags.begin(), flags.end(), [](char e) { return e != 0; });
    };
    b.denseForward = all(exists);
    if (!b.denseForward) {
        b.rows = Select(b, true, existing);
        b.denseBack[0] = false;
        b.columns[0] = Select(b, false, existing);
    }
    if (!all(trainable)) {
        b.denseBack[1] = false;
        b.columns[1] = Select(b, false, carrying);
    }
    return b;
}

// The blocks the per-row path walks: connected, from a lower to a higher
// layer; those into the input layer take part in back-propagation only (its
// values are the inputs).
void CompileBlocks(Plan& plan, TBasicNetwork* network) {
    const int numLayers = static_cast<int>(plan.layers.size());
    for (int to = 0; to < numLayers; ++to) {
        for (int from = 0; from < to; ++from) {
            TBasicConnections* conns = network->GetConnections(from, to);
            if (!conns->IsConnected()) continue;
            plan.blocks.push_back(CompileBlock(plan, conns, from, to));
            auto& layer = plan.layers[static_cast<std::size_t>(to)];
            layer.incoming.push_back(static_cast<int>(plan.blocks.size()) - 1);
            layer.hasIncoming = true;
        }
    }
}

// Back-propagation's first sum into each layer's errors, in its order
// (to-layers descending, from-layers descending), writes them rather than
// adding to a zeroed array; layers that no block writes are zeroed. The
// output layer's errors start as output - target.
void MarkFirstErrorSums(Plan& plan) {
    const int numLayers = static_cast<int>(plan.layers.size());
    std::vector<bool> written(plan.layers.size(), false);
    for (int to = numLayers - 1; to >= 0; --to) {
        const auto& layer = plan.layers[static_cast<std::size_t>(to)];
        if (!layer.needsErrors) continue;
        for (auto it = layer.incoming.rbegin(); it != layer.incoming.rend(); ++it) {
            auto& b = plan.blocks[static_cast<std::size_t>(*it)];
            const auto from = static_cast<std::size_t>(b.from);
            if (!plan.layers[from].needsErrors || b.from == plan.outLayer || written[from])
                continue;
            b.firstBack = true;
            written[from] = true;
        }
    }
    for (int l = 0; l < numLayers; ++l) {
        auto& layer = plan.layers[static_cast<std::size_t>(l)];
        layer.zeroErrors =
            layer.needsErrors && l != plan.outLayer && !written[static_cast<std::size_t>(l)];
    }
}

// The layers whose errors reach a gradient: from the lowest up, a layer
// needs them when a block into it has trainable weights or comes from a
// layer that needs them (blocks run from lower to higher layers).
void MarkNeededErrors(Plan& plan) {
    for (auto& layer : plan.layers) {
        for (int index : layer.incoming) {
            const auto& b = plan.blocks[static_cast<std::size_t>(index)];
            if (!b.position.empty() || plan.layers[static_cast<std::size_t>(b.from)].needsErrors) {
                layer.needsErrors = true;
            }
        }
    }
}

// The gradient sums of every block with trainable weights, and the layers
// whose values they read row by row.
void PlanGradients(Plan& plan) {
    for (std::size_t i = 0; i < plan.blocks.size(); ++i) {
        auto& b = plan.blocks[i];
        if (b.position.empty()) continue;
        b.ldg = RoundUp(static_cast<std::size_t>(b.numFrom), kLanes);
        b.g.Assign(static_cast<std::size_t>(b.numTo) * b.ldg);
        plan.gradientBlocks.push_back(static_cast<int>(i));
        plan.gradientWeights += static_cast<std::size_t>(b.numTo) * b.numFrom;
        auto& from = plan.layers[static_cast<std::size_t>(b.from)];
        from.keepRows = true;
        from.panel = static_cast<std::size_t>(Plan::kChunkRows) * kPanel;
        from.byRowCells = RoundUp(static_cast<std::size_t>(from.n), kPanel) / kPanel * from.panel;
    }
}

// The work arrays of one chunk; the values of constant layers other than
// the input layer (fed by nothing: f(0) in every row) once and for all.
void AllocateChunk(Plan& plan) {
    for (std::size_t l = 0; l < plan.layers.size(); ++l) {
        auto& layer = plan.layers[l];
        layer.constant = layer.copiesInput || layer.incoming.empty();
        const std::size_t cells = static_cast<std::size_t>(layer.n) * Plan::kChunkRows;
        if (!layer.copiesInput) layer.values.Assign(cells);
        if (layer.softmax) layer.netInputs.Assign(cells);
        if (layer.needsErrors) layer.errors.Assign(cells);
        if (layer.keepRows) layer.byRow.Assign(layer.byRowCells);
        if (layer.constant && !layer.copiesInput) {
            plan.Activate(layer, layer.values.Data(), Plan::kChunkRows);
        }
    }
    plan.targetRow.assign(static_cast<std::size_t>(std::max(plan.numOutputs, 1)), 0.0);
    plan.outputRow.assign(plan.targetRow.size(), 0.0);
    plan.netInputRow.assign(plan.targetRow.size(), 0.0);
}

// The rows, in the order the cursor delivers them, with the feature
// selection applied.
void CopyRows(Plan& plan, Data* data) {
    const std::size_t inputs = static_cast<std::size_t>(plan.numInputs);
    plan.chunkSize = static_cast<std::size_t>(plan.numInputs + plan.numOutputs) * Plan::kChunkRows;
    plan.data.Assign(plan.chunkSize * static_cast<std::size_t>(plan.NumChunks()));
    std::vector<double> input(static_cast<std::size_t>(
        std::max({data->GetNumInputs(), data->GetNumSelectedInputs(), plan.numInputs, 1})));
    std::vector<double> target(static_cast<std::size_t>(std::max(plan.numOutputs, 1)));
    data->RewindCursor();
    for (int r = 0; r < plan.numRows; ++r) {
        data->GetNextRow(input.data(), target.data(), nullptr);
        const int chunk = r / Plan::kChunkRows;
        const std::size_t row = static_cast<std::size_t>(r % Plan::kChunkRows);
        double* in = plan.Inputs(chunk) + row / kLanes * inputs * kLanes + row % kLanes;
        for (std::size_t i = 0; i < inputs; ++i) in[i * kLanes] = input[i];
        double* out = plan.Targets(chunk) + row;
        for (int k = 0; k < plan.numOutputs; ++k) {
            out[static_cast<std::size_t>(k) * Plan::kChunkRows] =
                target[static_cast<std::size_t>(k)];
        }
    }
    data->RewindCursor();
}

// The constant layers' values row by row, once.
void KeepConstantRows(Plan& plan) {
    for (std::size_t l = 0; l < plan.layers.size(); ++l) {
        const auto& layer = plan.layers[l];
        // The input layer's rows change with the chunk: the pass keeps them.
        if (!layer.constant || !layer.keepRows || layer.copiesInput) continue;
        const int number = static_cast<int>(l);
        for (int lane = 0; lane < Plan::kChunkRows; lane += kLanes) {
            std::size_t ld = 0;
            const double* v = plan.Values(number, 0, lane, &ld);
            plan.kernels->transpose(layer.n, v, ld, plan.ByRow(number), layer.panel, lane);
        }
    }
}

}  // namespace

// For a chunk of kChunkRows rows: every neuron's values, the errors of a
// layer fed by a block (and of the output layer), the kept outputs of a
// layer that feeds one, the net inputs of a softmax layer; per possible weight of a block walked forward, the
// weights in both layouts and the gradient sums (and two flag bytes while
// the plan is made); the rows of the data set copied once, in chunks.
unsigned long long TBlockedEvaluator::EstimateBytes(TBasicNetwork* network, const Data* data) {
    using Bytes = unsigned long long;
    const Bytes chunk = kChunkRows * sizeof(double);  // one value per row of a chunk
    const Bytes perWeight = 3 * sizeof(double) + 2;
    const int n = network->GetNumLayers();
    auto neurons = [network](int layer) {
        return static_cast<Bytes>(network->GetLayer(layer)->GetNumNeurons());
    };
    Bytes total = 0;
    for (int layer = 0; layer < n; ++layer) {
        bool fed = layer == network->GetOutLayer();
        bool feeds = false;
        for (int other = 0; other < n; ++other) {
            if (other < layer && network->GetConnections(other, layer)->IsConnected()) {
                fed = true;
                total = BytesPlus(
                    total, BytesTimes(BytesTimes(neurons(other), neurons(layer)), perWeight));
            }
            if (other > layer && network->GetConnections(layer, other)->IsConnected()) feeds = true;
        }
        const bool softmax = network->GetLayer(layer)->GetLayerKind() == LayerKind::kSoftmax;
        const Bytes arrays = 1 + (fed ? 1 : 0) + (feeds ? 1 : 0) + (softmax ? 1 : 0);
        total = BytesPlus(total, BytesTimes(neurons(layer), arrays * chunk));
    }
    const Bytes rows = RoundUp(static_cast<Bytes>(data->GetNumRows()), kChunkRows);
    const Bytes values = static_cast<Bytes>(data->GetNumSelectedInputs()) +
                         static_cast<Bytes>(data->GetNumOutputs());
    return BytesPlus(total, BytesTimes(BytesTimes(rows, values), sizeof(double)));
}

std::unique_ptr<TBlockedEvaluator> TBlockedEvaluator::Create(TBasicNetwork* network, Data* data,
                                                             InstructionSet set) {
    KASSERT(network != nullptr && data != nullptr);
    auto plan = std::make_unique<Plan>();
    plan->kernels = &EvaluatorKernelsFor(set);
    plan->inLayer = network->GetInLayer();
    plan->outLayer = network->GetOutLayer();
    if (network->GetNumLayers() == 0 || plan->inLayer == plan->outLayer) return nullptr;
    if (!CompileLayers(*plan, network)) return nullptr;
    plan->numInputs = plan->layers[static_cast<std::size_t>(plan->inLayer)].n;
    plan->numOutputs = plan->layers[static_cast<std::size_t>(plan->outLayer)].n;
    if (data->GetNumSelectedInputs() != plan->numInputs ||
        data->GetNumOutputs() != plan->numOutputs) {
        return nullptr;
    }
    CompileBlocks(*plan, network);
    for (const auto& layer : plan->layers) {
        if (layer.hasIncoming && layer.derivative == DerivativeRule::kNone) return nullptr;
    }
    plan->numParams = network->GetNumWeights(0);
    MapPositions(network, plan->blocks);
    MarkNeededErrors(*plan);
    MarkFirstErrorSums(*plan);
    PlanGradients(*plan);
    plan->numRows = data->GetNumRows();
    AllocateChunk(*plan);
    CopyRows(*plan, data);
    KeepConstantRows(*plan);
    return std::unique_ptr<TBlockedEvaluator>(new TBlockedEvaluator(std::move(plan)));
}
