#ifndef MLP_PARAMFILE_H
#define MLP_PARAMFILE_H

#include <iosfwd>
#include <string>
#include <vector>

#include "MLP/RunProblem.h"
#include "NeuralNets/Kernels/InstructionSet.h"
#include "NeuralNets/Training/TrainingOptions.h"

// The settings of one training run, read once from the parameter file: files
// as paths, limits and counts as numbers, every choice as its enum, and what
// the trainer takes as its options.
struct TRunSettings {
    std::string parameterFile;                    // the file the settings came from
    std::string weightFile;                       // WeightFile
    std::string destinationFile = "trained.wgt";  // DestinationFile
    std::string trainingFile;                     // TrainingFile
    // ErrorFunction as written, with its line (0: not given): it is checked
    // once the files are read, and a message quotes it. When it names an
    // error function, training.errorFunction holds that one.
    std::string errorFunctionWord;
    int errorFunctionLine = 0;
    int epochs = 0;             // Epochs; 0 means not given
    int featureCount = 0;       // #Features
    int featureCountLine = 0;   // where #Features stands
    std::vector<int> features;  // Features: featureCount columns
    int featuresLine = 0;       // where Features stands
    // Compatibility, WeightDecay, Threads, Evaluator, Minimizer, Memory and
    // Summation, and the error function.
    TTrainingOptions training;
    int checkpoint = 0;          // Checkpoint: every K iterations; 0 means none
    std::string validationFile;  // ValidationFile: empty means none
    int patience = 20;           // Patience: at least 1
    std::string progressFile;    // ProgressFile: empty means none
    // RowWeightFile and ValidationWeightFile: the weights of the training
    // and of the validation rows (empty: every row weighs 1), with the
    // lines where they stand.
    std::string rowWeightFile;
    int rowWeightFileLine = 0;
    std::string validationWeightFile;
    int validationWeightFileLine = 0;
    // StartIteration: the number the first iteration is shown with, so that
    // a run resumed from a checkpoint goes on counting; Epochs still counts
    // this run's iterations.
    int startIteration = 1;
};

// The longest word of a parameter file (keywords and values alike).
constexpr size_t kMaxParameterWord = 255;

// A skipped word this many edits or fewer from a keyword is worth a warning.
constexpr int kNearMissEdits = 2;

// Reads a parameter file: whitespace-separated words; a keyword (any letter
// case), one separator character (the next non-blank one, whatever it is),
// then the value. A word that begins with // where a keyword may stand
// starts a remark: the rest of its line is skipped. Other words that are not
// keywords are skipped too; a repeated keyword overwrites the earlier value.
// Minimiser is the same keyword as Minimizer. Integers are read by ScanParameterInteger
// (KQmessage/NumberText.h): a sign and the octal (leading 0) and hexadecimal
// (leading 0x) forms; an integer is one whole word ("25abc", "09" and "1e3"
// are refused), and a decimal one may carry a fraction of zeros ("4.0"). The
// optional settings are checked as they are read: Compatibility (Legacy),
// WeightDecay (a finite real, not negative, read by ScanFileReal; 0 is no
// penalty), Threads (1 .. TThreadTeam::kMaxThreads), Evaluator (CheckEvaluator
// on this processor), Minimizer (BFGS or LBFGS), Memory (kMinLBFGSMemory ..
// kMaxLBFGSMemory), Checkpoint and Patience (at least 1), Summation
// (Sequential or Tree), StartIteration (at least 1, and the last iteration
// it numbers no more than the largest int); ValidationFile, ProgressFile,
// RowWeightFile and ValidationWeightFile are file names like the others (the
// two weight files are refused with Compatibility : Legacy). The names of the choices are those of Training/OptionNames.h.
//
// Returns true when the file was read; otherwise false with *problem
// naming the parameter file (settings->parameterFile), the line of the word
// that is wrong, and a message saying which keyword and which word are
// wrong. The three required entries are not checked here
// (CheckRequiredSettings does that), nor is the error function's name
// (CheckErrorFunction, once the files are read).
//
// warnings (when given) receives, in the order of the file, the remarks
// that do not stop the run: every skipped word that differs from a keyword
// by 1 to kNearMissEdits edits (letter case aside, EditDistance), every
// skipped word that is a keyword glued to its separator and value
// ("Epochs=30", "Epochs:30"), and every keyword whose separator is a letter,
// a digit or one of . / - + _ (a value glued to its keyword loses its first
// character to the separator: "Epochs 150" is 50 iterations).
bool ReadParameterFile(std::istream& in, TRunSettings* settings, TRunProblem* problem,
                       std::vector<TRunProblem>* warnings = nullptr);

// A problem of the statement on this line of the parameter file (0: the
// file as a whole).
TRunProblem ParameterProblem(const TRunSettings& settings, int line, std::string message);

// Why the evaluator name cannot be used on a processor that runs the
// instruction sets supported() accepts, as one line, or "" when it can.
// Names: those of kEvaluatorNames, letter case free; PerRow runs everywhere.
std::string CheckEvaluator(const std::string& name, bool (*supported)(InstructionSet));

// The first missing required entry as its message ("No weight file
// specified", "No training file specified", "Number of epochs not
// specified"), or null when all are there.
const char* CheckRequiredSettings(const TRunSettings& settings);

#endif
