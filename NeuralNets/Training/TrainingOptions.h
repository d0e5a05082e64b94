#ifndef NEURALNETS_TRAINING_TRAININGOPTIONS_H
#define NEURALNETS_TRAINING_TRAININGOPTIONS_H

#include "NeuralNets/Kernels/InstructionSet.h"
#include "NeuralNets/Minimiser/MinimizeLBFGS.h"
#include "NeuralNets/Support/TreeSum.h"
#include "NeuralNets/TErrorObj.h"

class TKQstructure;

// The settings of a training run, read once from a parameter tree (head
// "Params") when training starts; only this struct travels inward. Keywords
// and names are compared without regard to letter case.

// The arithmetic of training. The sound method is the default: with mean
// squared error the minimised value is half the mean squared error (so value
// and gradient agree), every existing weight carries error back to its
// from-neuron (only trainable ones receive a gradient), and H is updated
// only along steps of positive curvature. "COMPATIBILITY" "LEGACY" keeps the
// original arithmetic bit for bit, for reproducing earlier results: the root
// mean squared error as value with the gradient of half the summed squared
// differences, frozen weights cutting the error path, and the update test
// that ignores the sign of the curvature.
enum class TrainingArithmetic { kSound, kLegacy };

// The arithmetic a compatibility name selects: "LEGACY" (any letter case);
// false for any other text (also the empty text and null).
bool CompatibilityMode(const char* name, TrainingArithmetic* arithmetic);

// How the objective is evaluated: row by row (the reference path), or in
// blocks of rows with the kernels of one instruction set (kBest: the best
// this processor runs). Every choice gives the same bits.
enum class EvaluatorChoice { kBest, kPerRow, kBaseline, kAVX2, kAVX512 };

// The evaluator names of parameter files and trees, with the instruction set
// each one names (kPerRow: none; its minimiser kernels are the best ones).
struct TEvaluatorName {
    const char* name;
    EvaluatorChoice choice;
    InstructionSet set;
};
extern const TEvaluatorName kEvaluatorNames[];
extern const int kNumEvaluatorNames;

// The choice an evaluator name selects: "PerRow", "Baseline", "AVX2",
// "AVX512" (letter case free); false for any other text.
bool EvaluatorChoiceOf(const char* name, EvaluatorChoice* choice);

// The instruction set whose kernels a choice runs: the named one, or the
// best this processor runs for kBest and kPerRow.
InstructionSet InstructionSetOf(EvaluatorChoice choice);

// The minimiser that trains: the dense quasi-Newton method (the default, the
// arithmetic of earlier versions) or the limited-memory one.
enum class MinimizerChoice { kBFGS, kLBFGS };

// The choice a minimiser name selects: "BFGS" or "LBFGS" (letter case
// free); false for any other text.
bool MinimizerChoiceOf(const char* name, MinimizerChoice* choice);

// The order a summation name selects: "Sequential" or "Tree" (letter case
// free); false for any other text.
bool SummationOrderOf(const char* name, SummationOrder* order);

// The largest thread count a run may ask for.
constexpr int kMaxThreads = 256;

struct TTrainingOptions {
    int errorFunction = kMeanSquaredError;  // kMeanSquaredError or kCrossEntropy
    TrainingArithmetic arithmetic = TrainingArithmetic::kSound;
    TWeightPenalty penalty;  // none unless the tree gives one
    EvaluatorChoice evaluator = EvaluatorChoice::kBest;
    int threads = 0;  // 1 .. kMaxThreads; 0: one per processor
    MinimizerChoice minimizer = MinimizerChoice::kBFGS;
    int memory = kDefaultLBFGSMemory;  // pairs of the limited-memory method (1 .. 1000)
    SummationOrder summation = SummationOrder::kSequential;  // of the sums over rows
};

bool operator==(const TWeightPenalty& a, const TWeightPenalty& b);
bool operator==(const TTrainingOptions& a, const TTrainingOptions& b);

// The options of a parameter tree (null: every default):
//   "ERRORFUNCTION"  "MEANSQUAREDERROR" (default) or "CROSSENTROPY"
//   "COMPATIBILITY"  "LEGACY"; absent: the sound arithmetic
//   "WEIGHTPENALTY"  a penalty tree (TErrorObj.h); absent: none
//   "EVALUATOR"      an evaluator name; absent: the best for this processor
//   "THREADS"        1 .. kMaxThreads; absent: one per processor
//   "MINIMIZER"      "BFGS" (default) or "LBFGS"
//   "MEMORY"         the pairs of "LBFGS", 1 .. 1000; absent: 10
//   "SUMMATION"      "SEQUENTIAL" (default) or "TREE"
// Another name or count is a programming error here: callers reject it
// before training. A penalty coefficient that is no number throws
// TKQstructure::Error.
TTrainingOptions ReadTrainingOptions(const TKQstructure* params);

// Readers of single entries, for the epoch loop of TTrainModule, which reads
// its tree at every epoch.

// The arithmetic of the "COMPATIBILITY" entry: kSound when params is null or
// has no such entry. Another name is a programming error here.
TrainingArithmetic ReadTrainingArithmetic(const TKQstructure* params);

// The mode of the "ERRORFUNCTION" entry: mean squared error when params is
// null or has no such entry. Another name is a programming error here.
int ReadErrorFunction(const TKQstructure* params);

// The number under keyword, or fallback when params is null or has no such
// entry.
double ReadRealParam(const TKQstructure* params, const char* keyword, double fallback);

// Whether the head of the value under keyword equals text.
bool ParamEquals(const TKQstructure* params, const char* keyword, const char* text);

#endif
