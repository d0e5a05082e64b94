#ifndef NEURALNETS_TRAINING_TRAININGOPTIONS_H
#define NEURALNETS_TRAINING_TRAININGOPTIONS_H

#include "NeuralNets/Kernels/InstructionSet.h"
#include "NeuralNets/Minimiser/MinimiserRules.h"
#include "NeuralNets/Support/TreeSum.h"
#include "NeuralNets/TErrorObj.h"

// The settings of a training run as the trainer takes them: every choice as
// its enum, every number as a number. The program fills them from its
// parameter file, a library user directly or from a keyword tree
// (ReadTrainingOptions, Library/ParameterTree.h); the names a user writes
// for the choices are in one table (Training/OptionNames.h).

// The arithmetic of training. The sound method is the default: with mean
// squared error the minimised value is half the mean squared error (so value
// and gradient agree), every existing weight carries error back to its
// from-neuron (only trainable ones receive a gradient), and H is updated
// only along steps of positive curvature. kLegacy keeps the original
// arithmetic bit for bit, for reproducing earlier results: the root mean
// squared error as value with the gradient of half the summed squared
// differences, frozen weights cutting the error path, and the update test
// that ignores the sign of the curvature.
enum class TrainingArithmetic { kSound, kLegacy };

// How the objective is evaluated: row by row (the reference path), or in
// blocks of rows with the kernels of one instruction set (kBest: the best
// this processor runs). Every choice gives the same bits.
enum class EvaluatorChoice { kBest, kPerRow, kBaseline, kAVX2, kAVX512 };

// The instruction set whose kernels a choice runs: the named one, or the
// best this processor runs for kBest and kPerRow.
InstructionSet InstructionSetOf(EvaluatorChoice choice);

// The minimiser that trains: the dense quasi-Newton method (the default, the
// arithmetic of earlier versions) or the limited-memory one.
enum class MinimizerChoice { kBFGS, kLBFGS };

struct TTrainingOptions {
    ErrorFunction errorFunction = ErrorFunction::kMeanSquaredError;
    TrainingArithmetic arithmetic = TrainingArithmetic::kSound;
    TWeightPenalty penalty;  // none unless given
    EvaluatorChoice evaluator = EvaluatorChoice::kBest;
    int threads = 0;  // 1 .. TThreadTeam::kMaxThreads; 0: one per processor
    MinimizerChoice minimizer = MinimizerChoice::kBFGS;
    int memory = kDefaultLBFGSMemory;                        // pairs of the limited-memory method
    SummationOrder summation = SummationOrder::kSequential;  // of the sums over rows
};

bool operator==(const TWeightPenalty& a, const TWeightPenalty& b);
bool operator==(const TTrainingOptions& a, const TTrainingOptions& b);

#endif
