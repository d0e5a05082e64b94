#include "MLP/ParamFile.h"

#include <cctype>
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

// A word that begins with this is a remark: the rest of its line is skipped.
const char* const kRemark = "//";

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
    void SkipRestOfLine() {
        while (Peek() != kEnd && Peek() != '\n') Get();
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

    // The value of the statement whose keyword and line are keyword and
    // keywordLine, one member per keyword (kKeywords).
    bool WeightFile() { return ReadText(keyword, &settings->weightFile); }
    bool DestinationFile() { return ReadText(keyword, &settings->destinationFile); }
    bool TrainingFile() { return ReadText(keyword, &settings->trainingFile); }
    bool ReadErrorFunction();
    bool Epochs() {
        return ReadSeparator(keyword) && ReadInteger(keyword, &settings->epochs, "an integer");
    }
    bool ReadFeatureCount();
    bool ReadFeatures();
    bool Compatibility() {
        return ReadChoice(keyword, kArithmeticNames, &settings->training.arithmetic);
    }
    bool ReadWeightDecay();
    bool Threads() {
        return ReadBoundedInteger(keyword, 1, TThreadTeam::kMaxThreads,
                                  &settings->training.threads);
    }
    bool ReadEvaluator();
    bool Minimizer() { return ReadChoice(keyword, kMinimizerNames, &settings->training.minimizer); }
    bool Memory() {
        memoryLine = keywordLine;
        return ReadBoundedInteger(keyword, kMinLBFGSMemory, kMaxLBFGSMemory,
                                  &settings->training.memory);
    }
    bool Checkpoint() { return ReadBoundedInteger(keyword, 1, INT_MAX, &settings->checkpoint); }
    bool Summation() { return ReadChoice(keyword, kSummationNames, &settings->training.summation); }
    bool ValidationFile() { return ReadText(keyword, &settings->validationFile); }
    bool Patience() {
        patienceLine = keywordLine;
        return ReadBoundedInteger(keyword, 1, INT_MAX, &settings->patience);
    }
    bool ProgressFile() { return ReadText(keyword, &settings->progressFile); }
    bool RowWeightFile() {
        settings->rowWeightFileLine = keywordLine;
        return ReadText(keyword, &settings->rowWeightFile);
    }
    bool ValidationWeightFile() {
        settings->validationWeightFileLine = keywordLine;
        return ReadText(keyword, &settings->validationWeightFile);
    }
    bool StartIteration() {
        startIterationLine = keywordLine;
        return ReadBoundedInteger(keyword, 1, INT_MAX, &settings->startIteration);
    }

    // A remark about the last word read, or about the statement on line where.
    void Warn(const std::string& text, int where = 0) {
        if (warnings == nullptr) return;
        warnings->push_back(ParameterProblem(*settings, where > 0 ? where : wordLine, text));
    }
    // Remarks on settings that the others make pointless.
    void WarnWithoutEffect();
    // A failure about the last word read, or about the word on line where.
    bool Fail(const std::string& text, int where = 0) {
        *problem = ParameterProblem(*settings, where > 0 ? where : wordLine, text);
        return false;
    }

    std::streambuf* buffer;
    TRunSettings* settings;
    TRunProblem* problem;
    std::vector<TRunProblem>* warnings;
    int line = 1;                   // the line the reader stands on
    int wordLine = 1;               // the line on which the last word began
    const char* keyword = nullptr;  // the statement being read, and its line
    int keywordLine = 0;
    // Whether the last #Features has its Features list, and where it stands.
    bool featuresFilled = true;
    int pendingFeaturesLine = 0;
    // Where the last Memory and Patience stand (0: not given).
    int memoryLine = 0;
    int patienceLine = 0;
    int startIterationLine = 0;
};

bool ParameterReader::NextWord(std::string* word, const char* keyword) {
    word->clear();
    SkipBlanks();
    while (Peek() != kEnd && !IsBlank(Peek())) {
        word->push_back(static_cast<char>(Get()));
        // A remark, however long, is the caller's to skip.
        if (keyword == nullptr && *word == kRemark) return true;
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
bool ParameterReader::ReadErrorFunction() {
    if (!ReadText(keyword, &settings->errorFunctionWord)) return false;
    settings->errorFunctionLine = keywordLine;
    settings->training.errorFunction = ErrorFunction::kMeanSquaredError;
    ChoiceOf(settings->errorFunctionWord.c_str(), kErrorFunctionNames,
             &settings->training.errorFunction);
    return true;
}

// A new, unfilled column list: a Features statement must follow.
bool ParameterReader::ReadFeatureCount() {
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

bool ParameterReader::ReadFeatures() {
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
bool ParameterReader::ReadWeightDecay() {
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

bool ParameterReader::ReadEvaluator() {
    std::string word;
    if (!ReadText(keyword, &word)) return false;
    const std::string problem = CheckEvaluator(word, IsSupported);
    if (!problem.empty()) return Fail(problem);
    ChoiceOf(word.c_str(), kEvaluatorNames, &settings->training.evaluator);
    return true;
}

// The keywords in the order a statement is matched, each with the member
// of ParameterReader that reads its value.
struct TKeyword {
    const char* name;
    bool (ParameterReader::*read)();
};

const TKeyword kKeywords[] = {
    {"WeightFile", &ParameterReader::WeightFile},
    {"DestinationFile", &ParameterReader::DestinationFile},
    {"TrainingFile", &ParameterReader::TrainingFile},
    {"ErrorFunction", &ParameterReader::ReadErrorFunction},
    {"Epochs", &ParameterReader::Epochs},
    {"#Features", &ParameterReader::ReadFeatureCount},
    {"Features", &ParameterReader::ReadFeatures},
    {"Compatibility", &ParameterReader::Compatibility},
    {"WeightDecay", &ParameterReader::ReadWeightDecay},
    {"Threads", &ParameterReader::Threads},
    {"Evaluator", &ParameterReader::ReadEvaluator},
    {"Minimizer", &ParameterReader::Minimizer},
    {"Minimiser", &ParameterReader::Minimizer},  // the spelling of the README's prose
    {"Memory", &ParameterReader::Memory},
    {"Checkpoint", &ParameterReader::Checkpoint},
    {"Summation", &ParameterReader::Summation},
    {"ValidationFile", &ParameterReader::ValidationFile},
    {"Patience", &ParameterReader::Patience},
    {"ProgressFile", &ParameterReader::ProgressFile},
    {"StartIteration", &ParameterReader::StartIteration},
    {"RowWeightFile", &ParameterReader::RowWeightFile},
    {"ValidationWeightFile", &ParameterReader::ValidationWeightFile},
};

// The keyword that begins a word whose next character is a separator
// followed by a value ("Epochs=30", "Epochs:30"), or null: a statement
// written without blanks, which the reader takes as one word.
const char* GluedKeyword(const std::string& word) {
    const char* longest = nullptr;
    std::size_t length = 0;
    for (const TKeyword& keyword : kKeywords) {
        const std::size_t n = std::strlen(keyword.name);
        if (n < length || word.size() < n + 2) continue;
        if (KQ::strcasecmp(word.substr(0, n).c_str(), keyword.name) != 0) continue;
        const unsigned char separator = static_cast<unsigned char>(word[n]);
        if (std::isalnum(separator) || separator == '_') continue;
        longest = keyword.name;
        length = n;
    }
    return longest;
}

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
        if (word == kRemark) {
            SkipRestOfLine();
            continue;
        }
        const int keywordLine = wordLine;
        const TKeyword* keyword = nullptr;
        for (const TKeyword& candidate : kKeywords) {
            if (KQ::Is(word, candidate.name)) {
                keyword = &candidate;
                break;
            }
        }
        if (keyword != nullptr) {
            this->keyword = keyword->name;
            this->keywordLine = keywordLine;
            if (!(this->*keyword->read)()) return false;
        } else if (const char* glued = GluedKeyword(word)) {
            Warn(QuotedWord(word) + " is one word and is skipped: write " + glued + " : " +
                 word.substr(std::strlen(glued) + 1) + ", the keyword and its value apart");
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
    // Every iteration's number must be an int.
    if (static_cast<long long>(settings->startIteration) - 1 + settings->epochs > INT_MAX) {
        return Fail("StartIteration " + std::to_string(settings->startIteration) + " with Epochs " +
                        std::to_string(settings->epochs) + " numbers iterations past " +
                        std::to_string(INT_MAX),
                    startIterationLine);
    }
    // Row weights belong to the sound arithmetic.
    if (settings->training.arithmetic == TrainingArithmetic::kLegacy) {
        for (const auto& [file, where] :
             {std::pair{"RowWeightFile", settings->rowWeightFileLine},
              std::pair{"ValidationWeightFile", settings->validationWeightFileLine}}) {
            if (where == 0) continue;
            return Fail(std::string(file) +
                            " cannot be used with Compatibility : Legacy (the original "
                            "arithmetic has no row weights)",
                        where);
        }
    }
    WarnWithoutEffect();
    return true;
}

void ParameterReader::WarnWithoutEffect() {
    if (memoryLine > 0 && settings->training.minimizer != MinimizerChoice::kLBFGS) {
        Warn("Memory has no effect with Minimizer : BFGS (it is the number of pairs LBFGS keeps)",
             memoryLine);
    }
    if (patienceLine > 0 && settings->validationFile.empty()) {
        Warn("Patience has no effect without a ValidationFile", patienceLine);
    }
    if (settings->validationWeightFileLine > 0 && settings->validationFile.empty()) {
        Warn("ValidationWeightFile has no effect without a ValidationFile",
             settings->validationWeightFileLine);
    }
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
