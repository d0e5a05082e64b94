#include "MLP/ParamFile.h"

#include <climits>
#include <cstring>
#include <istream>
#include <streambuf>
#include <utility>

#include "KQmessage/KeywordText.h"
#include "KQmessage/NumberText.h"
#include "MLP/NearMiss.h"
#include "NeuralNets/Training/TrainingOptions.h"

namespace {

constexpr int kEnd = std::char_traits<char>::eof();

// Every keyword, for the warning on a word that resembles one.
const char* const kKeywords[] = {
    "WeightFile", "DestinationFile", "TrainingFile", "ErrorFunction",  "Epochs",    "#Features",
    "Features",   "Compatibility",   "WeightDecay",  "Threads",        "Evaluator", "Minimizer",
    "Memory",     "Checkpoint",      "Summation",    "ValidationFile", "Patience",  "ProgressFile"};
// The keyword a word resembles without being it, or null.
const char* NearMissKeyword(const std::string& word) {
    const char* closest = nullptr;
    int best = kNearMissEdits + 1;
    for (const char* keyword : kKeywords) {
        const int edits = EditDistance(word, keyword, kNearMissEdits);
        if (edits == 0) return nullptr;
        if (edits < best) {
            best = edits;
            closest = keyword;
        }
    }
    return closest;
}

// A separator character that more likely begins a value glued to its
// keyword.
bool LooksLikeValue(int c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           (c != 0 && std::strchr("./-+_", c) != nullptr);
}

bool IsBlank(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

class ParameterReader {
public:
    ParameterReader(std::istream& in, TRunSettings* settings, TRunProblem* problem,
                    std::vector<TRunProblem>* warnings)
        : buffer(in.rdbuf()), settings(settings), problem(problem), warnings(warnings) {}

    // Fills the settings.
    bool Read();

private:
    int Peek() { return buffer == nullptr ? kEnd : buffer->sgetc(); }
    int Get() {
        int c = buffer == nullptr ? kEnd : buffer->sbumpc();
        if (c == '\n') ++line;
        return c;
    }
    void SkipBlanks() {
        while (IsBlank(Peek())) Get();
        wordLine = line;
    }

    // The next word; false (with the message set) when it is too long.
    bool NextWord(std::string* word, const char* keyword);
    bool ReadSeparator(const char* keyword);
    bool ReadText(const char* keyword, std::string* value);
    bool ReadInteger(const char* keyword, int* value, const char* what);
    bool ReadWeightDecay(double* value);
    bool ReadThreads(int* value);
    bool ReadEvaluator(std::string* name);
    // An integer between low and high, for keyword.
    bool ReadBoundedInteger(const char* keyword, int low, int high, int* value);
    void Warn(const std::string& text) {
        if (warnings != nullptr) warnings->push_back(ParameterProblem(*settings, wordLine, text));
    }
    // A failure about the last word read, or about the word on line where.
    bool Fail(const std::string& text, int where = 0) {
        *problem = ParameterProblem(*settings, where > 0 ? where : wordLine, text);
        return false;
    }

    std::streambuf* buffer;
    TRunSettings* settings;
    TRunProblem* problem;
    std::vector<TRunProblem>* warnings;
    int line = 1;      // the line the reader stands on
    int wordLine = 1;  // the line on which the last word began
};

bool ParameterReader::NextWord(std::string* word, const char* keyword) {
    word->clear();
    SkipBlanks();
    while (Peek() != kEnd && !IsBlank(Peek())) {
        word->push_back(static_cast<char>(Get()));
        if (word->size() > kMaxParameterWord) {
            while (Peek() != kEnd && !IsBlank(Peek())) word->push_back(static_cast<char>(Get()));
            std::string where = keyword != nullptr ? std::string(keyword) + " value" : "Word";
            return Fail(where + " longer than " + std::to_string(kMaxParameterWord) +
                        " characters: " + QuotedWord(*word));
        }
    }
    return true;
}

bool ParameterReader::ReadSeparator(const char* keyword) {
    SkipBlanks();
    const int separator = Get();
    if (separator == kEnd) {
        return Fail(std::string(keyword) + " expects a value, found end of file");
    }
    if (LooksLikeValue(separator)) {
        Warn("\"" + std::string(1, static_cast<char>(separator)) + "\" after " + keyword +
             " is taken as the separator, not as part of the value (write " + keyword +
             " : value)");
    }
    return true;
}

bool ParameterReader::ReadText(const char* keyword, std::string* value) {
    if (!ReadSeparator(keyword)) return false;
    if (!NextWord(value, keyword)) return false;
    if (value->empty()) return Fail(std::string(keyword) + " expects a value, found end of file");
    return true;
}

// An integer in the manner of "%i" filling the whole word: optional sign,
// then 0x/0X and hexadecimal digits, a leading 0 and octal digits, or
// decimal digits (which may carry a fraction of zeros, "4.0").
bool ParameterReader::ReadInteger(const char* keyword, int* value, const char* what) {
    std::string word;
    if (!NextWord(&word, keyword)) return false;
    if (word.empty()) {
        return Fail(std::string(keyword) + " expects " + what + ", found end of file");
    }
    switch (ScanParameterInteger(word.c_str(), value)) {
        case NumberScan::kOk:
            return true;
        case NumberScan::kOutOfRange:
            return Fail(std::string(keyword) + " value out of range: " + QuotedWord(word));
        case NumberScan::kFraction:
            return Fail(std::string(keyword) + " expects " + what +
                        ", found a fraction: " + QuotedWord(word));
        default:
            return Fail(std::string(keyword) + " expects " + what + ", found " + QuotedWord(word));
    }
}

// The factor of the quadratic weight penalty: a finite number, not negative.
bool ParameterReader::ReadWeightDecay(double* value) {
    std::string word;
    if (!ReadText("WeightDecay", &word)) return false;
    double decay = 0.0;
    switch (ScanFileReal(word.c_str(), &decay)) {
        case NumberScan::kOk:
            break;
        case NumberScan::kOutOfRange:
        case NumberScan::kNotFinite:
            return Fail("WeightDecay must be a finite number, found " + QuotedWord(word));
        default:
            return Fail("WeightDecay expects a number, found " + QuotedWord(word));
    }
    if (decay < 0.0) return Fail("WeightDecay must not be negative, found " + QuotedWord(word));
    *value = decay;
    return true;
}

bool ParameterReader::ReadBoundedInteger(const char* keyword, int low, int high, int* value) {
    if (!ReadSeparator(keyword)) return false;
    int count = 0;
    if (!ReadInteger(keyword, &count, "an integer")) return false;
    if (count < low || count > high) {
        return Fail(std::string(keyword) + " must be between " + std::to_string(low) + " and " +
                    std::to_string(high) + ", found " + QuotedWord(std::to_string(count)));
    }
    *value = count;
    return true;
}

bool ParameterReader::ReadThreads(int* value) {
    return ReadBoundedInteger("Threads", 1, kMaxThreads, value);
}

bool ParameterReader::ReadEvaluator(std::string* name) {
    std::string word;
    if (!ReadText("Evaluator", &word)) return false;
    std::string problem = CheckEvaluator(word, IsSupported);
    if (!problem.empty()) return Fail(problem);
    *name = word;
    return true;
}

bool ParameterReader::Read() {
    bool featuresFilled = true;
    int featuresLine = 0;  // where the #Features that needs a list stands
    std::string word;
    for (;;) {
        if (!NextWord(&word, nullptr)) return false;
        if (word.empty()) break;  // end of file
        const int keywordLine = wordLine;
        if (KQ::Is(word, "WeightFile")) {
            if (!ReadText("WeightFile", &settings->weightFile)) return false;
        } else if (KQ::Is(word, "DestinationFile")) {
            if (!ReadText("DestinationFile", &settings->destinationFile)) return false;
        } else if (KQ::Is(word, "TrainingFile")) {
            if (!ReadText("TrainingFile", &settings->trainingFile)) return false;
        } else if (KQ::Is(word, "ErrorFunction")) {
            if (!ReadText("ErrorFunction", &settings->errorFunction)) return false;
            settings->errorFunctionLine = keywordLine;
        } else if (KQ::Is(word, "Epochs")) {
            if (!ReadSeparator("Epochs")) return false;
            if (!ReadInteger("Epochs", &settings->epochs, "an integer")) return false;
        } else if (KQ::Is(word, "#Features")) {
            int count = 0;
            if (!ReadSeparator("#Features")) return false;
            if (!ReadInteger("#Features", &count, "an integer")) return false;
            if (count < 0) {
                return Fail("#Features must not be negative, found " +
                            QuotedWord(std::to_string(count)));
            }
            // A new, unfilled column list: a Features statement must follow.
            settings->featureCount = count;
            settings->features.clear();
            featuresFilled = count == 0;
            featuresLine = keywordLine;
            settings->featureCountLine = keywordLine;
        } else if (KQ::Is(word, "Features")) {
            if (!ReadSeparator("Features")) return false;
            if (settings->featureCount == 0) continue;  // nothing to read: no selection
            // The columns are gathered as they are read, so a huge count
            // costs no memory before the file delivers the numbers.
            std::vector<int> columns;
            std::string what = std::to_string(settings->featureCount) +
                               (settings->featureCount == 1 ? " integer" : " integers");
            for (int i = 0; i < settings->featureCount; ++i) {
                int column = 0;
                if (!ReadInteger("Features", &column, what.c_str())) return false;
                columns.push_back(column);
            }
            settings->features.swap(columns);
            settings->featuresLine = keywordLine;
            featuresFilled = true;
        } else if (KQ::Is(word, "Compatibility")) {
            std::string mode;
            if (!ReadText("Compatibility", &mode)) return false;
            TrainingArithmetic arithmetic = TrainingArithmetic::kSound;
            if (!CompatibilityMode(mode.c_str(), &arithmetic)) {
                return Fail("Compatibility must be Legacy, found " + QuotedWord(mode));
            }
            settings->compatibility = mode;
        } else if (KQ::Is(word, "WeightDecay")) {
            if (!ReadWeightDecay(&settings->weightDecay)) return false;
        } else if (KQ::Is(word, "Threads")) {
            if (!ReadThreads(&settings->threads)) return false;
        } else if (KQ::Is(word, "Evaluator")) {
            if (!ReadEvaluator(&settings->evaluator)) return false;
        } else if (KQ::Is(word, "Minimizer")) {
            std::string name;
            if (!ReadText("Minimizer", &name)) return false;
            MinimizerChoice choice = MinimizerChoice::kBFGS;
            if (!MinimizerChoiceOf(name.c_str(), &choice)) {
                return Fail("Minimizer must be BFGS or LBFGS, found " + QuotedWord(name));
            }
            settings->minimizer = name;
        } else if (KQ::Is(word, "Memory")) {
            if (!ReadBoundedInteger("Memory", kMinLBFGSMemory, kMaxLBFGSMemory,
                                    &settings->memory)) {
                return false;
            }
        } else if (KQ::Is(word, "Summation")) {
            std::string name;
            if (!ReadText("Summation", &name)) return false;
            SummationOrder order = SummationOrder::kSequential;
            if (!SummationOrderOf(name.c_str(), &order)) {
                return Fail("Summation must be Sequential or Tree, found " + QuotedWord(name));
            }
            settings->summation = name;
        } else if (KQ::Is(word, "Checkpoint")) {
            if (!ReadBoundedInteger("Checkpoint", 1, INT_MAX, &settings->checkpoint)) return false;
        } else if (KQ::Is(word, "ValidationFile")) {
            if (!ReadText("ValidationFile", &settings->validationFile)) return false;
        } else if (KQ::Is(word, "Patience")) {
            if (!ReadBoundedInteger("Patience", 1, INT_MAX, &settings->patience)) return false;
        } else if (KQ::Is(word, "ProgressFile")) {
            if (!ReadText("ProgressFile", &settings->progressFile)) return false;
        } else if (const char* resembled = NearMissKeyword(word)) {
            Warn(QuotedWord(word) + " is not a keyword and is skipped; did you mean " + resembled +
                 "?");
        }
    }
    if (!featuresFilled) {
        return Fail("#Features " + std::to_string(settings->featureCount) +
                        " is not followed by a Features list",
                    featuresLine);
    }
    return true;
}

}  // namespace

bool ReadParameterFile(std::istream& in, TRunSettings* settings, TRunProblem* problem,
                       std::vector<TRunProblem>* warnings) {
    return ParameterReader(in, settings, problem, warnings).Read();
}

TRunProblem ParameterProblem(const TRunSettings& settings, int line, std::string message) {
    return ProblemIn("Parameter file", settings.parameterFile, line, std::move(message));
}

const char* CheckRequiredSettings(const TRunSettings& settings) {
    if (settings.weightFile.empty()) return "No weight file specified";
    if (settings.trainingFile.empty()) return "No training file specified";
    if (settings.epochs == 0) return "Number of epochs not specified";
    return nullptr;
}

std::string CheckEvaluator(const std::string& name, bool (*supported)(InstructionSet)) {
    EvaluatorChoice choice = EvaluatorChoice::kBest;
    if (!EvaluatorChoiceOf(name.c_str(), &choice)) {
        return "Evaluator must be PerRow, Baseline, AVX2 or AVX512, found " + QuotedWord(name);
    }
    // PerRow runs everywhere; each other name needs its instruction set.
    std::string available = "PerRow";
    const char* missing = nullptr;
    for (int i = 0; i < kNumEvaluatorNames; ++i) {
        const TEvaluatorName& entry = kEvaluatorNames[i];
        if (entry.choice == EvaluatorChoice::kPerRow) continue;
        if (supported(entry.set)) {
            available += std::string(", ") + entry.name;
        } else if (entry.choice == choice) {
            missing = entry.name;
        }
    }
    if (missing == nullptr) return std::string();
    return std::string("Evaluator ") + missing + ": this processor does not run " + missing +
           " instructions (it runs " + available + ")";
}
