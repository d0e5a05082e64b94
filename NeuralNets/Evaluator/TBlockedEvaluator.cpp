#include "NeuralNets/Evaluator/TBlockedEvaluator.h"

#include <algorithm>
#include <vector>

#include "KQmessage/KAssert.h"
#include "NeuralNets/ActivationMath.h"
#include "NeuralNets/Evaluator/EvaluationPlan.h"
#include "NeuralNets/Support/TThreadTeam.h"
#include "NeuralNets/TErrorObj.h"

using namespace EvaluationPlan;

TBlockedEvaluator::TBlockedEvaluator(std::unique_ptr<Plan> compiled) : plan(std::move(compiled)) {}

TBlockedEvaluator::~TBlockedEvaluator() = default;

void TBlockedEvaluator::SetRowWeights(const double* weights) {
    Plan& p = *plan;
    if (weights == nullptr) {
        p.rowWeights = Plan::AlignedDoubles();
        return;
    }
    p.rowWeights.Assign(static_cast<std::size_t>(p.NumChunks()) * Plan::kChunkRows);
    std::copy(weights, weights + p.numRows, p.rowWeights.Data());
}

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
// net inputs v ([n][kChunkRows]). A softmax layer couples the neurons of a
// row: it keeps the net inputs and forms each row's softmax across them, as
// the per-row path does.
void TBlockedEvaluator::Plan::Activate(Layer& layer, double* v, int lanes) {
    using namespace ActivationMath;
    if (layer.softmax) {
        // Each row as ActivationMath::Softmax forms it, the rows side by
        // side: m the largest net input (the first on ties), the
        // exponentials of a - m (each computed once, in vectors), their sum
        // in neuron order from +0.0, the quotients.
        double* a = layer.netInputs.Data() + (v - layer.values.Data());
        alignas(kAlign) double m[kChunkRows];
        alignas(kAlign) double s[kChunkRows];
        for (int k = 0; k < lanes; ++k) {
            m[k] = v[k];
            s[k] = 0.0;
        }
        for (int t = 0; t < layer.n; ++t) {
            const std::size_t row = static_cast<std::size_t>(t) * kChunkRows;
            for (int k = 0; k < lanes; ++k) {
                a[row + k] = v[row + k];
                if (v[row + k] > m[k]) m[k] = v[row + k];
            }
        }
        for (int t = 0; t < layer.n; ++t) {
            double* e = v + static_cast<std::size_t>(t) * kChunkRows;
            for (int k = 0; k < lanes; ++k) e[k] = e[k] - m[k];
            kernels->exp(lanes, e, e);
            for (int k = 0; k < lanes; ++k) s[k] += e[k];
        }
        for (int t = 0; t < layer.n; ++t) {
            double* y = v + static_cast<std::size_t>(t) * kChunkRows;
            for (int k = 0; k < lanes; ++k) y[k] = y[k] / s[k];
        }
        return;
    }
    for (int t = 0; t < layer.n; ++t) {
        double* x = v + static_cast<std::size_t>(t) * kChunkRows;
        const double gain = layer.gains.empty() ? 1.0 : layer.gains[static_cast<std::size_t>(t)];
        switch (layer.fn) {
            case ActivationCode::kBias:
                for (int k = 0; k < lanes; ++k) x[k] = 1.0;
                break;
            case ActivationCode::kLinear:
            case ActivationCode::kNone:
                break;
            case ActivationCode::kLinearGain:
                for (int k = 0; k < lanes; ++k) x[k] = LinearGain(gain, x[k]);
                break;
            case ActivationCode::kSaturatedLinear:
                for (int k = 0; k < lanes; ++k) x[k] = SaturatedLinear(x[k]);
                break;
            case ActivationCode::kSigmoid: {
                // The exponentials first (in vectors), then the divisions,
                // exactly as ActivationMath::Sigmoid; below the threshold
                // the exponential is not needed, and e^0 is formed instead.
                alignas(kAlign) double e[kChunkRows];
                for (int k = 0; k < lanes; ++k) e[k] = x[k] < kSigmoidLowest ? 0.0 : -x[k];
                kernels->exp(lanes, e, e);
                kernels->sigmoidTail(lanes, e, x, kSigmoidLowest, kSigmoidFloor);
                break;
            }
            case ActivationCode::kSigmoidGain: {
                alignas(kAlign) double e[kChunkRows];
                for (int k = 0; k < lanes; ++k) e[k] = -(gain * x[k]);
                kernels->exp(lanes, e, e);
                for (int k = 0; k < lanes; ++k) x[k] = 1.0 / (1.0 + e[k]);
                break;
            }
            case ActivationCode::kTanh:
                kernels->tanh(lanes, x, x);
                break;
            case ActivationCode::kTanhGain:
                for (int k = 0; k < lanes; ++k) x[k] = gain * x[k];
                kernels->tanh(lanes, x, x);
                break;
            case ActivationCode::kRelu:
                kernels->relu(lanes, x);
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
    const Layer& input = layers[static_cast<std::size_t>(inLayer)];
    if (withGradient && input.keepRows) {
        std::size_t ldInput = 0;
        const double* v = Values(inLayer, chunk, lane, &ldInput);
        kernels->transpose(input.n, v, ldInput, ByRow(inLayer), input.panel, lane);
    }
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
                                      static_cast<std::size_t>(b.numFrom), from, ldFrom, v, ld,
                                      i == 0);
            } else {
                kernels->forwardSparse(b.numTo, b.rows.View(), from, ldFrom, v, ld, i == 0);
            }
        }
        Activate(layer, v, kLanes);
        if (withGradient && layer.keepRows) {
            kernels->transpose(layer.n, v, ld, ByRow(static_cast<int>(l)), layer.panel, lane);
        }
    }
}

// Back-propagation of the lane block: the output errors output - target (for
// a softmax layer y * T - t, T the sum of the row's targets), then from the
// highest layer down each layer's errors become deltas and pass through the
// blocks into it, from-layers descending, to the errors of every lower layer
// that forms deltas itself.
void TBlockedEvaluator::Plan::Backward(int chunk, int lane, int errorFunction,
                                       bool frozenCutsErrors) {
    using namespace ActivationMath;
    const std::size_t ld = kChunkRows;
    const int legacy = frozenCutsErrors ? 1 : 0;
    for (std::size_t l = 0; l < layers.size(); ++l) {
        Layer& layer = layers[l];
        if (layer.errors.Size() == 0) continue;
        double* e = layer.errors.Data() + lane;
        if (static_cast<int>(l) == outLayer && layer.softmax) {
            const double* y = layer.values.Data() + lane;
            const double* target = Targets(chunk) + lane;
            for (int k = 0; k < kLanes; ++k) {
                const double targetSum = TargetSum(target + k, ld, layer.n);
                for (int t = 0; t < layer.n; ++t) {
                    const std::size_t cell = static_cast<std::size_t>(t) * ld + k;
                    e[cell] = SoftmaxDelta(y[cell], targetSum, target[cell]);
                }
            }
        } else if (static_cast<int>(l) == outLayer) {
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
        if (!layer.needsErrors) continue;
        double* e = layer.errors.Data() + lane;
        std::size_t ldy = 0;
        const double* y = Values(l, chunk, lane, &ldy);
        const bool outputCrossEntropy = errorFunction == kCrossEntropy && l == outLayer;
        // The cross-entropy's derivative cancels the sigmoid's, and a
        // softmax layer's errors are its deltas already.
        KASSERT(!outputCrossEntropy || layer.fn == ActivationCode::kSigmoid || layer.softmax);
        KASSERT(!layer.softmax || outputCrossEntropy);
        for (int t = 0; t < layer.n && !outputCrossEntropy; ++t) {
            double* et = e + static_cast<std::size_t>(t) * ld;
            const double* yt = y + static_cast<std::size_t>(t) * ldy;
            const double gain =
                layer.gains.empty() ? 1.0 : layer.gains[static_cast<std::size_t>(t)];
            switch (layer.derivative) {
                case DerivativeRule::kGain:
                    for (int k = 0; k < kLanes; ++k) et[k] = LinearGainDelta(et[k], gain);
                    break;
                case DerivativeRule::kSigmoid:
                    for (int k = 0; k < kLanes; ++k) et[k] = SigmoidDelta(et[k], yt[k]);
                    break;
                case DerivativeRule::kSigmoidGain:
                    for (int k = 0; k < kLanes; ++k) et[k] = SigmoidGainDelta(et[k], gain, yt[k]);
                    break;
                case DerivativeRule::kTanh:
                    for (int k = 0; k < kLanes; ++k) et[k] = TanhDelta(et[k], yt[k]);
                    break;
                case DerivativeRule::kTanhGain:
                    for (int k = 0; k < kLanes; ++k) et[k] = TanhGainDelta(et[k], gain, yt[k]);
                    break;
                case DerivativeRule::kRelu:
                    kernels->reluDelta(kLanes, et, yt);
                    break;
                default:  // identity: the errors are the deltas
                    break;
            }
        }
        // A row's output deltas, formed as for every row, count with its
        // weight in everything below them.
        const double* weights = l == outLayer ? RowWeights(chunk) : nullptr;
        if (weights != nullptr) {
            for (int t = 0; t < layer.n; ++t) {
                double* et = e + static_cast<std::size_t>(t) * ld;
                for (int k = 0; k < kLanes; ++k) et[k] = et[k] * weights[lane + k];
            }
        }
        for (auto it = layer.incoming.rbegin(); it != layer.incoming.rend(); ++it) {
            const Block& b = blocks[static_cast<std::size_t>(*it)];
            Layer& from = layers[static_cast<std::size_t>(b.from)];
            if (!from.needsErrors) continue;  // its errors would reach no gradient
            double* errors = from.errors.Data() + lane;
            if (b.denseBack[legacy]) {
                kernels->backDense(b.numFrom, b.numTo, b.wt.data(),
                                   static_cast<std::size_t>(b.numTo), e, ld, errors, ld,
                                   b.firstBack);
            } else {
                kernels->backSparse(b.numFrom, b.columns[legacy].View(), e, ld, errors, ld,
                                    b.firstBack);
            }
        }
    }
}

// The gradient sums of a chunk's rows: member's share of the rows of the
// gradient blocks, split by weights.
// Calls body(block, t0, t1) for the rows t0 .. t1-1 of each gradient block
// that are member's share: the rows whose first weight lies in member's
// share of all the gradient blocks' weights.
template <class Body>
void TBlockedEvaluator::Plan::ForGradientShare(int member, int members, Body body) {
    std::size_t begin = 0, end = 0;
    ShareOf(gradientWeights, member, members, &begin, &end);
    std::size_t offset = 0;  // weights of the rows before this one
    for (int index : gradientBlocks) {
        Block& b = blocks[static_cast<std::size_t>(index)];
        const std::size_t rowWeights = static_cast<std::size_t>(b.numFrom);
        int t0 = 0;
        while (t0 < b.numTo && offset + static_cast<std::size_t>(t0) * rowWeights < begin) ++t0;
        int t1 = t0;
        while (t1 < b.numTo && offset + static_cast<std::size_t>(t1) * rowWeights < end) ++t1;
        offset += static_cast<std::size_t>(b.numTo) * rowWeights;
        if (t1 == t0 || rowWeights == 0) continue;
        body(b, t0, t1);
    }
}

void TBlockedEvaluator::Plan::AddGradients(int rows, int member, int members, long long block,
                                           bool first) {
    ForGradientShare(member, members, [&](Block& b, int t0, int t1) {
        const Layer& from = layers[static_cast<std::size_t>(b.from)];
        const Layer& to = layers[static_cast<std::size_t>(b.to)];
        double* sums = block >= 0 ? b.tree->Partial(block) : b.g.Data();
        kernels->gradient(t1 - t0, b.numFrom, rows,
                          to.errors.Data() + static_cast<std::size_t>(t0) * kChunkRows, kChunkRows,
                          ByRow(b.from), from.panel, sums + static_cast<std::size_t>(t0) * b.ldg,
                          b.ldg, first);
    });
}

void TBlockedEvaluator::Plan::ZeroGradients(int member, int members) {
    ForGradientShare(member, members, [&](Block& b, int t0, int t1) {
        std::fill(b.g.Data() + static_cast<std::size_t>(t0) * b.ldg,
                  b.g.Data() + static_cast<std::size_t>(t1) * b.ldg, 0.0);
    });
}

void TBlockedEvaluator::Plan::FoldGradients(long long block, int member, int members) {
    ForGradientShare(member, members, [&](Block& b, int t0, int t1) {
        b.tree->Fold(block, static_cast<std::size_t>(t0) * b.ldg,
                     static_cast<std::size_t>(t1) * b.ldg);
    });
}

void TBlockedEvaluator::Plan::TotalGradients(long long blocks, int member, int members) {
    ForGradientShare(member, members, [&](Block& b, int t0, int t1) {
        b.tree->Total(blocks, b.g.Data(), static_cast<std::size_t>(t0) * b.ldg,
                      static_cast<std::size_t>(t1) * b.ldg);
    });
}

void TBlockedEvaluator::Plan::AddErrors(int chunk, int rows, TErrorObj* err) {
    if (layers[static_cast<std::size_t>(outLayer)].softmax) {
        AddSoftmaxErrors(chunk, rows, err);
        return;
    }
    const double* y = layers[static_cast<std::size_t>(outLayer)].values.Data();
    const double* target = Targets(chunk);
    const double* weights = RowWeights(chunk);
    for (int r = 0; r < rows; ++r) {
        for (int k = 0; k < numOutputs; ++k) {
            const std::size_t cell = static_cast<std::size_t>(k) * kChunkRows + r;
            outputRow[static_cast<std::size_t>(k)] = y[cell];
            targetRow[static_cast<std::size_t>(k)] = target[cell];
        }
        if (weights != nullptr) {
            err->AddWeightedPattern(targetRow.data(), outputRow.data(), weights[r]);
        } else {
            err->AddPattern(targetRow.data(), outputRow.data());
        }
    }
}

// AddErrors of a softmax output layer: each row's targets, outputs and net
// inputs, in data order.
void TBlockedEvaluator::Plan::AddSoftmaxErrors(int chunk, int rows, TErrorObj* err) {
    const Layer& out = layers[static_cast<std::size_t>(outLayer)];
    const double* y = out.values.Data();
    const double* a = out.netInputs.Data();
    const double* target = Targets(chunk);
    const double* weights = RowWeights(chunk);
    for (int r = 0; r < rows; ++r) {
        for (int k = 0; k < numOutputs; ++k) {
            const std::size_t cell = static_cast<std::size_t>(k) * kChunkRows + r;
            outputRow[static_cast<std::size_t>(k)] = y[cell];
            targetRow[static_cast<std::size_t>(k)] = target[cell];
            netInputRow[static_cast<std::size_t>(k)] = a[cell];
        }
        if (weights != nullptr) {
            err->AddWeightedSoftmaxPattern(targetRow.data(), outputRow.data(), netInputRow.data(),
                                           weights[r]);
        } else {
            err->AddSoftmaxPattern(targetRow.data(), outputRow.data(), netInputRow.data());
        }
    }
}

void TBlockedEvaluator::Plan::AllocateTrees() {
    for (int index : gradientBlocks) {
        Block& b = blocks[static_cast<std::size_t>(index)];
        if (b.tree == nullptr) {
            b.tree =
                std::make_unique<TTreeSum>(static_cast<std::size_t>(b.numTo) * b.ldg, NumBlocks());
        }
    }
}

void TBlockedEvaluator::Run(const double* x, TErrorObj* err, int errorFunction,
                            bool frozenCutsErrors, double* gradient, TThreadTeam* team,
                            SummationOrder order, int firstRow, int rowCount) {
    Plan& p = *plan;
    if (rowCount < 0) rowCount = p.numRows - firstRow;
    KASSERT(firstRow >= 0 && firstRow % kSummationBlockRows == 0 &&
            firstRow + rowCount <= p.numRows);
    const int endRow = firstRow + rowCount;
    const int firstChunk = firstRow / kChunkRows;
    const int endChunk = (endRow + kChunkRows - 1) / kChunkRows;
    const long long blocks = (rowCount + kSummationBlockRows - 1) / kSummationBlockRows;
    p.LoadWeights(x);
    const bool withGradient = gradient != nullptr;
    const bool tree = order == SummationOrder::kTree;
    constexpr int kChunksPerBlock = kSummationBlockRows / kChunkRows;
    static_assert(kSummationBlockRows % kChunkRows == 0, "a block of the tree is whole chunks");
    if (tree && p.errorTree == nullptr) p.errorTree = std::make_unique<TTreeSum>(1, p.NumBlocks());
    if (withGradient && tree) p.AllocateTrees();
    // One task for the whole pass; per chunk, every member first does its
    // share of the rows' own work, then (after a barrier) its share of the
    // sums over rows, which must see every row of the chunk. In the tree
    // order each block of rows starts its sums from zero and folds them into
    // the tree when it ends; every member folds the weights it sums.
    double errorPartial = 0.0;
    auto pass = [&](int member) {
        const int members = team != nullptr ? team->Size() : 1;
        // With no rows no sum is ever written.
        if (withGradient && firstChunk == endChunk) p.ZeroGradients(member, members);
        for (int chunk = firstChunk; chunk < endChunk; ++chunk) {
            const int rows = std::min(kChunkRows, endRow - chunk * kChunkRows);
            const int laneBlocks = (rows + kLanes - 1) / kLanes;
            const int inRange = chunk - firstChunk;
            const long long block = inRange / kChunksPerBlock;
            const bool blockEnds =
                inRange % kChunksPerBlock == kChunksPerBlock - 1 || chunk == endChunk - 1;
            std::size_t begin = 0, end = 0;
            ShareOf(static_cast<std::size_t>(laneBlocks), member, members, &begin, &end);
            for (std::size_t lanes = begin; lanes < end; ++lanes) {
                const int lane = static_cast<int>(lanes) * kLanes;
                p.Forward(chunk, lane, withGradient);
                if (withGradient) p.Backward(chunk, lane, errorFunction, frozenCutsErrors);
            }
            if (team != nullptr) team->Barrier();
            if (member == 0) {
                if (tree && inRange % kChunksPerBlock == 0) err->SetSum(0.0, 0);
                p.AddErrors(chunk, rows, err);
                if (tree && blockEnds) {
                    errorPartial = err->GetSum();
                    p.errorTree->Fold(block, &errorPartial, 0, 1);
                }
            }
            if (withGradient) {
                // The first chunk of a sum writes it rather than adding to it.
                const bool first = tree ? inRange % kChunksPerBlock == 0 : chunk == firstChunk;
                p.AddGradients(rows, member, members, tree ? block : -1, first);
                if (tree && blockEnds) p.FoldGradients(block, member, members);
            }
            // The next chunk overwrites the values these sums read.
            if (team != nullptr) team->Barrier();
        }
        if (withGradient && tree) p.TotalGradients(blocks, member, members);
    };
    if (team != nullptr) {
        team->Run(pass);
    } else {
        pass(0);
    }
    if (tree) {
        double total = 0.0;
        p.errorTree->Total(blocks, &total, 0, 1);
        err->SetSum(total, rowCount);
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
