// Recall of a TMLPNetwork over a whole data set. Library only: no program of
// this project calls it.

#include <algorithm>
#include <cstddef>
#include <memory>
#include <vector>

#include "DataObject/Data.h"
#include "KQmessage/KAssert.h"
#include "KQmessage/TException.h"
#include "NeuralNets/TErrorObj.h"
#include "NeuralNets/TMLPNetwork.h"

namespace {

// Zero-filled buffers large enough for the counts given (at least one value,
// so that a pointer into them is never null).
std::vector<double> Buffer(std::initializer_list<int> counts) {
    // Example: counts {3, 5} give five zeros, and {0} gives one.
    return std::vector<double>(static_cast<std::size_t>(std::max(std::max(counts), 1)), 0.0);
}

}  // namespace

// Recalls every row into a new Data that holds each row's inputs and the network's outputs. The
// caller owns the returned pointer.
Data* TMLPNetwork::RecallData(Data* in) {
    KASSERT(in != nullptr);
    const int inputCount = GetLayer(GetInLayer())->GetNumNeurons();
    const int outputCount = GetLayer(GetOutLayer())->GetNumNeurons();
    const int rows = in->GetNumRows();
    auto out = std::make_unique<Data>(rows, inputCount, outputCount, false);
    // Sized for whichever is larger: the data's selected inputs or the network's input layer.
    std::vector<double> inputs = Buffer({inputCount, in->GetNumSelectedInputs()});
    std::vector<double> outputs = Buffer({outputCount});
    // Reading starts from the first row, wherever earlier calls left the cursor.
    in->RewindCursor();
    for (int row = 0; row < rows; ++row) {
        in->GetNextRow(inputs.data(), nullptr, nullptr);
        Recall(inputs.data(), outputs.data());
        out->AppendRow(inputs.data(), outputs.data(), nullptr);
    }
    // Ownership passes to the caller only after every row has been appended; if an exception is
    // thrown earlier, the unique_ptr frees the partial result.
    return out.release();
}

void TMLPNetwork::RecallOutputOnly(Data* in, Data** out) {
    if (in == nullptr) {
        throw TException("Null data pointer", "Null Pointer Parameter", "TVarn::RecallOutputOnly",
                         nullptr);
    }
    KASSERT(out != nullptr);
    const int inputCount = GetLayer(GetInLayer())->GetNumNeurons();
    const int outputCount = GetLayer(GetOutLayer())->GetNumNeurons();
    const int rows = in->GetNumDataRows();
    // The result has zero input columns, so only the outputs are stored, one row per data row.
    auto result = std::make_unique<Data>(rows, 0, outputCount, false);
    std::vector<double> inputs = Buffer({inputCount, in->GetNumSelectedInputs()});
    std::vector<double> outputs = Buffer({outputCount});
    in->RewindCursor();
    for (int row = 0; row < rows; ++row) {
        in->GetNextRow(inputs.data(), nullptr, nullptr);
        Recall(inputs.data(), outputs.data());
        result->AppendRow(nullptr, outputs.data(), nullptr);
    }
    *out = result.release();
}

// Feeds each row's expected and recalled outputs to err, then returns err's error after the last
// row.
double TMLPNetwork::CalcDataError(Data* in, TErrorObj* err) {
    KASSERT(in != nullptr);
    KASSERT(err != nullptr);
    const int inputCount = GetLayer(GetInLayer())->GetNumNeurons();
    const int outputCount = GetLayer(GetOutLayer())->GetNumNeurons();
    std::vector<double> inputs = Buffer({inputCount, in->GetNumSelectedInputs()});
    // The error measure reads as many values of both as it has outputs.
    std::vector<double> expected = Buffer({outputCount, in->GetNumOutputs()});
    std::vector<double> outputs = Buffer({outputCount, in->GetNumOutputs()});
    const int rows = in->GetNumRows();
    // A softmax output layer hands its net inputs on as well.
    const TSoftmaxLayer* softmax = SoftmaxOutputLayer(this);
    std::vector<double> netInputs = Buffer({outputCount, in->GetNumOutputs()});
    in->RewindCursor();
    for (int row = 0; row < rows; ++row) {
        in->GetNextRow(inputs.data(), expected.data(), nullptr);
        Recall(inputs.data(), outputs.data());
        // For a softmax output, outputCount net inputs are copied right after this row's Recall
        // into the padded buffer.
        if (softmax != nullptr) {
            std::copy(softmax->GetNetInputs(), softmax->GetNetInputs() + outputCount,
                      netInputs.begin());
            err->AddSoftmaxPattern(expected.data(), outputs.data(), netInputs.data());
        } else {
            err->AddPattern(expected.data(), outputs.data());
        }
    }
    return err->GetError();
}
