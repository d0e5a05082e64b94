#ifndef MLP_GROUPAGREEMENT_H
#define MLP_GROUPAGREEMENT_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "MLP/RunProblem.h"

class TProcessGroup;
struct TPrepared;
struct TRunSettings;

// The processes of a run agree whether it goes on: any process's problem
// stops all of them, and process 0 (the one that prints) learns the problem
// of the lowest-ranked process that has one; the others receive an empty
// problem (process 0 prints). Collective: called by every process at the
// same point. A group of one process returns its own problem.
std::optional<TRunProblem> Agree(TProcessGroup* group, std::optional<TRunProblem> problem);

// The processes of a group agree that they read the same inputs: the same
// settings from their parameter files, the same network, the same training
// rows (their count, columns and every value, in order), the same
// validation rows and the same row weights. Each process compares fingerprints of what it read with
// those of process 0; the problem names the lowest-ranked process that
// differs and the file concerned. Collective. A group of one process has
// nothing to compare.
std::optional<TRunProblem> CompareInputs(TProcessGroup* group, const TRunSettings& settings,
                                         const TPrepared& run);

// A problem as one text, to travel from one process to another, and back;
// it carries the rank of the process that found it.
std::string Flatten(const TRunProblem& problem, int rank = 0);
TRunProblem Unflatten(const std::string& text, int* rank = nullptr);

#endif
