#ifndef TOOLS_PYTHON_NETWORKOUTPUTS_H
#define TOOLS_PYTHON_NETWORKOUTPUTS_H

#include <memory>
#include <vector>

class Data;
class TBasicNetwork;
class TBlockedEvaluator;
class TThreadTeam;

// The outputs of a network for every stored row of a data set, in data
// order, as kestran-eval computes them: through the blocked evaluator (value
// only) on a team of threads, or row by row through the network's Recall
// when the evaluator cannot plan the network. Both give every output bit for
// bit, whatever the thread count.
//
// The evaluator is planned once, with its copy of the rows: a pass made
// again after the weights changed (after every iteration, say) reads the
// network's current weights and nothing else anew.
//
// Requires: the network and the data set outlive the pass and keep their
// structure and rows; the data set's outputs match the output layer.
class TOutputsPass {
public:
    // threads as TTrainingOptions::threads (0: as the work pays for).
    TOutputsPass(TBasicNetwork* network, Data* data, int threads);
    ~TOutputsPass();
    TOutputsPass(const TOutputsPass&) = delete;
    TOutputsPass& operator=(const TOutputsPass&) = delete;

    // outputs[r * K + k] := output k of row r, for every row r of the data
    // set (K the output layer's size), at the network's current weights.
    void Run(double* outputs);

private:
    TBasicNetwork* network;
    Data* data;
    std::unique_ptr<TBlockedEvaluator> evaluator;
    std::unique_ptr<TThreadTeam> team;
    std::vector<double> weights;
};

#endif
