#ifndef TOOLS_EVAL_EVALUATION_H
#define TOOLS_EVAL_EVALUATION_H

#include <iosfwd>
#include <string>
#include <vector>

#include "NeuralNets/Kernels/InstructionSet.h"

class Data;
class TBasicNetwork;

// How a network does on a data set: what kestran-eval reports.
struct Evaluation {
    int rows = 0;
    int outputs = 0;
    double rmsError = 0.0;  // KESTRAN's "MeanSquaredError" measure: sqrt(sum / outputs / rows)
    // Every target lies in [0, 1]: the cross-entropy summed over rows and
    // outputs, as KESTRAN's "CrossEntropy" measure computes it (the
    // categorical one for a softmax output layer).
    bool targetsInUnitRange = false;
    double crossEntropy = 0.0;
    // Every target row is one-hot (at least two outputs, one 1, the rest 0):
    // the predicted class of a row is its largest output (the first of
    // equal ones). confusion[t][p] counts the rows of true class t predicted
    // as p.
    bool oneHot = false;
    int correct = 0;
    std::vector<std::vector<int>> confusion;
    std::vector<std::string> classNames;  // one per output, or none
    bool inBlocks = false;                // the rows went through the blocked evaluator
    // The network names numeric targets (its [DataColumns]): the errors in
    // the targets' own units, the outputs brought back by the network's
    // target scaling where it has one. rmse over all rows and outputs, mae
    // likewise, r2 the mean over the outputs of 1 - (sum of squared
    // errors) / (sum of squared deviations of the targets from their mean);
    // for constant targets 1 when every output is exact, else 0.
    bool regression = false;
    double rmse = 0.0;
    double mae = 0.0;
    double r2 = 0.0;
};

// What the report says of each class, from a confusion matrix (rows the
// true classes, columns the predicted ones): precision = right / predicted,
// recall = right / support, F1 = 2 precision recall / (precision + recall),
// each 0 where its denominator is 0; the macro average (unweighted) and the
// average weighted by support over the classes that some row has or is
// predicted as; the balanced accuracy, the mean recall over the classes
// that some row has. The numbers of scikit-learn's classification_report
// and balanced_accuracy_score for the same rows.
struct ClassReport {
    struct Scores {
        double precision = 0.0;
        double recall = 0.0;
        double f1 = 0.0;
        int support = 0;
    };
    std::vector<Scores> classes;
    Scores macro;
    Scores weighted;
    double balancedAccuracy = 0.0;
};
ClassReport ReportClasses(const std::vector<std::vector<int>>& confusion);

// Whether network can be applied to data (after its feature selection):
// "" when it can, otherwise the one-line reason of CheckEvaluationSetup
// (the sizes, the values, the memory of evaluating).
std::string CheckNetworkFitsData(TBasicNetwork* network, Data* data);

// Runs every stored row of data through the network (data's cursor is
// rewound). When predictions is given, writes a CSV header line and one line
// per row to it: the outputs (RoundTripText: the fewest digits that read
// back as the same double; in the targets' units for a network with target
// scaling, named by the targets when the network names them) and, for
// one-hot data, the predicted class (its name when classNames holds one per
// output, else its number). The network must fit the data.
//
// A network with target scaling (TDataColumns) is measured as KESTRAN
// trains it: the RMS error and the cross-entropy against the targets
// scaled; the regression figures against the targets as they are.
//
// The rows go through the blocked evaluator (value only) with a team of
// threads threads (0: DefaultThreads for the rows and weights), the kernels
// of set; a network it cannot plan goes row by
// row through the network's Recall. Both give every output bit for bit, and
// the error measures receive the rows in data order, so the report and the
// predictions are the same whatever the path, the thread count or the set.
Evaluation Evaluate(TBasicNetwork* network, Data* data, const std::vector<std::string>& classNames,
                    std::ostream* predictions, int threads = 1,
                    InstructionSet set = BestInstructionSet());

// The report, one line per figure (RMSE, MAE and R2 for regression;
// accuracy and balanced accuracy for one-hot data), then for one-hot data
// the confusion matrix and the scores of each class. Class names are cut to
// kShownName bytes (Tools/Common/CsvCells.h), so that the columns stay
// narrow whatever the names.
std::string FormatEvaluation(const Evaluation& evaluation);

#endif
