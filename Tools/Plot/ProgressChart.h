#ifndef TOOLS_PLOT_PROGRESSCHART_H
#define TOOLS_PLOT_PROGRESSCHART_H

#include <iosfwd>
#include <string>
#include <vector>

// The error per iteration of one training run, from KESTRAN's progress
// lines ("Iteration 12:  Error = 0.0345").
struct ProgressCurve {
    std::string label;
    std::vector<int> iterations;
    std::vector<double> errors;
};

// Reads the progress lines of a KESTRAN output; every other line is
// skipped. Throws ProgramError "file:line: what" for a progress line whose
// error is not a finite number or whose iteration does not follow the one
// before, and "file: ..." when there is no progress line at all.
ProgressCurve ReadProgress(std::istream& in, const std::string& fileName, const std::string& label);

// The curves of a progress file: KESTRAN's standard output (one curve, from
// its progress lines, as ReadProgress reads them), or the CSV file of its
// ProgressFile setting, recognised by its header line
// "iteration,error,validation_error,seconds": the training errors as one
// curve labelled label, and, when the file holds validation errors, those
// as a second curve labelled "label (validation)". Throws ProgramError
// "file:line: what" for a line that is not four cells, whose iteration is
// not a number or does not follow the one before, or whose error is not a
// finite number, and "file: ..." when there is no iteration at all.
std::vector<ProgressCurve> ReadProgressCurves(std::istream& in, const std::string& fileName,
                                              const std::string& label);

// Whether the error axis is logarithmic: every error is positive and the
// largest is more than 100 times the smallest (more than two decades).
bool NeedsLogScale(const std::vector<ProgressCurve>& curves);

// A line chart as an SVG document: the error (vertical) against the
// iteration (horizontal), labelled axes with ticks, one coloured curve per
// run and a legend with the runs' labels. The text depends only on the
// curves and the title.
std::string DrawProgressChart(const std::vector<ProgressCurve>& curves, const std::string& title);

// "1", "2", "5" times a power of ten, stepping from lo to hi with at most
// about `count` steps: the tick values of a linear axis, from the largest
// multiple of the step at or below lo to the smallest at or above hi.
std::vector<double> NiceTicks(double lo, double hi, int count);

#endif
