#ifndef NEURALNETS_TRAINPARAMS_H
#define NEURALNETS_TRAINPARAMS_H

#include <memory>

class TErrorObj;
class TKQstructure;

// Reading the training parameters out of a parameter tree (head "Params").
// Keywords and names are compared without regard to letter case; numbers are
// read from a value's head with ParseReal, which throws TKQstructure::Error
// for a text that is no number.

// The error-function modes of the training module.
const int kMeanSquaredError = 0;
const int kCrossEntropy = 1;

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

// The arithmetic of the "COMPATIBILITY" entry: kSound when params is null or
// has no such entry. Another name is a programming error here: callers
// reject it before training.
TrainingArithmetic ReadTrainingArithmetic(const TKQstructure* params);

// How the objective is evaluated: row by row (the reference path), or in
// blocks of rows with the kernels of one instruction set. Every choice gives
// the same bits.
enum class EvaluatorChoice { kBest, kPerRow, kBaseline, kAVX2, kAVX512 };

// The choice an evaluator name selects: "PerRow", "Baseline", "AVX2",
// "AVX512" (letter case free); false for any other text.
bool EvaluatorChoiceOf(const char* name, EvaluatorChoice* choice);

// The choice of the "EVALUATOR" entry: kBest when params is null or has no
// such entry. Another name is a programming error here.
EvaluatorChoice ReadEvaluatorChoice(const TKQstructure* params);

// The largest thread count a run may ask for.
constexpr int kMaxThreads = 256;

// The number of threads of the "THREADS" entry (1 .. kMaxThreads), or
// fallback when params is null or has no such entry. Another value is a
// programming error here: callers reject it before training.
int ReadThreadCount(const TKQstructure* params, int fallback);

// The mode an error-function name selects: kMeanSquaredError for
// "MEANSQUAREDERROR", kCrossEntropy for "CROSSENTROPY", -1 for any other
// text (also the empty text and null).
int ErrorFunctionMode(const char* name);

// The mode of the "ERRORFUNCTION" entry: mean squared error when params is
// null or has no such entry. Another name is a programming error here:
// callers reject it before training (CheckTrainingSetup).
int ReadErrorFunction(const TKQstructure* params);

// The number under keyword, or fallback when params is null or has no such
// entry.
double ReadRealParam(const TKQstructure* params, const char* keyword, double fallback);

// A new error measure for mode: root mean squared error or cross-entropy,
// for numOutputs outputs per pattern.
std::unique_ptr<TErrorObj> NewErrorMeasure(int mode, int numOutputs);

// Whether the head of the value under keyword equals text.
bool ParamEquals(const TKQstructure* params, const char* keyword, const char* text);

#endif
