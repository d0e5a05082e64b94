#ifndef NEURALNETS_TRAININGCHECKS_H
#define NEURALNETS_TRAININGCHECKS_H

#include <string>

#include "NeuralNets/Training/TrainingOptions.h"

class Data;
class TBasicNetwork;

// Whether name names an error function (kErrorFunctionNames, letter case
// free): "" when it does, otherwise one line; null and the empty text are
// "No error function given".
std::string CheckErrorFunction(const char* name);

// Checks, before training with options, that the network, the data set and
// the options fit together, so that no input can reach one of the training
// module's internal assertions or make it read past a row. Returns "" when
// training may start, otherwise one line (no line end) naming the first
// problem found. Checked in this order:
//   - the network: it has layers, its input and output layers exist, every
//     layer is stored;
//   - every layer: its neurons share one activation function (an empty
//     layer is fine); a layer that applies its function holds none that
//     cannot be evaluated ("error", "null"); a layer fed by a connected block
//     from a lower-numbered layer has a function with a derivative rule
//     ("linear", "linear-gain", "sigmoid", "sigmoid-gain", "tanh",
//     "tanh-gain", "relu"); a Softmax layer is the output layer, not the input
//     layer, has neurons and holds "linear"; with cross-entropy the output
//     layer is "sigmoid" or a Softmax layer;
//   - a Softmax output layer needs cross-entropy (its categorical form);
//   - the data set: it holds rows; its input and output counts (after the
//     feature selection) equal the sizes of the input and output layers;
//     every value a training pass reads is finite;
//   - memory: the minimiser's storage (for the dense method the inverse
//     Hessian of the n trainable weights, n x n values; for the
//     limited-memory method its memory pairs), the training copies of the
//     network and the evaluator fit in the memory available; the dense
//     method's refusal says what Minimizer : LBFGS would need when that fits.
// The network's caches of common functions may be filled in; nothing else
// changes (the data set's cursor is not moved).
//
// When subject is given, it receives what the problem is about, so that a
// caller can name the file it came from. totalRows, when not -1, says that
// data holds one process's share of a data set of that many rows (a share
// may be empty).
enum class TrainingCheckSubject { kNone, kErrorFunction, kNetwork, kDataSet, kNetworkAndDataSet };
std::string CheckTrainingSetup(TBasicNetwork* network, Data* data, const TTrainingOptions& options,
                               TrainingCheckSubject* subject = nullptr, long long totalRows = -1);

// The same for an error function given by its name, with every other option
// at its default: CheckErrorFunction first.
std::string CheckTrainingSetup(TBasicNetwork* network, Data* data, const char* errorFunction,
                               TrainingCheckSubject* subject = nullptr);

// Checks, before training, a data set whose error is measured beside the
// training (a validation set), for a network and a training set that
// CheckTrainingSetup accepted: it holds rows; its input and output counts
// (after its feature selection) equal the sizes of the input and output
// layers; every value a pass reads is finite; its evaluation fits in memory
// beside everything training takes. Returns "" or one line, with the
// wording of CheckTrainingSetup.
std::string CheckValidationSetup(TBasicNetwork* network, Data* training, Data* validation,
                                 const TTrainingOptions& options);

// Checks, before the network is applied to every row of the data set (its
// outputs and error measures, as kestran-eval computes them), what that
// needs: the network's layers as above, every function a layer applies
// evaluable (a layer may mix functions, and a function needs no derivative
// rule), the data set's rows, sizes and values as above, and memory for
// the evaluator's copy of the network and of the rows and its work arrays
// (TBlockedEvaluator::EstimateBytes). No minimiser and no training copies
// are counted: nothing is trained. Returns "" or one line, and sets
// subject, as CheckTrainingSetup does.
std::string CheckEvaluationSetup(TBasicNetwork* network, Data* data,
                                 TrainingCheckSubject* subject = nullptr);

#endif
