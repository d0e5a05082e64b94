#ifndef NEURALNETS_TRAINING_TFUNCTNETWORKOBJECT_H
#define NEURALNETS_TRAINING_TFUNCTNETWORKOBJECT_H

#include <memory>
#include <vector>

#include "NeuralNets/Minimiser/TFunctObject.h"
#include "NeuralNets/Support/ProcessGroup.h"
#include "NeuralNets/Support/TreeSum.h"
#include "NeuralNets/TErrorObj.h"
#include "NeuralNets/Training/BackPropagation.h"
#include "NeuralNets/Training/RowWeights.h"
#include "NeuralNets/Training/TrainingOptions.h"

class Data;
class TBasicNetwork;
class TBlockedEvaluator;
class TThreadTeam;

// The training error of a network over a whole data set, as a function of
// the network's trainable weights in weight-vector order: the objective the
// trainer hands to the minimiser. Nothing it points to is owned.
//
// With the mean squared error the value is half the mean squared error,
// f = 0.5 * ((S / K) / N) with S the summed squared differences plus the
// penalty, K outputs, N rows; its gradient is (G / K) / N per component, G
// the back-propagated gradient of S / 2 plus half the penalty's derivative.
// The user reads the root mean squared error sqrt(2 * f) (ReportedValue).
// With the cross-entropy the value is the cross-entropy sum (the categorical
// one for a softmax output layer) plus the penalty, the gradient its
// derivative.
//
// With row weights (TRowWeights) every row's error terms and output deltas
// count with the row's weight, and the mean squared error's value is
// f = 0.5 * ((S / K) / W), its gradient (G / K) / W, W the total weight;
// the penalty is added as it is without weights, unscaled. Under the
// legacy arithmetic (which takes no row weights)
// (TrainingArithmetic) the mean squared error's value is the root mean
// squared error itself, the gradient that of S / 2 (not of the value), and
// the penalty terms those of TTrainModule::AddPenaltyGradient.
//
// Evaluating loads x into the network and passes over every row once, so
// equal x give equal values; the network keeps the weights of the last
// evaluation. The pass runs in blocks of rows (TBlockedEvaluator, with the
// kernels the options' evaluator names, on the thread team) or, with the
// evaluator PerRow or for a network the blocked path does not take, row by
// row: the reference path, which back-propagates against gradientNet (a
// structure copy of the network whose weights receive the gradient sum
// before the scaling of the mean squared error), rewinds the data set's
// cursor and reads the rows each time. Both give the same bits, in the
// options' order of summation. A data set without stored rows throws the
// data set's TException.
class TFunctNetworkObject : public TFunctObject {
public:
    // team may be null (this thread alone). With a distribution (not null,
    // not owned) data holds the process's share of the rows; every
    // evaluation is then collective over the group (the options' order must
    // be the tree order) and gives every process the bits of a run of one
    // process over all the rows. rowWeights (null: none; not owned) weigh
    // the rows data holds, in data order; the legacy arithmetic takes none.
    TFunctNetworkObject(TBasicNetwork* network, TBasicNetwork* gradientNet, Data* data,
                        const TTrainingOptions& options, TThreadTeam* team,
                        const TDistribution* distribution = nullptr,
                        const TRowWeights* rowWeights = nullptr);
    ~TFunctNetworkObject() override;

    // The number of trainable weights of the network.
    int GetNumParams() override;
    double Evaluate(const double* x, double* gradient) override;
    // sqrt(2 * value) for the sound mean squared error, else the value.
    double ReportedValue(double value) override;

    // Whether evaluations run in blocks of rows (after the first one).
    bool IsBlocked() const { return blocked != nullptr; }
    // Whether a gradient evaluated so far had a component that is not
    // finite.
    bool GradientWasNotFinite() const { return nonFiniteGradient; }

private:
    // Evaluate's value and gradient.
    double ValueAt(const double* x, double* gradient);
    // One pass over the rows in data order: forward pass, error and output
    // errors per row, and the row's gradient when withGradient. The only
    // per-row path of an evaluation; it allocates nothing.
    void AccumulateRows(TErrorObj* err, bool withGradient);
    // The next count rows only, the first of them row firstRow of data.
    void AccumulateRows(TErrorObj* err, bool withGradient, int firstRow, int count);
    // The next rows rows, from row firstRow of data, in the tree order
    // (SummationOrder::kTree): err's sum and gradient (when not null) set
    // to their trees' totals.
    void AccumulateRowsInTree(TErrorObj* err, double* gradient, int firstRow, int rows);
    // The sums over the rows firstRow .. firstRow+rows-1 (a whole number of
    // blocks but for the data's last) in the tree order, by the blocked
    // evaluator or row by row (reading the next rows from the cursor).
    void SumRowsInTree(const double* x, TErrorObj* err, double* gradient, int firstRow, int rows);
    // Evaluate's sums when the rows are shared among processes.
    void SumDistributed(const double* x, TErrorObj* err, double* gradient);
    // The rows of the whole data set.
    long long TotalRows() const;
    // Whether the value is half the mean squared error.
    bool HalfMeanSquare() const;

    TBasicNetwork* network;
    TBasicNetwork* gradientNet;
    Data* data;
    TTrainingOptions options;
    TThreadTeam* team;
    int numParams;  // fixed: the network's structure does not change
    TBackPropagation backPropagation;
    std::vector<double> input;  // row buffers, reused by every evaluation
    std::vector<double> target;
    bool planned = false;  // the blocked evaluator was tried
    std::unique_ptr<TBlockedEvaluator> blocked;
    std::unique_ptr<TErrorObj> measure;   // reused: reset by every evaluation
    std::unique_ptr<TTreeSum> errorTree;  // the tree order's sums, made once
    std::unique_ptr<TTreeSum> gradientTree;
    std::vector<double> partial;  // a block's gradient, in weight-vector order
    const TDistribution* distribution;
    const TRowWeights* rowWeights;
    std::vector<TTreeNode> localNodes;               // the subtrees this process sums
    std::vector<std::vector<TTreeNode>> groupNodes;  // those of every process, by rank
    std::vector<double> nodeSums;                    // per local subtree: error, gradient
    std::vector<std::vector<double>> gathered;       // every process's nodeSums
    std::vector<double> combined;
    bool nonFiniteGradient = false;
};

#endif
