#ifndef NEURALNETS_LIBRARY_PARAMETERTREE_H
#define NEURALNETS_LIBRARY_PARAMETERTREE_H

#include "NeuralNets/TErrorObj.h"
#include "NeuralNets/Training/TrainingOptions.h"

class TKQstructure;

// The library's keyword-tree way into training. A parameter tree (head
// "Params") names the options with the names of Training/OptionNames.h,
// keywords and names letter case free; it is read once, here, into
// TTrainingOptions, which is all the trainer takes. The program never builds
// such a tree: it fills the options from its parameter file directly.
//
// The entries of ReadTrainingOptions (null: every default):
//   "ERRORFUNCTION"  an error function name; absent: mean squared error
//   "COMPATIBILITY"  "LEGACY"; absent: the sound arithmetic
//   "WEIGHTPENALTY"  a penalty tree (TErrorObj.h); absent: none
//   "EVALUATOR"      an evaluator name; absent: the best for this processor
//   "THREADS"        1 .. TThreadTeam::kMaxThreads; absent: one per processor
//   "MINIMIZER"      a minimiser name; absent: BFGS
//   "MEMORY"         the pairs of LBFGS, kMinLBFGSMemory .. kMaxLBFGSMemory;
//                    absent: kDefaultLBFGSMemory
//   "SUMMATION"      a summation name; absent: Sequential
// Another name or count is a programming error here: callers reject it
// before training. A penalty coefficient that is no number throws
// TKQstructure::Error.
TTrainingOptions ReadTrainingOptions(const TKQstructure* params);

// Readers of single entries, for the epoch loop of TTrainModule, which reads
// its tree at every epoch.

// The arithmetic of the "COMPATIBILITY" entry: kSound when params is null or
// has no such entry. Another name is a programming error here.
TrainingArithmetic ReadTrainingArithmetic(const TKQstructure* params);

// The function of the "ERRORFUNCTION" entry: mean squared error when params
// is null or has no such entry. Another name is a programming error here.
ErrorFunction ReadErrorFunction(const TKQstructure* params);

// The number under keyword, or fallback when params is null or has no such
// entry.
double ReadRealParam(const TKQstructure* params, const char* keyword, double fallback);

// Whether the head of the value under keyword equals text.
bool ParamEquals(const TKQstructure* params, const char* keyword, const char* text);

#endif
