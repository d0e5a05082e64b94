/*
 * Computes a network's outputs for every row of a data set. The constructor plans a blocked
 * evaluator over the rows once, and starts a thread team only when a plan exists. Run copies the
 * network's current weights into a buffer, and the evaluator hands each row's outputs to a sink
 * that writes them back to back into the caller's array. When no plan exists, Run instead walks
 * the rows through the data cursor and the network's Recall, on the calling thread.
 */
#include "Tools/Python/NetworkOutputs.h"

#include <algorithm>

#include "DataObject/Data.h"
#include "KQmessage/KAssert.h"
#include "NeuralNets/Evaluator/TBlockedEvaluator.h"
#include "NeuralNets/Support/TThreadTeam.h"
#include "NeuralNets/TBasicNetwork.h"
#include "NeuralNets/TErrorObj.h"

namespace {

// The error measure the blocked evaluator feeds: it keeps each row's
// outputs, the rows arriving in data order.
class TOutputsSink final : public TErrorObj {
public:
    // next starts at the caller's array and moves on by numOutputs per row, so the array must hold
    // rows times outputs doubles.
    TOutputsSink(int outputs, double* into) : TErrorObj(outputs), next(into) {}
    void Reset() override {}
    void AddPattern(const double*, const double* output) override {
        next = std::copy(output, output + numOutputs, next);
    }
    // Every error and sum is 0 and the penalty is dropped, so only the copied outputs come out of
    // a pass.
    double GetError() const override { return 0.0; }
    double GetSum() const override { return 0.0; }
    void SetSum(double, int) override {}
    using TErrorObj::AddPenalty;
    void AddPenalty(int, const double*, const TWeightPenalty&) override {}

private:
    double* next;
};

}  // namespace

TOutputsPass::TOutputsPass(TBasicNetwork* net, Data* rows, int threads) : network(net), data(rows) {
    KASSERT(network != nullptr && data != nullptr);
    KASSERT(data->GetNumDataRows() == data->GetNumRows());
    evaluator = TBlockedEvaluator::Create(network, data, BestInstructionSet());
    const int n = network->GetNumWeights(0);
    weights.assign(static_cast<std::size_t>(n) + 1, 0.0);
    // Without a plan there is no team: the Recall path below uses only the calling thread.
    if (evaluator != nullptr) team = StartThreadTeam(threads, data->GetNumRows(), n);
}

TOutputsPass::~TOutputsPass() = default;

void TOutputsPass::Run(double* outputs) {
    const int rows = data->GetNumRows();
    const int width = network->GetLayer(network->GetOutLayer())->GetNumNeurons();
    KASSERT(width == data->GetNumOutputs());
    if (evaluator != nullptr) {
        network->GetWeights(weights.data(), 0);
        TOutputsSink sink(width, outputs);
        evaluator->Run(weights.data(), &sink, kMeanSquaredError, false, nullptr, team.get());
        return;
    }
    std::vector<double> inputs(static_cast<std::size_t>(data->GetNumInputs()) + 1);
    // Rewinding first makes row 0 the first row read; rewinding again leaves the cursor at the
    // start for the data set's next reader.
    data->RewindCursor();
    for (int r = 0; r < rows; ++r) {
        data->GetNextRow(inputs.data(), nullptr, nullptr);
        // Row r's outputs start at r * width: with width 3, row 2 fills outputs[6] to outputs[8].
        network->Recall(inputs.data(), outputs + static_cast<std::size_t>(r) * width);
    }
    data->RewindCursor();
}
