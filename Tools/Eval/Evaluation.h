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
};

// Whether network can be applied to data (after its feature selection):
// "" when it can, otherwise the one-line reason of CheckEvaluationSetup
// (the sizes, the values, the memory of evaluating).
std::string CheckNetworkFitsData(TBasicNetwork* network, Data* data);

// Runs every stored row of data through the network (data's cursor is
// rewound). When predictions is given, writes a CSV header line and one line
// per row to it: the outputs (RoundTripText: the fewest digits that read
// back as the same double) and, for one-hot data, the predicted class (its
// name when classNames holds one per output, else its number). The network
// must fit the data.
//
// The rows go through the blocked evaluator (value only) with a team of
// threads threads, the kernels of set; a network it cannot plan goes row by
// row through the network's Recall. Both give every output bit for bit, and
// the error measures receive the rows in data order, so the report and the
// predictions are the same whatever the path, the thread count or the set.
Evaluation Evaluate(TBasicNetwork* network, Data* data, const std::vector<std::string>& classNames,
                    std::ostream* predictions, int threads = 1,
                    InstructionSet set = BestInstructionSet());

// The report, one line per figure, then the confusion matrix for one-hot
// data.
std::string FormatEvaluation(const Evaluation& evaluation);

#endif
