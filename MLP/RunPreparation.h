#ifndef MLP_RUNPREPARATION_H
#define MLP_RUNPREPARATION_H

#include <memory>
#include <optional>

#include "DataObject/Data.h"
#include "MLP/ParamFile.h"
#include "MLP/RunProblem.h"
#include "NeuralNets/Support/ProcessGroup.h"
#include "NeuralNets/TBasicNetwork.h"

// What a run reads and checks before training, for one process: the
// network, the process's rows, the validation set.
struct TPrepared {
    std::unique_ptr<TBasicNetwork> network;
    std::unique_ptr<Data> data;
    std::unique_ptr<Data> validation;  // every row, on every process; null: none
    TDistribution distribution;        // group null: one process holds every row
};

// Prepares a run, in this order: the destination and the progress file can
// be written (process 0, which writes them); the network; the training rows
// (all of them, or with several processes this process's share, every row
// still read and checked); the feature selection; the error function and the
// checks before training (CheckTrainingSetup); the targets of cross-entropy,
// which must lie in [0, 1]; the validation set, checked alike. Returns the
// first problem, naming the file it concerns; nothing is printed.
std::optional<TRunProblem> Prepare(const TRunSettings& settings, TProcessGroup* group,
                                   TPrepared* run);

// The first target of data outside [0, 1] in the order training reads the
// rows, as the problem of the file with this role and path; none when the
// error function is not cross-entropy.
std::optional<TRunProblem> CheckCrossEntropyTargets(const TRunSettings& settings, const Data& data,
                                                    const char* role, const std::string& path);

#endif
