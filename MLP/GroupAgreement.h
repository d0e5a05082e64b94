#ifndef MLP_GROUPAGREEMENT_H
#define MLP_GROUPAGREEMENT_H

#include <optional>
#include <string>

#include "MLP/RunProblem.h"

class TProcessGroup;

// The processes of a run agree whether it goes on: any process's problem
// stops all of them, and process 0 (the one that prints) learns the problem
// of the lowest-ranked process that has one; the others receive an empty
// problem (process 0 prints). Collective: called by every process at the
// same point. A group of one process returns its own problem.
std::optional<TRunProblem> Agree(TProcessGroup* group, std::optional<TRunProblem> problem);

// A problem as one text, to travel from one process to another, and back.
std::string Flatten(const TRunProblem& problem);
TRunProblem Unflatten(const std::string& text);

#endif
