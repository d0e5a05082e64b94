/*
 * Turns the --class-weight text into a TClassWeighting, resolves it against a table's class names
 * into one weight per class, and writes per-row weights to a file. ReadClassWeighting checks only
 * the form of the text; labels are matched to classes later, in ClassWeights, where an unknown
 * label fails with the list of classes.
 */
#include "Tools/Import/RowWeights.h"

#include <cmath>
#include <sstream>

#include "KQmessage/KeywordText.h"
#include "KQmessage/NumberText.h"
#include "ProgramSupport/ProgramError.h"
#include "ProgramSupport/ProgramFiles.h"
#include "ProgramSupport/RoundTripText.h"
#include "Tools/Common/ClassNames.h"
#include "Tools/Common/CommandLine.h"

namespace {

[[noreturn]] void Refuse(const std::string& what) {
    throw ProgramError("kestran-import: --class-weight " + what);
}

// Whether label names the class name: the same text, or equal numbers.
bool Names(const std::string& label, const std::string& name) {
    // Comparing as numbers lets "1" name a class "1.0"; both texts must scan as numbers, so a
    // label that is not a number matches only its exact text.
    if (label == name) return true;
    double a = 0.0, b = 0.0;
    return ScanToolReal(label, &a) && ScanToolReal(name, &b) && a == b;
}

}  // namespace

TClassWeighting ReadClassWeighting(const std::string& text) {
    TClassWeighting weighting;
    if (text == "balanced") {
        weighting.balanced = true;
        return weighting;
    }
    // An empty text would give getline no item and pass the loop, so it is refused here.
    if (text.empty()) Refuse("needs balanced or LABEL=WEIGHT,...");
    std::stringstream items(text);
    std::string item;
    while (std::getline(items, item, ',')) {
        // Splitting at the last "=" makes "a=b=2" the label "a=b" with weight 2.
        const std::size_t equals = item.rfind('=');
        // Without an "=", the label is taken as empty so that the check below refuses the item.
        const std::string label(Trim(item.substr(0, equals == std::string::npos ? 0 : equals)));
        if (equals == std::string::npos || label.empty()) {
            Refuse(QuotedWord(text) + ": " + QuotedWord(item) +
                   " is not LABEL=WEIGHT (write balanced, or cat=2,dog=0.5)");
        }
        double weight = 0.0;
        const std::string number = item.substr(equals + 1);
        if (!ScanToolReal(number, &weight) || weight < 0.0) {
            Refuse(QuotedWord(text) + ": the weight of " + QuotedWord(label) +
                   " must be a number, " + "0 or more, not " + QuotedWord(number));
        }
        // Labels are compared as written after trimming, so "1" and "1.0" both pass here; in
        // ClassWeights they set the same class, and the later item's weight is the one kept.
        for (const auto& given : weighting.byLabel) {
            if (given.first == label)
                Refuse(QuotedWord(text) + ": " + QuotedWord(label) + " twice");
        }
        weighting.byLabel.emplace_back(label, weight);
    }
    // getline yields no item for a trailing empty item, so a final comma is checked here; an empty
    // item in the middle, as in "a=1,,b=2", has no "=" and is refused in the loop.
    if (text.back() == ',') Refuse(QuotedWord(text) + ": an empty item");
    return weighting;
}

std::vector<double> ClassWeights(const TClassWeighting& weighting,
                                 const std::vector<std::string>& classNames,
                                 const std::vector<int>& classOfRow, const std::vector<int>& rows,
                                 const std::string& classColumn) {
    // Every class starts at 1, the weight of a class that is not named or has no rows.
    std::vector<double> weights(classNames.size(), 1.0);
    if (weighting.balanced) {
        std::vector<long long> count(classNames.size(), 0);
        for (int row : rows)
            ++count[static_cast<std::size_t>(classOfRow[static_cast<std::size_t>(row)])];
        long long classes = 0;
        // C counts only the classes that have rows among the chosen ones.
        for (long long n : count) classes += n > 0 ? 1 : 0;
        const long long total = static_cast<long long>(rows.size());
        for (std::size_t c = 0; c < weights.size(); ++c) {
            // N and C * n_c are below 2^53: both exact, and so the quotient
            // is the correctly rounded N / (C * n_c).
            if (count[c] > 0) {
                // With 6 rows, 4 of class 0 and 2 of class 1, C is 2: class 0 weighs 6/8 = 0.75
                // and class 1 weighs 6/4 = 1.5.
                weights[c] = static_cast<double>(total) / static_cast<double>(classes * count[c]);
            }
        }
        return weights;
    }
    for (const auto& [label, weight] : weighting.byLabel) {
        bool found = false;
        for (std::size_t c = 0; c < classNames.size(); ++c) {
            // Every class the label names gets the weight, not only the first, so one numeric
            // label can set several classes whose names differ but hold equal numbers.
            if (!Names(label, classNames[c])) continue;
            weights[c] = weight;
            found = true;
        }
        if (!found) {
            std::string list;
            for (const std::string& name : classNames) list += " " + ShownWord(name);
            throw ProgramError("kestran-import: --class-weight names " + QuotedWord(label) +
                               ", which is not a class of column " + ShownWord(classColumn) +
                               " (its classes:" + list + ")");
        }
    }
    return weights;
}

void WriteRowWeightFile(const std::string& path, const std::vector<double>& weights,
                        const std::string& remark) {
    WriteProgramOutput(path, CannotWrite("row weight"), [&](std::ostream& out) {
        out << "/* " << EscapeCommentText(remark) << " */\n";
        // The lines are gathered into one string and written with a single insertion.
        std::string text;
        char number[kRoundTripTextRoom + 1];
        for (double w : weights) {
            // Only the range up to the returned end is appended, so the number text needs no
            // terminator.
            char* end = WriteRoundTripText(w, number);
            text.append(number, end);
            text += '\n';
        }
        out << text;
    });
}
