#include "MLP/ParamFile.h"

#include <climits>
#include <cstring>
#include <istream>
#include <streambuf>
#include <utility>

#include "KQmessage/KeywordText.h"
#include "KQmessage/NumberText.h"
#include "MLP/NearMiss.h"
#include "NeuralNets/Support/TThreadTeam.h"
#include "NeuralNets/Training/OptionNames.h"

namespace {

constexpr int kEnd = std::char_traits<char>::eof();

// A separator character that more likely begins a value glued to its
// keyword.
bool LooksLikeValue(int c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           (c != 0 && std::strchr("./-+_", c) != nullptr);
}

bool IsBlank(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Reads the words of a parameter file into the settings; the keyword table
// below says which reader each keyword's value takes.
struct ParameterReader {
    ParameterReader(std::istream& in, TRunSettings* settings, TRunProblem* problem,
                    std::vector<TRunProblem>* warnings)
        : buffer(in.rdbuf()), settings(settings), problem(problem), warnings(warnings) {}

    // Fills the settings.
    bool Read();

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
    // An integer between low and high, for keyword.
    bool ReadBoundedInteger(const char* keyword, int low, int high, int* value);
    // A name of the table names, into *choice.
    template <typename Entries, typename Choice>
    bool ReadChoice(const char* keyword, const Entries& names, Choice* choice);
    bool ReadErrorFunction(const char* keyword, int keywordLine);
    bool ReadFeatureCount(const char* keyword, int keywordLine);
    bool ReadFeatures(const char* keyword, int keywordLine);
    bool ReadWeightDecay(const char* keyword);
    bool ReadEvaluator(const char* keyword);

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
    // Whether the last #Features has its Features list, and where it stands.
    bool featuresFilled = true;
    int pendingFeaturesLine = 0;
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

template <typename Entries, typename Choice>
bool ParameterReader::ReadChoice(const char* keyword, const Entries& names, Choice* choice) {
    std::string word;
    if (!ReadText(keyword, &word)) return false;
    if (!ChoiceOf(word.c_str(), names, choice)) {
        return Fail(std::string(keyword) + " must be " + NameList(names) + ", found " +
                    QuotedWord(word));
    }
    return true;
}

// The word is kept as written for the check after the files are read;
// the function it names, if any, goes into the options now.
bool ParameterReader::ReadErrorFunction(const char* keyword, int keywordLine) {
    if (!ReadText(keyword, &settings->errorFunctionWord)) return false;
    settings->errorFunctionLine = keywordLine;
    settings->training.errorFunction = ErrorFunction::kMeanSquaredError;
    ChoiceOf(settings->errorFunctionWord.c_str(), kErrorFunctionNames,
             &settings->training.errorFunction);
    return true;
}

// A new, unfilled column list: a Features statement must follow.
bool ParameterReader::ReadFeatureCount(const char* keyword, int keywordLine) {
    int count = 0;
    if (!ReadSeparator(keyword)) return false;
    if (!ReadInteger(keyword, &count, "an integer")) return false;
    if (count < 0) {
        return Fail(std::string(keyword) + " must not be negative, found " +
                    QuotedWord(std::to_string(count)));
    }
    settings->featureCount = count;
    settings->features.clear();
    settings->featureCountLine = keywordLine;
    featuresFilled = count == 0;
    pendingFeaturesLine = keywordLine;
    return true;
}

bool ParameterReader::ReadFeatures(const char* keyword, int keywordLine) {
    if (!ReadSeparator(keyword)) return false;
    if (settings->featureCount == 0) return true;  // nothing to read: no selection
    // The columns are gathered as they are read, so a huge count costs no
    // memory before the file delivers the numbers.
    std::vector<int> columns;
    std::string what = std::to_string(settings->featureCount) +
                       (settings->featureCount == 1 ? " integer" : " integers");
    for (int i = 0; i < settings->featureCount; ++i) {
        int column = 0;
        if (!ReadInteger(keyword, &column, what.c_str())) return false;
        columns.push_back(column);
    }
    settings->features.swap(columns);
    settings->featuresLine = keywordLine;
    featuresFilled = true;
    return true;
}

// The factor of the quadratic weight penalty: a finite number, not
// negative; 0 is no penalty.
bool ParameterReader::ReadWeightDecay(const char* keyword) {
    std::string word;
    if (!ReadText(keyword, &word)) return false;
    double decay = 0.0;
    switch (ScanFileReal(word.c_str(), &decay)) {
        case NumberScan::kOk:
            break;
        case NumberScan::kOutOfRange:
        case NumberScan::kNotFinite:
            return Fail(std::string(keyword) + " must be a finite number, found " +
                        QuotedWord(word));
        default:
            return Fail(std::string(keyword) + " expects a number, found " + QuotedWord(word));
    }
    if (decay < 0.0) {
        return Fail(std::string(keyword) + " must not be negative, found " + QuotedWord(word));
    }
    settings->training.penalty = WeightDecayPenalty(decay);
    return true;
}

bool ParameterReader::ReadEvaluator(const char* keyword) {
    std::string word;
    if (!ReadText(keyword, &word)) return false;
    const std::string problem = CheckEvaluator(word, IsSupported);
    if (!problem.empty()) return Fail(problem);
    ChoiceOf(word.c_str(), kEvaluatorNames, &settings->training.evaluator);
    return true;
}

// The keywords in the order a statement is matched, each with what reads its
// value.
struct TKeyword {
    const char* name;
    bool (*read)(ParameterReader& reader, const char* keyword, int line);
};

const TKeyword kKeywords[] = {
    {"WeightFile",
     [](ParameterReader& r, const char* k, int) { return r.ReadText(k, &r.settings->weightFile); }},
    {"DestinationFile", [](ParameterReader& r, const char* k,
                           int) { return r.ReadText(k, &r.settings->destinationFile); }},
    {"TrainingFile", [](ParameterReader& r, const char* k,
                        int) { return r.ReadText(k, &r.settings->trainingFile); }},
    {"ErrorFunction",
     [](ParameterReader& r, const char* k, int line) { return r.ReadErrorFunction(k, line); }},
    {"Epochs",
     [](ParameterReader& r, const char* k, int) {
         return r.ReadSeparator(k) && r.ReadInteger(k, &r.settings->epochs, "an integer");
     }},
    {"#Features",
     [](ParameterReader& r, const char* k, int line) { return r.ReadFeatureCount(k, line); }},
    {"Features",
     [](ParameterReader& r, const char* k, int line) { return r.ReadFeatures(k, line); }},
    {"Compatibility",
     [](ParameterReader& r, const char* k, int) {
         return r.ReadChoice(k, kArithmeticNames, &r.settings->training.arithmetic);
     }},
    {"WeightDecay", [](ParameterReader& r, const char* k, int) { return r.ReadWeightDecay(k); }},
    {"Threads",
     [](ParameterReader& r, const char* k, int) {
         return r.ReadBoundedInteger(k, 1, TThreadTeam::kMaxThreads, &r.settings->training.threads);
     }},
    {"Evaluator", [](ParameterReader& r, const char* k, int) { return r.ReadEvaluator(k); }},
    {"Minimizer",
     [](ParameterReader& r, const char* k, int) {
         return r.ReadChoice(k, kMinimizerNames, &r.settings->training.minimizer);
     }},
    {"Memory",
     [](ParameterReader& r, const char* k, int) {
         return r.ReadBoundedInteger(k, kMinLBFGSMemory, kMaxLBFGSMemory,
                                     &r.settings->training.memory);
     }},
    {"Checkpoint",
     [](ParameterReader& r, const char* k, int) {
         return r.ReadBoundedInteger(k, 1, INT_MAX, &r.settings->checkpoint);
     }},
    {"Summation",
     [](ParameterReader& r, const char* k, int) {
         return r.ReadChoice(k, kSummationNames, &r.settings->training.summation);
     }},
    {"ValidationFile", [](ParameterReader& r, const char* k,
                          int) { return r.ReadText(k, &r.settings->validationFile); }},
    {"Patience", [](ParameterReader& r, const char* k,
                    int) { return r.ReadBoundedInteger(k, 1, INT_MAX, &r.settings->patience); }},
    {"ProgressFile", [](ParameterReader& r, const char* k,
                        int) { return r.ReadText(k, &r.settings->progressFile); }},
};

// The keyword a word resembles without being it, or null.
const char* NearMissKeyword(const std::string& word) {
    const char* closest = nullptr;
    int best = kNearMissEdits + 1;
    for (const TKeyword& keyword : kKeywords) {
        const int edits = EditDistance(word, keyword.name, kNearMissEdits);
        if (edits == 0) return nullptr;
        if (edits < best) {
            best = edits;
            closest = keyword.name;
        }
    }
    return closest;
}

bool ParameterReader::Read() {
    std::string word;
    for (;;) {
        if (!NextWord(&word, nullptr)) return false;
        if (word.empty()) break;  // end of file
        const int keywordLine = wordLine;
        const TKeyword* keyword = nullptr;
        for (const TKeyword& candidate : kKeywords) {
            if (KQ::Is(word, candidate.name)) {
                keyword = &candidate;
                break;
            }
        }
        if (keyword != nullptr) {
            if (!keyword->read(*this, keyword->name, keywordLine)) return false;
        } else if (const char* resembled = NearMissKeyword(word)) {
            Warn(QuotedWord(word) + " is not a keyword and is skipped; did you mean " + resembled +
                 "?");
        }
    }
    if (!featuresFilled) {
        return Fail("#Features " + std::to_string(settings->featureCount) +
                        " is not followed by a Features list",
                    pendingFeaturesLine);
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
    const TEvaluatorName* named = FindName(name.c_str(), kEvaluatorNames);
    if (named == nullptr) {
        return "Evaluator must be " + NameList(kEvaluatorNames) + ", found " + QuotedWord(name);
    }
    // PerRow runs everywhere; each other name needs its instruction set.
    std::string available = "PerRow";
    for (const TEvaluatorName& entry : kEvaluatorNames) {
        if (entry.choice != EvaluatorChoice::kPerRow && supported(entry.set)) {
            available += std::string(", ") + entry.name;
        }
    }
    if (named->choice == EvaluatorChoice::kPerRow || supported(named->set)) return std::string();
    return std::string("Evaluator ") + named->name + ": this processor does not run " +
           named->name + " instructions (it runs " + available + ")";
}
