#ifndef MLP_RUNPREPARATION_H
#define MLP_RUNPREPARATION_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "DataObject/Data.h"
#include "MLP/ParamFile.h"
#include "MLP/RunProblem.h"
#include "NeuralNets/Support/ProcessGroup.h"
#include "NeuralNets/TBasicNetwork.h"
#include "NeuralNets/Training/RowWeights.h"

// A fingerprint of what was read: a 64-bit hash of the bits of the values
// (and texts and numbers) given, in the order given, so that other values,
// or the same ones in another order, give another print.
class TFingerprint {
public:
    void Add(const double* values, std::size_t count);
    void Add(const std::string& text);
    void Add(long long number);
    std::uint64_t Value() const { return hash; }

private:
    void Mix(std::uint64_t word);
    std::uint64_t hash = 0x243f6a8885a308d3ULL;
};

// What a run reads and checks before training, for one process: the
// network, the process's rows, the validation set.
struct TPrepared {
    std::unique_ptr<TBasicNetwork> network;
    std::unique_ptr<Data> data;
    std::unique_ptr<Data> validation;  // every row, on every process; null: none
    TDistribution distribution;        // group null: one process holds every row
    // With several processes: every training row read (whole rows, inputs
    // and outputs, in file order), kept or not.
    TFingerprint trainingPrint;
    // What the user should know that does not stop the run.
    std::vector<TRunProblem> warnings;
    // The weights of the training rows (this process's share, the total
    // over all of them) and of the validation rows; null: none. The prints
    // hold every weight read, in order.
    std::unique_ptr<TRowWeights> rowWeights;
    std::unique_ptr<TRowWeights> validationWeights;
    TFingerprint rowWeightsPrint;
    TFingerprint validationWeightsPrint;
};

// Prepares a run, in this order: the destination and the progress file can
// be written (process 0, which writes them); the network; the training rows
// (all of them, or with several processes this process's share, every row
// still read and checked); the feature selection; the error function and the
// checks before training (CheckTrainingSetup); the targets as training sees
// them (scaled by the network's target scaling, if any): with cross-entropy
// they must lie in [0, 1], and the first one the output cannot reach is a
// warning; the targets scaled; the row weights (every process reads them all
// and keeps its share); the validation set, checked and scaled alike, and its
// row weights. Returns the first problem, naming the file it concerns;
// nothing is printed (warnings are kept for the caller).
std::optional<TRunProblem> Prepare(const TRunSettings& settings, TProcessGroup* group,
                                   TPrepared* run);

#endif
