#include "FileHandler/RowWeightFile.h"

#include <streambuf>

#include "FileHandler/ParseTools.h"
#include "KQmessage/KeywordText.h"
#include "KQmessage/NumberText.h"

namespace {

constexpr int kEnd = std::char_traits<char>::eof();

bool IsBlank(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Walks the characters of a row-weight file, counting lines, and hands out
// its words with comments taken out. Reads through the stream's buffer,
// whose read errors throw std::ios_base::failure.
class TWeightWords {
public:
    explicit TWeightWords(std::istream& in) : buffer(in.rdbuf()) {}

    // The next word into *word (empty at the end of the file), the line it
    // begins on into *wordLine; false with *problem when a comment is not
    // closed or the word is too long.
    bool Next(std::string* word, int* wordLine, TRowWeightProblem* problem) {
        word->clear();
        for (;;) {
            int c = Get();
            if (c == kEnd) return true;
            if (IsBlank(c)) {
                if (!word->empty()) return true;
                continue;
            }
            if (c == '/' && Peek() == '*') {
                // A comment ends a word as white space does.
                Get();
                if (!SkipComment(problem)) return false;
                if (!word->empty()) return true;
                continue;
            }
            if (word->empty()) *wordLine = line;
            if (word->size() == kMaxRowWeightWord) {
                problem->line = *wordLine;
                problem->message = "a word of more than " + std::to_string(kMaxRowWeightWord) +
                                   " characters: " + QuotedWord(*word);
                return false;
            }
            word->push_back(static_cast<char>(c));
        }
    }

    int Line() const { return line; }

private:
    int Peek() { return buffer == nullptr ? kEnd : buffer->sgetc(); }
    int Get() {
        const int c = buffer == nullptr ? kEnd : buffer->sbumpc();
        if (c == '\n') ++line;
        return c;
    }
    // After its "/*": nested comments, every "/*" inside needing its own
    // "*/", as the data set files' statement reader skips them (after an
    // inner comment the "*" of its opening counts as the character before
    // the next one).
    bool SkipComment(TRowWeightProblem* problem) {
        const int opened = line;
        TCommentEnd end;
        for (;;) {
            const int c = Get();
            if (c == kEnd) {
                problem->line = opened;
                problem->message = "the comment that begins here is not closed";
                return false;
            }
            if (end.Closes(c)) return true;
        }
    }

    std::streambuf* buffer;
    int line = 1;
};

std::string Row(long long row) { return "row " + std::to_string(row); }

}  // namespace

bool ReadRowWeights(std::istream& in, long long rows, const std::string& rowsOf,
                    std::vector<double>* weights, TRowWeightProblem* problem) {
    weights->clear();
    TWeightWords words(in);
    std::string word;
    int wordLine = 1;
    auto fail = [&](int line, std::string message) {
        problem->line = line;
        problem->message = std::move(message);
        return false;
    };
    for (;;) {
        if (!words.Next(&word, &wordLine, problem)) return false;
        if (word.empty()) break;
        const long long row = static_cast<long long>(weights->size()) + 1;
        if (row > rows) {
            return fail(wordLine, Row(row) + ": a weight beyond the " + std::to_string(rows) +
                                      " rows of " + rowsOf + ": " + QuotedWord(word));
        }
        double weight = 0.0;
        switch (ScanFileReal(word.c_str(), &weight)) {
            case NumberScan::kOk:
                break;
            case NumberScan::kOutOfRange:
            case NumberScan::kNotFinite:
                return fail(wordLine, Row(row) + ": the weight " + QuotedWord(word) +
                                          " is not a finite number");
            default:
                return fail(wordLine, Row(row) + ": " + QuotedWord(word) + " is not a number");
        }
        if (weight < 0.0) {
            return fail(wordLine, Row(row) + ": the weight " + QuotedWord(word) +
                                      " is negative; a weight must be 0 or more");
        }
        weights->push_back(weight);
    }
    if (static_cast<long long>(weights->size()) < rows) {
        return fail(words.Line(), "the file ends after " + std::to_string(weights->size()) +
                                      (weights->size() == 1 ? " weight" : " weights") + ", but " +
                                      rowsOf + " has " + std::to_string(rows) +
                                      (rows == 1 ? " row" : " rows"));
    }
    return true;
}
