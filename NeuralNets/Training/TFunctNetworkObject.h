#ifndef NEURALNETS_TFUNCTNETWORKOBJECT_H
#define NEURALNETS_TFUNCTNETWORKOBJECT_H

#include <memory>
#include <vector>

#include "NeuralNets/Evaluator/TBlockedEvaluator.h"
#include "NeuralNets/Kernels/EvaluatorKernels.h"
#include "NeuralNets/Minimiser/TFunctObject.h"
#include "NeuralNets/TErrorObj.h"

class Data;
class TBFGSModule;
class TKQstructure;

// The training error of a network over a whole data set, as a function of
// the network's trainable weights in weight-vector order: the objective the
// BFGS trainer hands to the minimiser. Nothing it points to is owned; params
// may be null (mean squared error, no penalty, the sound arithmetic).
//
// With "ERRORFUNCTION" "MEANSQUAREDERROR" (or none) the value is half the
// mean squared error, f = 0.5 * ((S / K) / N) with S the summed squared
// differences plus the penalty, K outputs, N rows; its gradient is (G / K) / N
// per component, G the back-propagated gradient of S / 2 plus half the
// penalty's derivative. The user reads the root mean squared error
// sqrt(2 * f) (ReportedValue). With "CROSSENTROPY" the value is the
// cross-entropy sum plus the penalty, the gradient its derivative. See
// TrainingArithmetic for "COMPATIBILITY" "LEGACY", under which the mean
// squared error's value is the root mean squared error itself, the gradient
// that of S / 2 (not of the value), and the penalty terms those of
// TTrainModule::AddPenaltyGradient.
//
// Evaluating loads x into the network and passes over every row once, so
// equal x give equal values; the network keeps the weights of the last
// evaluation, gradientNet's weights the gradient (before the scaling of the
// mean squared error). The pass runs in blocks of rows (TBlockedEvaluator,
// "EVALUATOR" naming the instruction set, default the best this processor
// runs, on the module's thread team) or, with "EVALUATOR" "PERROW" or for a
// network the blocked path does not take, row by row: the reference path,
// which rewinds the data set's cursor and reads the rows each time. Both give
// the same bits. A data set without stored rows throws the data set's
// TException; a malformed penalty coefficient throws TKQstructure::Error.
class TFunctNetworkObject : public TFunctObject {
public:
    TFunctNetworkObject(TBFGSModule* module, Data* data, TKQstructure* params);
    ~TFunctNetworkObject() override;

    // The number of trainable weights of the network.
    int GetNumParams() override;
    double Evaluate(const double* x, double* gradient) override;
    // sqrt(2 * value) for the sound mean squared error, else the value.
    double ReportedValue(double value) override;

    // The instruction set of the kernels the objective uses (for the
    // per-row path: the best this processor runs).
    InstructionSet GetInstructionSet() const { return instructionSet; }
    // Whether evaluations run in blocks of rows (after the first one).
    bool IsBlocked() const { return blocked != nullptr; }

private:
    // One pass over the rows in data order: forward pass, error and output
    // errors per row, and the row's gradient when withGradient. The only
    // per-row path of an evaluation; it allocates nothing.
    void AccumulateRows(TErrorObj* err, int crossEntropy, bool withGradient);

    TBFGSModule* module;
    Data* data;
    TKQstructure* params;
    int numParams;              // fixed: the network's structure does not change
    std::vector<double> input;  // row buffers, reused by every evaluation
    std::vector<double> target;
    InstructionSet instructionSet;
    bool usePerRow;
    bool planned = false;  // the blocked evaluator was tried
    std::unique_ptr<TBlockedEvaluator> blocked;
    std::vector<double> gradientSum;     // the blocked path's gradient, weight-vector order
    std::unique_ptr<TErrorObj> measure;  // reused: reset by every evaluation
    int measureMode = -1;
};

#endif
