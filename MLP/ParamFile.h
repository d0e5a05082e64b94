#ifndef MLP_PARAMFILE_H
#define MLP_PARAMFILE_H

#include <iosfwd>
#include <string>
#include <vector>

#include "MLP/RunProblem.h"
#include "NeuralNets/Kernels/InstructionSet.h"

// The settings of one training run, as the parameter file gives them.
struct TRunSettings {
    std::string parameterFile;                    // the file the settings came from
    std::string weightFile;                       // WeightFile
    std::string destinationFile = "trained.wgt";  // DestinationFile
    std::string trainingFile;                     // TrainingFile
    std::string errorFunction;                    // ErrorFunction, passed on unchanged
    int epochs = 0;                               // Epochs; 0 means not given
    int featureCount = 0;                         // #Features
    std::vector<int> features;                    // Features: featureCount columns
    std::string compatibility;                    // Compatibility: empty, or "Legacy" in any case
    int threads = 0;                              // Threads, 1 .. kMaxThreads; 0 means not given
    std::string evaluator;                        // Evaluator: empty, or a set this processor runs
    double weightDecay = 0.0;                     // WeightDecay: finite, not negative; 0 means none
    std::string minimizer;                        // Minimizer: empty, BFGS or LBFGS in any case
    int memory = 0;                               // Memory: pairs of LBFGS; 0 means not given
    int checkpoint = 0;                           // Checkpoint: every K iterations; 0 means none
    std::string summation;       // Summation: empty, Sequential or Tree in any case
    std::string validationFile;  // ValidationFile: empty means none
    int patience = 20;           // Patience: at least 1
    std::string progressFile;    // ProgressFile: empty means none
    // Where statements that later checks name stand (0: not given).
    int errorFunctionLine = 0;
    int featureCountLine = 0;  // #Features
    int featuresLine = 0;      // Features
};

// The longest word of a parameter file (keywords and values alike).
constexpr size_t kMaxParameterWord = 255;

// A skipped word this many edits or fewer from a keyword is worth a warning.
constexpr int kNearMissEdits = 2;

// Reads a parameter file: whitespace-separated words; a keyword (any letter
// case), one separator character (the next non-blank one, whatever it is),
// then the value. Words that are not keywords are skipped; a repeated keyword
// overwrites the earlier value. Integers are read by ScanParameterInteger
// (KQmessage/NumberText.h): a sign and the octal (leading 0) and hexadecimal
// (leading 0x) forms; an integer is one whole word ("25abc", "09" and "1e3"
// are refused), and a decimal one may carry a fraction of zeros ("4.0"). The
// optional settings are checked as they are read: Compatibility (Legacy),
// WeightDecay (a finite real, not negative, read by ScanFileReal), Threads
// (1 .. kMaxThreads), Evaluator (CheckEvaluator on this processor),
// Minimizer (BFGS or LBFGS), Memory (kMinLBFGSMemory .. kMaxLBFGSMemory),
// Checkpoint and Patience (at least 1), Summation (Sequential or Tree);
// ValidationFile and ProgressFile are file names like the others.
//
// Returns true when the file was read; otherwise false with *problem
// naming the parameter file (settings->parameterFile), the line of the word
// that is wrong, and a message saying which keyword and which word are
// wrong. The three required entries are not checked here
// (CheckRequiredSettings does that).
//
// warnings (when given) receives, in the order of the file, the remarks
// that do not stop the run: every skipped word that differs from a keyword
// by 1 to kNearMissEdits edits (letter case aside, EditDistance), and every
// keyword whose separator is a letter, a digit or one of . / - + _ (a value
// glued to its keyword loses its first character to the separator: "Epochs
// 150" is 50 iterations).
bool ReadParameterFile(std::istream& in, TRunSettings* settings, TRunProblem* problem,
                       std::vector<TRunProblem>* warnings = nullptr);

// A problem of the statement on this line of the parameter file (0: the
// file as a whole).
TRunProblem ParameterProblem(const TRunSettings& settings, int line, std::string message);

// Why the evaluator name cannot be used on a processor that runs the
// instruction sets supported() accepts, as one line, or "" when it can.
// Names: "PerRow" (always available), "Baseline", "AVX2", "AVX512", letter
// case free.
std::string CheckEvaluator(const std::string& name, bool (*supported)(InstructionSet));

// The first missing required entry as its message ("No weight file
// specified", "No training file specified", "Number of epochs not
// specified"), or null when all are there.
const char* CheckRequiredSettings(const TRunSettings& settings);

#endif
