/*
 * Checks a network, a data set and the training options before training or evaluation, and returns
 * the first problem as one line, or "" when there is none. The three public entry points run the
 * same checks from the anonymous namespace in a fixed order. Layer numbering comes first, because
 * the later checks call GetLayer on every index and on the input and output layers without a null
 * test. Per-layer function rules follow, then rows, sizes and finite values, and memory comes
 * last. The subject out parameter is written through a lambda only when a problem is found.
 */
#include "NeuralNets/Training/TrainingChecks.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "DataObject/Data.h"
#include "KQmessage/KeywordText.h"
#include "NeuralNets/Evaluator/TBlockedEvaluator.h"
#include "NeuralNets/Minimiser/MinimizeLBFGS.h"
#include "NeuralNets/NetworkMemory.h"
#include "NeuralNets/Support/MemoryBudget.h"
#include "NeuralNets/TBasicNetwork.h"
#include "NeuralNets/Training/OptionNames.h"
#include "NeuralNets/Training/TTrainModule.h"
#include "NeuralNets/Training/TrainingOptions.h"

namespace {

std::string Number(long value) { return std::to_string(value); }

// "1 neuron", "3 neurons".
std::string Count(long value, const char* noun) {
    // Any value other than 1 takes the plural: Count(0, "row") gives "0 rows".
    return Number(value) + " " + noun + (value == 1 ? "" : "s");
}

// A null text is quoted as the empty word, so no message ever dereferences null.
std::string Quoted(const char* text) { return QuotedWord(text != nullptr ? text : ""); }

std::string FunctionName(TBasicNetwork* network, ActFunction fn) {
    return Quoted(network->GetRegistry()->GetName(fn));
}

// Layers of kind "Input" copy the input or write zeros: they never apply
// their function.
bool AppliesFunction(const TBasicLayer* layer) {
    // The layer type is compared as a string; every other type, Softmax included, counts as
    // applying its function.
    return std::strcmp(layer->GetLayerType(), "Input") != 0;
}

std::string CheckLayerNumbers(TBasicNetwork* network) {
    const int n = network->GetNumLayers();
    // An empty network is reported first, so the range tests below have a range that is not empty.
    if (n <= 0) return "The network has no layers";
    const std::string count = " (the network has " + Count(n, "layer") + ")";
    if (network->GetInLayer() < 0 || network->GetInLayer() >= n) {
        return "The network's input layer " + Number(network->GetInLayer()) + " does not exist" +
               count;
    }
    if (network->GetOutLayer() < 0 || network->GetOutLayer() >= n) {
        return "The network's output layer " + Number(network->GetOutLayer()) + " does not exist" +
               count;
    }
    // Every index must hold a layer, because all later checks call methods on GetLayer(i)
    // directly.
    for (int i = 0; i < n; ++i) {
        if (network->GetLayer(i) == nullptr)
            return "Layer " + Number(i) + " of the network is missing";
    }
    return "";
}

// A softmax layer is the output layer, not the input layer, has neurons, and
// its neurons pass their net input on.
std::string CheckSoftmaxLayer(TBasicNetwork* network, int number) {
    TBasicLayer* layer = network->GetLayer(number);
    const std::string name = "Layer " + Number(number);
    // The input-layer test comes before the output-layer test, so a network whose input and output
    // layer are both layer 0 is reported as a Softmax input layer.
    if (number == network->GetInLayer()) return name + ", the input layer, is a Softmax layer";
    if (number != network->GetOutLayer()) {
        return name + " is a Softmax layer but not the output layer (layer " +
               Number(network->GetOutLayer()) + ")";
    }
    if (layer->GetNumNeurons() == 0) return name + " is a Softmax layer without neurons";
    // One neuron's share of the softmax is always 1: its error is 0 whatever
    // the weights, and training would report convergence at once.
    if (layer->GetNumNeurons() == 1) {
        return name +
               " is a Softmax layer of one neuron: a softmax layer needs at least two neurons";
    }
    // The loop returns at the first neuron that is not linear, naming its index.
    for (int i = 0; i < layer->GetNumNeurons(); ++i) {
        ActFunction fn = layer->GetNeuron(i)->GetActFunction();
        if (fn == ActLinear) continue;
        return name +
               " is a Softmax layer, whose neurons need the activation function "
               "\"linear\", but neuron " +
               Number(i) + " holds " + FunctionName(network, fn);
    }
    return "";
}

// Every function of a layer that applies them can be evaluated.
std::string CheckEvaluable(TBasicNetwork* network, int number) {
    TBasicLayer* layer = network->GetLayer(number);
    // Input layers are skipped entirely: their neurons may hold any function, even one that cannot
    // be evaluated.
    if (!AppliesFunction(layer)) return "";
    for (int i = 0; i < layer->GetNumNeurons(); ++i) {
        ActFunction fn = layer->GetNeuron(i)->GetActFunction();
        const TActivationInfo* builtIn = FindBuiltInFunction(fn);
        // Only built-in functions marked as not evaluable are rejected; a function
        // FindBuiltInFunction does not know passes.
        if (builtIn != nullptr && !builtIn->canEvaluate) {
            return "Layer " + Number(number) + " has no usable activation function: neuron " +
                   Number(i) + " holds " + FunctionName(network, fn);
        }
    }
    return "";
}

// One function per layer, every function evaluable, a derivative rule where
// back-propagation walks weights into the layer, a sigmoid or softmax output
// layer for cross-entropy.
std::string CheckLayer(TBasicNetwork* network, int number, bool crossEntropy) {
    TBasicLayer* layer = network->GetLayer(number);
    const std::string name = "Layer " + Number(number);
    const int neurons = layer->GetNumNeurons();
    const bool softmax = layer->GetLayerKind() == LayerKind::kSoftmax;
    // The softmax rules run before the other layer rules, so a misplaced Softmax layer is reported
    // ahead of any function problem.
    if (softmax) {
        std::string problem = CheckSoftmaxLayer(network, number);
        if (!problem.empty()) return problem;
    }
    const std::string evaluable = CheckEvaluable(network, number);
    if (!evaluable.empty()) return evaluable;
    const ActFunction fn = layer->GetActFunction();
    // A null layer-wide function sends the check to the neurons: neuron 0's function is compared
    // with each later neuron's, and the first mismatch is reported.
    if (fn == nullptr) {
        ActFunction first = layer->GetNeuron(0)->GetActFunction();
        for (int i = 1; i < neurons; ++i) {
            ActFunction other = layer->GetNeuron(i)->GetActFunction();
            if (other == first) continue;
            return name + " mixes activation functions (" + FunctionName(network, first) +
                   " in neuron 0, " + FunctionName(network, other) + " in neuron " + Number(i) +
                   "): training needs one function per layer";
        }
    }
    if (DerivativeRuleOf(fn) == DerivativeRule::kNone) {
        // Only blocks from lower-numbered layers count, walked from the nearest downwards: a layer
        // fed from layers 1 and 2 is reported as fed from layer 2.
        for (int from = number - 1; from >= 0; --from) {
            if (!network->GetConnections(from, number)->IsConnected()) continue;
            const std::string fed = " is fed by weights from layer " + Number(from);
            // An empty layer that a connected block feeds gets its own message instead of one
            // about its function.
            if (neurons == 0) return name + " has no neurons but" + fed;
            return name + fed + ", but its activation function " + FunctionName(network, fn) +
                   " has no derivative for training";
        }
    }
    // A Softmax output layer is exempt from the sigmoid rule, because its own check already
    // requires "linear" neurons.
    if (crossEntropy && number == network->GetOutLayer() && fn != ActSigmoid && !softmax) {
        return "Cross-entropy needs the activation function \"sigmoid\" (or a Softmax layer) in "
               "the output layer, but layer " +
               Number(number) + " uses " + FunctionName(network, fn);
    }
    return "";
}

// The softmax output layer is trained on the categorical cross-entropy only.
std::string CheckSoftmaxErrorFunction(TBasicNetwork* network, bool crossEntropy) {
    // Mean squared error on a Softmax output is reported with the subject kErrorFunction, not
    // kNetwork.
    if (crossEntropy || SoftmaxOutputLayer(network) == nullptr) return "";
    return "MeanSquaredError does not fit the Softmax output layer (layer " +
           Number(network->GetOutLayer()) + "): ErrorFunction must be CrossEntropy";
}

std::string CheckSizes(TBasicNetwork* network, const Data* data) {
    const int in = network->GetInLayer();
    const int out = network->GetOutLayer();
    const int inputNeurons = network->GetLayer(in)->GetNumNeurons();
    const int outputNeurons = network->GetLayer(out)->GetNumNeurons();
    // The input layer is compared with the selected inputs, but the output layer with all outputs;
    // the test below then requires the output selection to cover every output.
    if (inputNeurons != data->GetNumSelectedInputs()) {
        return "The network's input layer (layer " + Number(in) + ") has " +
               Count(inputNeurons, "neuron") + ", but a data row delivers " +
               Count(data->GetNumSelectedInputs(), "input");
    }
    if (outputNeurons != data->GetNumOutputs()) {
        return "The network's output layer (layer " + Number(out) + ") has " +
               Count(outputNeurons, "neuron") + ", but the data set has " +
               Count(data->GetNumOutputs(), "output");
    }
    if (data->GetNumSelectedOutputs() != data->GetNumOutputs()) {
        return "The data set's output selection delivers " + Number(data->GetNumSelectedOutputs()) +
               " of its " + Number(data->GetNumOutputs()) + " outputs; training needs all of them";
    }
    return "";
}

std::string NotFinite(int row, const char* kind, int column, double value) {
    char text[32];
    // Only values that are not finite arrive here, and %g writes them as short forms of inf or
    // nan, far below 32 characters.
    std::snprintf(text, sizeof text, "%g", value);
    return "Data row " + Number(row) + ", " + kind + " column " + Number(column) +
           " (both counted from 0) is not finite: " + text;
}

// Every value a training pass reads: the selected inputs (all inputs without
// a selection) and all outputs of every stored row, oldest row first.
std::string CheckValues(const Data* data) {
    int selected = 0;
    int* columns = nullptr;
    data->GetInputFeatures(&selected, &columns);
    // The array that GetInputFeatures hands back is owned by selection and freed with delete[]; a
    // null array means no selection, so every input is read.
    const std::unique_ptr<int[]> selection(columns);
    const int inputs = data->GetNumInputs() > 0 ? data->GetNumInputs() : 0;
    const int outputs = data->GetNumOutputs() > 0 ? data->GetNumOutputs() : 0;
    // Negative counts are clamped to 0, and each buffer holds one value more than its count, so it
    // is never empty.
    std::vector<double> inputRow(static_cast<size_t>(inputs) + 1);
    std::vector<double> outputRow(static_cast<size_t>(outputs) + 1);

    for (int k = 0; k < data->GetNumDataRows(); ++k) {
        // Rows are stored in a ring: with first row 8 and 10 rows, k = 3 reads slot 1. Messages
        // give k, counted from the oldest row, not the slot. The callers make sure GetNumRows is
        // positive before this modulo.
        const int slot = (data->GetFirstRow() + k) % data->GetNumRows();
        data->GetInputRow(slot, inputRow.data());
        data->GetOutputRow(slot, outputRow.data());
        const int readInputs = selection ? selected : inputs;
        for (int i = 0; i < readInputs; ++i) {
            // With a selection the message names the underlying input column, not the position
            // within the selection.
            const int column = selection ? selection[static_cast<size_t>(i)] : i;
            const double value = inputRow[static_cast<size_t>(column)];
            if (!std::isfinite(value)) return NotFinite(k, "input", column, value);
        }
        for (int column = 0; column < outputs; ++column) {
            const double value = outputRow[static_cast<size_t>(column)];
            if (!std::isfinite(value)) return NotFinite(k, "output", column, value);
        }
    }
    return "";
}

// What a minimiser keeps for n trainable weights: the dense method the n x n
// inverse Hessian and eight vectors of n values, the limited-memory method
// its pairs and a few vectors (LBFGSBytes).
unsigned long long MinimizerBytes(unsigned long long n, MinimizerChoice minimizer, int memory) {
    if (minimizer == MinimizerChoice::kLBFGS) return LBFGSBytes(n, memory);
    // For the dense method, n = 1000 gives (1,000,000 + 8 × 1000) × 8 = 8,064,000 bytes.
    return BytesTimes(BytesPlus(BytesTimes(n, n), 8 * n), sizeof(double));
}

// The minimiser's storage; the training module's two structure copies of
// the network; the objective's few vectors of n values and the evaluator's
// working set; extra bytes besides (the evaluation of a validation set).
std::string CheckMemory(TBasicNetwork* network, const Data* data, MinimizerChoice minimizer,
                        int memory, unsigned long long extra = 0) {
    // n counts only the trainable weights (mask 0), the ones the minimiser works on.
    const unsigned long long n = static_cast<unsigned long long>(network->GetNumWeights(0));
    // These are two network copies, 8n doubles for the objective's vectors, the evaluator's
    // estimate and the caller's extra bytes.
    const unsigned long long others =
        BytesPlus(BytesPlus(BytesPlus(BytesTimes(2, NetworkBytes(network)), 8 * n * sizeof(double)),
                            TBlockedEvaluator::EstimateBytes(network, data)),
                  extra);
    const unsigned long long minimizerBytes = MinimizerBytes(n, minimizer, memory);
    const unsigned long long need = BytesPlus(minimizerBytes, others);
    const unsigned long long available = AvailableMemory();
    if (need <= available) return "";
    const long weights = static_cast<long>(n);
    const std::string start = "Not enough memory to train: training needs " + FormatBytes(need) +
                              ", of which " + FormatBytes(minimizerBytes) + " for ";
    if (minimizer == MinimizerChoice::kLBFGS) {
        return start + "the " + Count(memory, "pair") + " of the limited-memory minimiser (" +
               Count(weights, "trainable weight") + "); " + FormatBytes(available) + " available";
    }
    std::string problem = start + "the inverse Hessian of " + Count(weights, "trainable weight") +
                          " (" + Number(weights) + " x " + Number(weights) + " values); ";
    // The way out, when there is one.
    const unsigned long long limited =
        BytesPlus(MinimizerBytes(n, MinimizerChoice::kLBFGS, kDefaultLBFGSMemory), others);
    if (limited <= available) {
        problem += "with Minimizer : LBFGS training would need " + FormatBytes(limited) + "; ";
    }
    return problem + FormatBytes(available) + " available";
}

// The evaluator's copies of the network's layers and blocks and of the
// rows, and its work arrays for a chunk of rows.
std::string CheckEvaluationMemory(TBasicNetwork* network, const Data* data) {
    // Only the evaluator is counted, with no minimiser and no training copies.
    const unsigned long long need = TBlockedEvaluator::EstimateBytes(network, data);
    const unsigned long long available = AvailableMemory();
    if (need <= available) return "";
    return "Not enough memory to evaluate: evaluating needs " + FormatBytes(need) +
           " for a copy of the network and of the data set's " + Count(data->GetNumRows(), "row") +
           " and the values of a chunk of rows; " + FormatBytes(available) + " available";
}

}  // namespace

std::string CheckEvaluationSetup(TBasicNetwork* network, Data* data,
                                 TrainingCheckSubject* subject) {
    TrainingCheckSubject ignored;
    // When the caller passes null, a local variable receives the subject, so the code below needs
    // no null tests.
    if (subject == nullptr) subject = &ignored;
    *subject = TrainingCheckSubject::kNone;
    // Because the subject is set only for a problem that is not empty, a last check that passes
    // leaves it at kNone.
    auto found = [subject](TrainingCheckSubject which, std::string problem) {
        if (!problem.empty()) *subject = which;
        return problem;
    };
    if (network == nullptr) return found(TrainingCheckSubject::kNetwork, "No network to evaluate");
    if (data == nullptr) return found(TrainingCheckSubject::kDataSet, "No data set to evaluate");

    std::string problem = CheckLayerNumbers(network);
    if (!problem.empty()) return found(TrainingCheckSubject::kNetwork, problem);
    // Evaluation applies the Softmax placement and evaluability rules, but not the single-function
    // and derivative rules of CheckLayer.
    for (int i = 0; i < network->GetNumLayers(); ++i) {
        if (network->GetLayer(i)->GetLayerKind() == LayerKind::kSoftmax) {
            problem = CheckSoftmaxLayer(network, i);
            if (!problem.empty()) return found(TrainingCheckSubject::kNetwork, problem);
        }
        problem = CheckEvaluable(network, i);
        if (!problem.empty()) return found(TrainingCheckSubject::kNetwork, problem);
    }

    // Both counts must be positive; a positive GetNumRows also keeps the modulo in CheckValues
    // defined.
    if (data->GetNumRows() <= 0 || data->GetNumDataRows() <= 0) {
        return found(TrainingCheckSubject::kDataSet, "The data set has no rows");
    }
    problem = CheckSizes(network, data);
    if (!problem.empty()) return found(TrainingCheckSubject::kNetworkAndDataSet, problem);
    problem = CheckValues(data);
    if (!problem.empty()) return found(TrainingCheckSubject::kDataSet, problem);
    return found(TrainingCheckSubject::kNetworkAndDataSet, CheckEvaluationMemory(network, data));
}

std::string CheckErrorFunction(const char* name) {
    const std::string names = "ErrorFunction must be " + NameList(kErrorFunctionNames);
    // A missing name gets its own message, apart from an unknown one; both list the accepted
    // names.
    if (name == nullptr || name[0] == '\0') return "No error function given: " + names;
    if (FindName(name, kErrorFunctionNames) == nullptr) {
        return "Unknown error function " + Quoted(name) + ": " + names;
    }
    return "";
}

std::string CheckTrainingSetup(TBasicNetwork* network, Data* data, const char* errorFunction,
                               TrainingCheckSubject* subject) {
    const std::string problem = CheckErrorFunction(errorFunction);
    if (!problem.empty()) {
        if (subject != nullptr) *subject = TrainingCheckSubject::kErrorFunction;
        return problem;
    }
    TTrainingOptions options;
    // The name has just been accepted, so the result of ChoiceOf is not tested; every other option
    // keeps its default.
    ChoiceOf(errorFunction, kErrorFunctionNames, &options.errorFunction);
    return CheckTrainingSetup(network, data, options, subject);
}

std::string CheckTrainingSetup(TBasicNetwork* network, Data* data, const TTrainingOptions& options,
                               TrainingCheckSubject* subject, long long totalRows) {
    TrainingCheckSubject ignored;
    if (subject == nullptr) subject = &ignored;
    *subject = TrainingCheckSubject::kNone;
    auto found = [subject](TrainingCheckSubject which, std::string problem) {
        if (!problem.empty()) *subject = which;
        return problem;
    };

    if (network == nullptr) return found(TrainingCheckSubject::kNetwork, "No network to train");
    if (data == nullptr) return found(TrainingCheckSubject::kDataSet, "No data set to train on");

    std::string problem = CheckLayerNumbers(network);
    if (!problem.empty()) return found(TrainingCheckSubject::kNetwork, problem);
    const bool crossEntropy = options.errorFunction == ErrorFunction::kCrossEntropy;
    for (int i = 0; i < network->GetNumLayers(); ++i) {
        problem = CheckLayer(network, i, crossEntropy);
        if (!problem.empty()) return found(TrainingCheckSubject::kNetwork, problem);
    }
    problem = CheckSoftmaxErrorFunction(network, crossEntropy);
    if (!problem.empty()) return found(TrainingCheckSubject::kErrorFunction, problem);

    // When totalRows is given, only the whole data set's count decides: a process whose local
    // share is empty still passes this test.
    const bool noRows =
        totalRows >= 0 ? totalRows == 0 : data->GetNumRows() <= 0 || data->GetNumDataRows() <= 0;
    if (noRows) return found(TrainingCheckSubject::kDataSet, "The data set has no rows");
    problem = CheckSizes(network, data);
    if (!problem.empty()) return found(TrainingCheckSubject::kNetworkAndDataSet, problem);
    problem = CheckValues(data);
    if (!problem.empty()) return found(TrainingCheckSubject::kDataSet, problem);
    // A memory shortfall is reported with the subject kNetwork.
    return found(TrainingCheckSubject::kNetwork,
                 CheckMemory(network, data, options.minimizer, options.memory));
}

std::string CheckValidationSetup(TBasicNetwork* network, Data* training, Data* validation,
                                 const TTrainingOptions& options) {
    // The validation check has no subject parameter; its messages reuse the wording of the
    // training checks.
    if (validation->GetNumRows() <= 0 || validation->GetNumDataRows() <= 0) {
        return "The data set has no rows";
    }
    std::string problem = CheckSizes(network, validation);
    if (!problem.empty()) return problem;
    problem = CheckValues(validation);
    if (!problem.empty()) return problem;
    // Its evaluation (a second objective with its own copy of the rows)
    // comes on top of what training takes.
    const unsigned long long extra =
        BytesPlus(TBlockedEvaluator::EstimateBytes(network, validation),
                  static_cast<unsigned long long>(network->GetNumWeights(0)) * sizeof(double));
    return CheckMemory(network, training, options.minimizer, options.memory, extra);
}
