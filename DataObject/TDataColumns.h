#ifndef DATAOBJECT_TDATACOLUMNS_H
#define DATAOBJECT_TDATACOLUMNS_H

#include <string>
#include <vector>

class Data;

// One column of a user's table (a CSV file) that feeds a data set's inputs.
//
// A number column gives one input, the cell's value. A text column gives one
// input per level (one-hot): 1 for the cell's level, 0 for the others, the
// levels in the order listed. fill, when not empty, holds the values a
// missing cell takes, one per input of the column (the training rows' mean
// of each); without it a missing cell cannot be encoded.
struct TInputColumn {
    std::string name;
    std::vector<std::string> levels;  // empty: a number column
    std::vector<double> fill;         // empty, or Width() values

    int Width() const { return levels.empty() ? 1 : static_cast<int>(levels.size()); }
};

// What the inputs and outputs of a data set are in the user's own table:
// kestran-import describes the data sets it writes so, and a network made
// for such a data set carries the description (the [DataColumns] section of
// its network file) so that new rows are encoded as the training rows were
// and its outputs are named, and brought back to the target's units.
//
// Inputs: the input columns in order; their widths add up to the data set's
// inputs (none listed: the inputs are not described, and new rows give them
// by position). Outputs: the classes of one class column (output k is 1 for class
// classes[k] and 0 for the others), or numeric target columns (output k is
// the value of column targets[k]), or none of either (a data set without
// outputs).
//
// Target scaling (numeric targets only; empty or one pair per target): a
// network with it is trained on the targets (t - targetMean[k]) /
// targetScale[k], and its output y stands for the value y * targetScale[k] +
// targetMean[k] in the target's units. Both are finite, the scale not 0.
struct TDataColumns {
    std::vector<TInputColumn> inputs;
    std::string classColumn;           // the column of the class labels, when classes
    std::vector<std::string> classes;  // empty: no classes
    std::vector<std::string> targets;  // empty: no numeric targets
    std::vector<double> targetMean;    // empty: the targets are not scaled
    std::vector<double> targetScale;   // as many as targetMean

    int NumInputs() const;
    int NumOutputs() const { return static_cast<int>(classes.size() + targets.size()); }
    bool HasClasses() const { return !classes.empty(); }
    bool HasTargetScaling() const { return !targetScale.empty(); }

    // What makes the description unusable, as one sentence, or "" when it
    // is sound: classes and targets both given, a column without levels
    // where levels are due, a level or a class given twice, fill values that
    // do not match a column's inputs or are not finite, a target scaling
    // that does not match the targets, is not finite or scales by 0.
    std::string Check() const;
};

// The targets a network with scaling trains on: replaces every stored
// target t of output k of data by (t - targetMean[k]) / targetScale[k].
// Returns "" on success; when the data set's outputs are not one per scaled
// target it changes nothing and returns why ("The network's target scaling
// is for 1 output, but the data set has 2 outputs"). Without target scaling
// it changes nothing.
std::string ScaleTargets(const TDataColumns& columns, Data* data);

// A network's outputs in the target's units: outputs[k] := outputs[k] *
// targetScale[k] + targetMean[k] for every scaled target k (nothing without
// target scaling). outputs holds NumOutputs() values.
void UnscaleOutputs(const TDataColumns& columns, double* outputs);

#endif
