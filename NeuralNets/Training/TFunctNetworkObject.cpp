#include "NeuralNets/Training/TFunctNetworkObject.h"

#include <algorithm>
#include <cmath>

#include "DataObject/Data.h"
#include "KQmessage/KAssert.h"
#include "NeuralNets/Evaluator/TBlockedEvaluator.h"
#include "NeuralNets/TBasicNetwork.h"
#include "NeuralNets/Training/TTrainIterateObjects.h"

namespace {

// Adds factor times the derivative of the penalty's value to each component
// of the gradient, in weight-vector order: one term per trainable weight
// from penalty.firstPenalized on, as the module's penalty visitors add them
// to gradientNet (which know no first weight). The legacy
// arithmetic adds the terms of TTrainModule::AddPenaltyGradient with
// numerator, denominator and scale 1 (for "LWF" not the derivative of the
// value).
void AddPenaltyTerms(const TWeightPenalty& penalty, TrainingArithmetic arithmetic, double factor,
                     int n, const double* x, double* gradient) {
    KASSERT(penalty.firstPenalized >= 0);
    const bool legacy = arithmetic == TrainingArithmetic::kLegacy;
    if (penalty.kind == TWeightPenalty::Kind::kQuadratic) {
        const double elim = legacy ? penalty.epsilon1 : penalty.epsilon1 * factor;
        const double decay = legacy ? penalty.epsilon2 : penalty.epsilon2 * factor;
        for (int i = penalty.firstPenalized; i < n; ++i) {
            gradient[i] += QuadPenaltyTerm(x[i], elim, decay, penalty.beta);
        }
    } else if (penalty.kind == TWeightPenalty::Kind::kLWF) {
        // d/dw of LEARNINGRATE * FORGETTINGRATE * |w| is that product times sign(w).
        const double rate = legacy ? penalty.forgettingRate
                                   : (penalty.learningRate * penalty.forgettingRate) * factor;
        const double overScale = legacy ? penalty.forgettingRate : 1.0;
        for (int i = penalty.firstPenalized; i < n; ++i) {
            gradient[i] += LWFPenaltyTerm(x[i], rate, overScale);
        }
    }
}

// The network's trainable weights, counted once: its structure does not
// change while the objective exists.
int CountWeights(TBasicNetwork* network, const Data* data) {
    KASSERT(network != nullptr && data != nullptr);
    return network->GetNumWeights(0);
}

}  // namespace

TFunctNetworkObject::TFunctNetworkObject(TBasicNetwork* trained, TBasicNetwork* gradients,
                                         Data* rows, const TTrainingOptions& settings,
                                         TThreadTeam* threads, const TDistribution* shared,
                                         const TRowWeights* weights)
    : network(trained),
      gradientNet(gradients),
      data(rows),
      options(settings),
      team(threads),
      numParams(CountWeights(trained, rows)),
      backPropagation(trained, gradients, settings.arithmetic),
      measure(NewErrorMeasure(ModeOf(settings.errorFunction), rows->GetNumOutputs(),
                              SoftmaxOutputLayer(trained) != nullptr)),
      distribution(shared),
      rowWeights(weights) {
    // An unsupported instruction set is rejected before training.
    KASSERT(IsSupported(InstructionSetOf(options.evaluator)));
    // A weight for every row held; the original arithmetic has none.
    KASSERT(rowWeights == nullptr ||
            (static_cast<long long>(rowWeights->values.size()) == data->GetNumRows() &&
             options.arithmetic == TrainingArithmetic::kSound));
    if (distribution == nullptr) return;
    // Shared rows are summed in the tree order, which does not depend on the
    // share; the process holds exactly its share.
    KASSERT(options.summation == SummationOrder::kTree && distribution->group != nullptr);
    const TRowShare& share = distribution->share;
    KASSERT(data->GetNumRows() == share.Rows());
    localNodes = NodesInside(share.totalBlocks, share.firstBlock, share.blocks);
    const int processes = distribution->group->Size();
    for (int rank = 0; rank < processes; ++rank) {
        const TRowShare other = ShareOfRows(share.totalRows, rank, processes);
        groupNodes.push_back(NodesInside(other.totalBlocks, other.firstBlock, other.blocks));
    }
}

TFunctNetworkObject::~TFunctNetworkObject() = default;

int TFunctNetworkObject::GetNumParams() { return numParams; }

bool TFunctNetworkObject::HalfMeanSquare() const {
    return options.errorFunction == ErrorFunction::kMeanSquaredError &&
           options.arithmetic == TrainingArithmetic::kSound;
}

double TFunctNetworkObject::Evaluate(const double* x, double* gradient) {
    const double value = ValueAt(x, gradient);
    if (gradient != nullptr && !nonFiniteGradient) {
        for (int i = 0; i < numParams; ++i) {
            if (!std::isfinite(gradient[i])) {
                nonFiniteGradient = true;
                break;
            }
        }
    }
    return value;
}

double TFunctNetworkObject::ValueAt(const double* x, double* gradient) {
    const bool usePenalty = options.penalty.kind != TWeightPenalty::Kind::kNone;
    network->SetWeights(x, 0);
    TErrorObj* err = measure.get();
    err->Reset();

    if (!planned) {
        planned = true;
        if (options.evaluator != EvaluatorChoice::kPerRow) {
            blocked = TBlockedEvaluator::Create(network, data, InstructionSetOf(options.evaluator));
            if (blocked != nullptr && rowWeights != nullptr) {
                blocked->SetRowWeights(rowWeights->values.data());
            }
        }
    }
    data->RewindCursor();
    if (distribution != nullptr) {
        SumDistributed(x, err, gradient);
    } else if (options.summation == SummationOrder::kTree) {
        SumRowsInTree(x, err, gradient, 0, data->GetNumRows());
    } else if (blocked != nullptr) {
        blocked->Run(x, err, ModeOf(options.errorFunction),
                     options.arithmetic == TrainingArithmetic::kLegacy, gradient, team);
    } else {
        // The gradient sum starts from zero, whether or not it is asked for.
        KASSERT(gradientNet != nullptr);  // the per-row path needs one
        gradientNet->Randomize(0.0, 0.0);
        if (input.empty()) SizeRowBuffers(network, data, &input, &target);
        AccumulateRows(err, gradient != nullptr);
        if (gradient != nullptr) gradientNet->GetWeights(gradient, 0);
    }

    // The back-propagated sum is the derivative of S / 2: add that of P / 2
    // to it, or of P for the cross-entropy.
    if (gradient != nullptr && usePenalty) {
        AddPenaltyTerms(options.penalty, options.arithmetic, HalfMeanSquare() ? 0.5 : 1.0,
                        numParams, x, gradient);
    }
    if (usePenalty) err->AddPenalty(numParams, x, options.penalty);
    if (!HalfMeanSquare()) return err->GetError();

    // f = 0.5 * ((S / K) / N); its gradient is (G / K) / N per component.
    // With row weights the total weight W stands for N.
    const int outputs = data->GetNumOutputs();
    if (rowWeights != nullptr) {
        const double k = static_cast<double>(outputs);
        const double w = rowWeights->total;
        if (outputs == 0 || !(w > 0.0)) return 0.0;  // nothing to average, as without weights
        if (gradient != nullptr) {
            for (int i = 0; i < numParams; ++i) gradient[i] = (gradient[i] / k) / w;
        }
        return 0.5 * ((err->GetSum() / k) / w);
    }
    const double meanSquare = static_cast<const TErrorRMSObj*>(err)->GetMeanSquare();
    const long long rows = TotalRows();
    if (gradient != nullptr && outputs > 0 && rows > 0) {
        const double k = static_cast<double>(outputs);
        const double n = static_cast<double>(rows);
        for (int i = 0; i < numParams; ++i) gradient[i] = (gradient[i] / k) / n;
    }
    return 0.5 * meanSquare;
}

double TFunctNetworkObject::ReportedValue(double value) {
    return HalfMeanSquare() ? std::sqrt(2.0 * value) : value;
}

void TFunctNetworkObject::AccumulateRows(TErrorObj* err, bool withGradient, int firstRow,
                                         int count) {
    const int mode = ModeOf(options.errorFunction);
    for (int row = firstRow; row < firstRow + count; ++row) {
        data->GetNextRow(input.data(), target.data(), nullptr);
        backPropagation.ClearErrors();
        if (rowWeights == nullptr) {
            backPropagation.CalcOutputErrors(input.data(), target.data(), err);
            if (withGradient) backPropagation.BackPropagate(mode);
        } else {
            const double weight = rowWeights->values[static_cast<std::size_t>(row)];
            backPropagation.CalcOutputErrors(input.data(), target.data(), err, weight);
            if (withGradient) backPropagation.BackPropagate(mode, weight);
        }
    }
}

void TFunctNetworkObject::AccumulateRows(TErrorObj* err, bool withGradient) {
    AccumulateRows(err, withGradient, 0, data->GetNumRows());
}

long long TFunctNetworkObject::TotalRows() const {
    return distribution != nullptr ? distribution->share.totalRows : data->GetNumRows();
}

void TFunctNetworkObject::SumRowsInTree(const double* x, TErrorObj* err, double* gradient,
                                        int firstRow, int rows) {
    if (blocked != nullptr) {
        blocked->Run(x, err, ModeOf(options.errorFunction),
                     options.arithmetic == TrainingArithmetic::kLegacy, gradient, team,
                     SummationOrder::kTree, firstRow, rows);
        return;
    }
    KASSERT(gradientNet != nullptr);  // the per-row path needs one
    if (input.empty()) SizeRowBuffers(network, data, &input, &target);
    AccumulateRowsInTree(err, gradient, firstRow, rows);
}

// Every process sums the largest subtrees of the tree order that lie inside
// its rows; all of them are gathered by every process, which combines them
// in the tree's own order: every process then holds the same bits, those
// of one process summing every row. The minimiser runs on every process
// alike, so no point needs to be sent.
void TFunctNetworkObject::SumDistributed(const double* x, TErrorObj* err, double* gradient) {
    const TRowShare& share = distribution->share;
    const std::size_t width = gradient != nullptr ? static_cast<std::size_t>(numParams) + 1 : 1;
    nodeSums.assign(localNodes.size() * width, 0.0);
    for (std::size_t k = 0; k < localNodes.size(); ++k) {
        const long long first = (localNodes[k].lo - share.firstBlock) * kSummationBlockRows;
        const long long end =
            std::min(localNodes[k].hi * kSummationBlockRows, share.totalRows) - share.FirstRow();
        double* sums = nodeSums.data() + k * width;
        err->Reset();
        SumRowsInTree(x, err, gradient != nullptr ? sums + 1 : nullptr, static_cast<int>(first),
                      static_cast<int>(end - first));
        sums[0] = err->GetSum();
    }
    distribution->group->AllGather(nodeSums, &gathered);
    std::vector<TTreeNode> nodes;
    std::vector<const double*> values;
    for (std::size_t rank = 0; rank < groupNodes.size(); ++rank) {
        KASSERT(gathered[rank].size() == groupNodes[rank].size() * width);
        for (std::size_t k = 0; k < groupNodes[rank].size(); ++k) {
            nodes.push_back(groupNodes[rank][k]);
            values.push_back(gathered[rank].data() + k * width);
        }
    }
    combined.assign(width, 0.0);
    CombineNodes(share.totalBlocks, nodes, values, width, combined.data());
    err->SetSum(combined[0], static_cast<int>(share.totalRows));
    if (gradient != nullptr) std::copy(combined.begin() + 1, combined.end(), gradient);
}

// Each block of rows sums from zero, in gradientNet and in err, and its
// partials are folded into the trees in block order.
void TFunctNetworkObject::AccumulateRowsInTree(TErrorObj* err, double* gradient, int firstRow,
                                               int rows) {
    const long long blocks = (rows + kSummationBlockRows - 1) / kSummationBlockRows;
    const std::size_t n = static_cast<std::size_t>(numParams);
    if (errorTree == nullptr) {
        const long long most = (data->GetNumRows() + kSummationBlockRows - 1) / kSummationBlockRows;
        errorTree = std::make_unique<TTreeSum>(1, most);
        gradientTree = std::make_unique<TTreeSum>(n, most);
        partial.assign(std::max<std::size_t>(n, 1), 0.0);
    }
    for (long long block = 0; block < blocks; ++block) {
        const long long first = block * kSummationBlockRows;
        const int count = static_cast<int>(std::min<long long>(kSummationBlockRows, rows - first));
        err->SetSum(0.0, 0);
        gradientNet->Randomize(0.0, 0.0);
        AccumulateRows(err, gradient != nullptr, firstRow + static_cast<int>(first), count);
        const double errorPartial = err->GetSum();
        errorTree->Fold(block, &errorPartial, 0, 1);
        if (gradient != nullptr) {
            gradientNet->GetWeights(partial.data(), 0);
            gradientTree->Fold(block, partial.data(), 0, n);
        }
    }
    double total = 0.0;
    errorTree->Total(blocks, &total, 0, 1);
    err->SetSum(total, rows);
    if (gradient != nullptr) gradientTree->Total(blocks, gradient, 0, n);
}
