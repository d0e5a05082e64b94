/*
 * Validates a column description and converts output values between a network's scaled space and
 * the target's units. Check walks the input columns and then the class and target lists, returning
 * the first problem found as a sentence, with names shortened by Shown. ScaleTargets rewrites
 * every stored output of a data set in place through its cell accessors. UnscaleOutputs applies
 * the inverse to one row of network outputs. Both expect a description that passed Check, so
 * targetMean and targetScale have equal lengths.
 */
#include "DataObject/TDataColumns.h"

#include <cmath>
#include <set>

#include "DataObject/Data.h"

namespace {

// The first text of names that occurs twice, or null.
const std::string* Repeated(const std::vector<std::string>& names) {
    std::set<std::string> seen;
    for (const std::string& name : names) {
        // insert reports false for a text already in the set, so the second occurrence is
        // returned, as a pointer into names.
        if (!seen.insert(name).second) return &name;
    }
    return nullptr;
}

// A name as messages show it: cut after kShownName bytes, its length said,
// so that no file can make a message long.
std::string Shown(const std::string& name) {
    constexpr size_t kShownName = 60;
    if (name.size() <= kShownName) return name;
    // Example: a 100-byte name shows as its first 60 bytes followed by "... (100 bytes)".
    return name.substr(0, kShownName) + "... (" + std::to_string(name.size()) + " bytes)";
}

}  // namespace

int TDataColumns::NumInputs() const {
    int count = 0;
    for (const TInputColumn& column : inputs) count += column.Width();
    return count;
}

std::string TDataColumns::Check() const {
    for (const TInputColumn& column : inputs) {
        if (Repeated(column.levels) != nullptr) {
            return "Input column " + Shown(column.name) + " lists a level twice";
        }
        if (!column.fill.empty() && static_cast<int>(column.fill.size()) != column.Width()) {
            return "Input column " + Shown(column.name) + " has " +
                   std::to_string(column.fill.size()) + " fill values for its " +
                   std::to_string(column.Width()) + " inputs";
        }
        for (double value : column.fill) {
            if (!std::isfinite(value)) {
                return "Input column " + Shown(column.name) +
                       " has a fill value that is not finite";
            }
        }
    }
    if (!classes.empty() && !targets.empty()) return "Both classes and targets are given";
    if (Repeated(classes) != nullptr) return "A class is listed twice";
    // Example: two targets with two means and one scale fail here; once the sizes are equal, the
    // loop below can index targets[k] with the same k.
    if (targetMean.size() != targetScale.size() ||
        (!targetMean.empty() && targetMean.size() != targets.size())) {
        return "The target scaling does not give a mean and a scale for every target";
    }
    for (size_t k = 0; k < targetMean.size(); ++k) {
        if (!std::isfinite(targetMean[k]) || !std::isfinite(targetScale[k]) ||
            targetScale[k] == 0.0) {
            return "The scaling of target " + Shown(targets[k]) + " is not finite or scales by 0";
        }
    }
    return "";
}

std::string ScaleTargets(const TDataColumns& columns, Data* data) {
    if (!columns.HasTargetScaling()) return "";
    const size_t scaled = columns.targetScale.size();
    const int outputs = data->GetNumOutputs();
    if (outputs < 0 || static_cast<size_t>(outputs) != scaled) {
        return "The network's target scaling is for " + std::to_string(scaled) +
               (scaled == 1 ? " output" : " outputs") + ", but the data set has " +
               std::to_string(outputs > 0 ? outputs : 0) + (outputs == 1 ? " output" : " outputs");
    }
    // Stored rows are walked oldest first by ring position; a non-zero stored count implies a
    // non-zero capacity, so the remainder is defined. Example: mean 10 and scale 2 turn a target
    // of 14 into 2.
    for (int k = 0; k < data->GetNumDataRows(); ++k) {
        const int slot = (data->GetFirstRow() + k) % data->GetNumRows();
        for (int column = 0; column < outputs; ++column) {
            const size_t c = static_cast<size_t>(column);
            double target = 0.0;
            data->GetOutputDatum(slot, column, &target);
            data->SetOutputDatum(slot, column,
                                 (target - columns.targetMean[c]) / columns.targetScale[c]);
        }
    }
    return "";
}

void UnscaleOutputs(const TDataColumns& columns, double* outputs) {
    // This is the inverse of ScaleTargets: with mean 10 and scale 2, an output of 2 becomes 14.
    for (size_t k = 0; k < columns.targetScale.size(); ++k) {
        outputs[k] = outputs[k] * columns.targetScale[k] + columns.targetMean[k];
    }
}
