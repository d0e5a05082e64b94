#ifndef TOOLS_PLOT_PROGRESSCHART_H
#define TOOLS_PLOT_PROGRESSCHART_H

#include <iosfwd>
#include <string>
#include <vector>

// The error per iteration of one training run, from KESTRAN's progress
// lines ("Iteration 12:  Error = 0.0345"). An error that is not a number
// (nan, inf, or an empty cell of a progress file) is NaN: a gap in the
// curve.
struct ProgressCurve {
    std::string label;
    std::vector<int> iterations;
    std::vector<double> errors;
};

// Reads the progress lines of a KESTRAN output; every other line is
// skipped. "nan" and "inf" (with a sign, any letter case) are gaps. Throws
// ProgramError "file:line: what" for a progress line whose error is no
// number of either kind or whose iteration does not follow the one before,
// and "file: ..." when there is no progress line at all.
ProgressCurve ReadProgress(std::istream& in, const std::string& fileName, const std::string& label);

// The curves of a progress file: KESTRAN's standard output (one curve, from
// its progress lines, as ReadProgress reads them), or the CSV file of its
// ProgressFile setting, recognised by its header line
// "iteration,error,validation_error,seconds": the training errors as one
// curve labelled label, and, when the file holds a validation error, those
// as a second curve labelled "label (validation)"; an empty, nan or inf
// cell is a gap. Throws ProgramError "file:line: what" for a line that is
// not four cells, whose iteration is not a number or does not follow the
// one before, or whose error is text, and "file: ..." when there is no
// iteration at all.
std::vector<ProgressCurve> ReadProgressCurves(std::istream& in, const std::string& fileName,
                                              const std::string& label);

// What a KESTRAN parameter file says of the run's progress: the files and
// the error function, read as KESTRAN reads them (a keyword in any letter
// case, one separator character, the value; a word that begins with "//"
// skips the rest of its line; a later statement wins).
struct ProgressRun {
    std::string progressFile;
    std::string trainingFile;
    std::string validationFile;
    std::string errorFunction;
};
ProgressRun ReadProgressRun(std::istream& in);

// The errors of a run drawn per row, so that the training and validation
// curves compare: a cross-entropy, which KESTRAN sums over the rows, is
// divided by the rows of its data set (training and validation); a root
// mean squared error is a mean over the rows and outputs already and stays.
// Returns the error axis's title: "cross-entropy per row" or "root mean
// squared error" ("error" for another error function, left as it is).
std::string PerRow(std::vector<ProgressCurve>* curves, const std::string& errorFunction,
                   long long trainingRows, long long validationRows);

// Whether the error axis is logarithmic: every error is positive and the
// largest is more than 100 times the smallest (more than two decades).
// Gaps count for nothing.
bool NeedsLogScale(const std::vector<ProgressCurve>& curves);

// The longest legend label, in characters: the legend runs under the chart
// as wide as the chart (about 7 units per character at the legend's font
// size); a longer label is cut and ends with an ellipsis.
constexpr size_t kLegendCharacters = 68;

// A line chart as an SVG document: the error (vertical, titled errorTitle)
// against the iteration (horizontal), labelled axes with ticks, one curve
// per run and a legend with the runs' labels below the chart, one line
// each. Each curve has its colour and its line: the first solid and wide,
// the others narrower and dashed, each with its own dashes, so that curves
// that coincide stay visible; a point between two gaps is a dot. The text
// depends only on the curves and the titles.
std::string DrawProgressChart(const std::vector<ProgressCurve>& curves, const std::string& title,
                              const std::string& errorTitle = "error");

// "1", "2", "5" times a power of ten, stepping from lo to hi with at most
// about `count` steps: the tick values of a linear axis, from the largest
// multiple of the step at or below lo to the smallest at or above hi.
std::vector<double> NiceTicks(double lo, double hi, int count);

#endif
