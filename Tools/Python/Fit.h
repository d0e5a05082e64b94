#ifndef TOOLS_PYTHON_FIT_H
#define TOOLS_PYTHON_FIT_H

#include <atomic>
#include <stdexcept>
#include <string>
#include <vector>

#include "NeuralNets/Training/RowWeights.h"
#include "NeuralNets/Training/TrainingOptions.h"

class TArrayRows;
class TBasicNetwork;

// A fit the engine refuses before training (the checks before training, a
// start error that is not finite): one line, for Python's ValueError, or
// for MemoryError when memory is what is missing.
class TFitRefused : public std::runtime_error {
public:
    TFitRefused(const std::string& line, bool memory)
        : std::runtime_error(line), memoryMissing(memory) {}
    bool MemoryMissing() const { return memoryMissing; }

private:
    bool memoryMissing;
};

// What the estimators measure on the validation rows after every
// iteration besides the validation error: the share of rows whose largest
// output is the output of their class (one output: whether the output lies
// on the class's side of 0.5), or the coefficient of determination R^2,
// the mean over the outputs of 1 - (sum of squared errors) / (sum of
// squared deviations of the targets from their mean), 1 when a constant
// target is met exactly and 0 when not.
enum class TValidationScore { kNone, kAccuracy, kR2 };

// A training run of the Python estimators.
struct TFitRequest {
    TTrainingOptions options;
    int iterations = 0;  // the iteration limit, >= 1
    // Early stopping (TEarlyStopping, as KESTRAN's ValidationFile and
    // Patience): the validation rows (null: none) and the patience (>= 1).
    TArrayRows* validation = nullptr;
    int patience = 0;
    // How much each training (validation) row counts (null: every row
    // alike), as KESTRAN's RowWeightFile (ValidationWeightFile): the total
    // more than 0 and finite.
    const TRowWeights* rowWeights = nullptr;
    const TRowWeights* validationWeights = nullptr;
    TValidationScore score = TValidationScore::kNone;
    bool verbose = false;  // the progress lines on standard error
    // Set by an interrupt: training stops after the current iteration.
    const std::atomic<bool>* stop = nullptr;
};

// What the run did. Errors are as the progress lines show them
// (TFunctNetworkObject::ReportedValue), one per iteration.
struct TFitResult {
    int iterations = 0;  // the last iteration's number
    double error = 0.0;  // the final error
    std::vector<double> errors;
    std::vector<double> validationErrors;  // with early stopping
    std::vector<double> validationScores;  // with early stopping and a score
    int keptIteration = 0;                 // with early stopping: the network left
    double keptError = 0.0;                // and its error
    std::string stopReason;                // why training stopped, in words
    bool interrupted = false;              // request.stop ended the run
};

// Trains network on rows as KESTRAN trains it on a data set file with the
// same options (the same trainer, objective and minimiser: the same digits):
// the checks before training, the start error, TBFGSModule::Train with the
// early-stopping hook, and with early stopping the kept network loaded at
// the end. Throws TFitRefused for what the checks refuse, and what training
// throws.
TFitResult Fit(TBasicNetwork* network, TArrayRows* rows, const TFitRequest& request);

#endif
