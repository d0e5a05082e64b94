/*
 * Reads training progress and turns it into an SVG line chart. ReadProgressCurves accepts either
 * KESTRAN's "Iteration N:  Error = E" lines or its progress CSV, recognised by its exact header.
 * The CSV gives a training curve and, when any validation cell is filled, a validation curve.
 * ReadProgressRun pulls the file names and error function from a run's settings, and PerRow then
 * rescales cross-entropy by the row counts. DrawProgressChart lays out ticks with NiceTicks,
 * switches to a log scale when NeedsLogScale says so, and draws gaps (NaN errors) as breaks or
 * lone dots, with a legend below.
 */
#include "Tools/Plot/ProgressChart.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <istream>
#include <string_view>

#include "KQmessage/KeywordText.h"
#include "KQmessage/NumberText.h"
#include "Tools/Common/CommandLine.h"

namespace {

// Chart geometry in SVG user units.
constexpr double kWidth = 640;
// The plot ends at kHeight; the SVG grows below it by one legend line per curve.
constexpr double kHeight = 400;
constexpr double kLeft = 80;  // room for the error tick labels and title
constexpr double kRight = 620;
constexpr double kTop = 40;      // room for the chart title
constexpr double kBottom = 340;  // room for the iteration tick labels and title

// Distinct colours for the first curves; later curves repeat them dashed.
const char* const kColours[] = {"#1f77b4", "#d62728", "#2ca02c", "#ff7f0e",
                                "#9467bd", "#8c564b", "#e377c2", "#7f7f7f"};
// Curve c takes colour c modulo this count, so the ninth curve reuses the first colour.
constexpr size_t kColourCount = sizeof kColours / sizeof kColours[0];

// Coordinates are written with two decimals, for example 265.00.
std::string Fixed(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

// Tick labels and sizes use %g, so 640 prints "640", 0.25 prints "0.25" and 0.00001 prints
// "1e-05".
std::string Figure(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// Makes text safe for SVG text and attribute values; used for the titles and legend labels.
std::string Escape(const std::string& text) {
    std::string escaped;
    for (char c : text) {
        switch (c) {
            case '&':
                escaped += "&amp;";
                break;
            case '<':
                escaped += "&lt;";
                break;
            case '>':
                escaped += "&gt;";
                break;
            case '"':
                escaped += "&quot;";
                break;
            default:
                // Control characters are not allowed in XML text.
                escaped += static_cast<unsigned char>(c) < 0x20 ? ' ' : c;
        }
    }
    return escaped;
}

// "Iteration 12:  Error = 0.0345": the iteration and the error text.
bool ProgressLine(const std::string& line, long long* iteration, std::string* error) {
    // The line is trimmed, then "Iteration " must match exactly, with that letter case and a
    // single space.
    std::string_view rest = Trim(line);
    const std::string_view head = "Iteration ";
    if (rest.substr(0, head.size()) != head) return false;
    rest.remove_prefix(head.size());
    const size_t colon = rest.find(':');
    if (colon == std::string_view::npos ||
        !ScanToolInteger(rest.substr(0, colon), 0, 1LL << 31, iteration)) {
        return false;
    }
    rest = Trim(rest.substr(colon + 1));
    const std::string_view word = "Error";
    if (rest.substr(0, word.size()) != word) return false;
    rest = Trim(rest.substr(word.size()));
    if (rest.empty() || rest.front() != '=') return false;
    *error = std::string(Trim(rest.substr(1)));
    return true;
}

// An error as KESTRAN writes it: a number as ScanToolReal reads it, or
// "nan" or "inf" (with a sign, in any letter case), which is NaN: a gap.
bool ScanError(std::string_view text, double* value) {
    // A text ScanToolReal accepts is taken as it is; only the words below are turned into a gap.
    if (ScanToolReal(text, value)) return true;
    std::string word(text);
    // One leading sign is dropped, so "-inf", "+NaN" and "Infinity" are all gaps.
    if (!word.empty() && (word[0] == '-' || word[0] == '+')) word.erase(0, 1);
    for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (word != "nan" && word != "inf" && word != "infinity") return false;
    *value = NAN;
    return true;
}

// Maps data values to chart positions along one axis.
struct Axis {
    // With log set, lo and hi are decades (log10 of values) while Place still takes plain values.
    double lo;
    double hi;
    double from;  // position of lo
    double to;    // position of hi
    bool log;
    double Place(double value) const {
        const double v = log ? std::log10(value) : value;
        // A linear map; for example, lo 0, hi 40, from 340 and to 40 place the value 10 at 340 +
        // 0.25 × (−300) = 265. Because from is the bottom, larger errors sit higher.
        return from + (v - lo) / (hi - lo) * (to - from);
    }
};

}  // namespace

// Lines that are not progress lines are skipped, but still counted, so error messages name the
// file's real line number.
ProgressCurve ReadProgress(std::istream& in, const std::string& fileName,
                           const std::string& label) {
    ProgressCurve curve;
    curve.label = label;
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        long long iteration = 0;
        std::string text;
        if (!ProgressLine(line, &iteration, &text)) continue;
        const std::string where = fileName + ":" + std::to_string(number) + ": ";
        double error = 0.0;
        // A progress line whose error is neither a number nor a NaN or infinity word stops the
        // read instead of being skipped.
        if (!ScanError(text, &error)) {
            throw ProgramError(where + "the error " + QuotedWord(std::string(text)) +
                               " is not a number");
        }
        // Iterations must rise strictly; a repeat or a step back is refused, so the x values of a
        // curve are always ordered.
        if (!curve.iterations.empty() && iteration <= curve.iterations.back()) {
            throw ProgramError(where + "iteration " + std::to_string(iteration) +
                               " does not follow iteration " +
                               std::to_string(curve.iterations.back()));
        }
        curve.iterations.push_back(static_cast<int>(iteration));
        curve.errors.push_back(error);
    }
    // A file without a single progress line is refused, so every curve returned has at least one
    // point.
    if (curve.iterations.empty()) {
        throw ProgramError(fileName +
                           ": no progress line (\"Iteration 1:  Error = ...\") in the file");
    }
    return curve;
}

namespace {

// The header of the progress file KESTRAN writes (its ProgressFile setting).
constexpr std::string_view kProgressHeader = "iteration,error,validation_error,seconds";

// The cells of a CSV line, split at every comma.
std::vector<std::string_view> Cells(std::string_view line) {
    // No quoting is recognised. Every comma splits, and each cell is trimmed: "5, 0.1,,2" gives
    // "5", "0.1", "" and "2", and a line with no comma gives one cell.
    std::vector<std::string_view> cells;
    for (;;) {
        const size_t comma = line.find(',');
        cells.push_back(Trim(line.substr(0, comma)));
        if (comma == std::string_view::npos) return cells;
        line.remove_prefix(comma + 1);
    }
}

// The training and validation curves of a progress file, after its header.
std::vector<ProgressCurve> ReadProgressCsv(std::istream& in, const std::string& fileName,
                                           const std::string& label) {
    ProgressCurve training;
    training.label = label;
    ProgressCurve validation;
    validation.label = label + " (validation)";
    bool validated = false;  // some validation cell is not empty
    std::string line;
    int number = 1;  // the header
    while (std::getline(in, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();  // a CRLF line end
        // Blank lines are skipped after the line number is counted.
        if (Trim(line).empty()) continue;
        const std::string where = fileName + ":" + std::to_string(number) + ": ";
        const std::vector<std::string_view> cells = Cells(line);
        // Exactly four cells are required, although the seconds cell is not read.
        if (cells.size() != 4) {
            throw ProgramError(where + "expected 4 cells (" + std::string(kProgressHeader) +
                               "), found " + std::to_string(cells.size()));
        }
        long long iteration = 0;
        if (!ScanToolInteger(cells[0], 0, 1LL << 31, &iteration)) {
            throw ProgramError(where + "the iteration " + QuotedWord(std::string(cells[0])) +
                               " is not a whole number");
        }
        if (!training.iterations.empty() && iteration <= training.iterations.back()) {
            throw ProgramError(where + "iteration " + std::to_string(iteration) +
                               " does not follow iteration " +
                               std::to_string(training.iterations.back()));
        }
        // An empty cell is a gap (without a validation set every validation
        // cell is empty).
        auto error = [&](std::string_view cell, const char* what) {
            double value = NAN;
            if (!cell.empty() && !ScanError(cell, &value)) {
                throw ProgramError(where + "the " + what + " " + QuotedWord(std::string(cell)) +
                                   " is not a number");
            }
            return value;
        };
        // The validation curve gets a point for every row, even an empty one, so both curves share
        // the same iterations.
        training.iterations.push_back(static_cast<int>(iteration));
        training.errors.push_back(error(cells[1], "error"));
        validation.iterations.push_back(static_cast<int>(iteration));
        validation.errors.push_back(error(cells[2], "validation error"));
        validated = validated || !cells[2].empty();
    }
    if (training.iterations.empty()) {
        throw ProgramError(fileName + ": no iteration after the header line");
    }
    std::vector<ProgressCurve> curves = {training};
    // The validation curve is returned only when at least one of its cells held a value.
    if (validated) curves.push_back(validation);
    return curves;
}

}  // namespace

std::vector<ProgressCurve> ReadProgressCurves(std::istream& in, const std::string& fileName,
                                              const std::string& label) {
    // An empty stream skips the header check and falls through to ReadProgress, which refuses it.
    const int first = in.peek();
    if (first != std::char_traits<char>::eof()) {
        std::string header;
        const std::streampos start = in.tellg();
        std::getline(in, header);
        if (!header.empty() && header.back() == '\r') header.pop_back();
        if (Trim(header) == kProgressHeader) return ReadProgressCsv(in, fileName, label);
        // Reading the first line may have set eof, for example on a one-line file without a
        // newline; clear resets that so seekg can rewind to the start for ReadProgress.
        in.clear();
        in.seekg(start);
    }
    return {ReadProgress(in, fileName, label)};
}

ProgressRun ReadProgressRun(std::istream& in) {
    ProgressRun run;
    // Each keyword is paired with the field of run that its value fills; keywords not found leave
    // their field empty.
    const struct {
        const char* keyword;
        std::string* value;
    } settings[] = {{"ProgressFile", &run.progressFile},
                    {"TrainingFile", &run.trainingFile},
                    {"ValidationFile", &run.validationFile},
                    {"ErrorFunction", &run.errorFunction}};
    std::string word;
    while (in >> word) {
        // A word starting with "//" starts a comment, and the rest of its line is thrown away.
        if (word.compare(0, 2, "//") == 0) {
            std::getline(in, word);
            continue;
        }
        for (const auto& setting : settings) {
            if (!KQ::Is(word, setting.keyword)) continue;
            char separator = 0;
            // After the keyword, one non-blank character is read as the separator, then the next
            // whitespace-delimited word is the value. The first keyword that matches wins.
            if (in >> separator) in >> *setting.value;
            break;
        }
    }
    return run;
}

std::string PerRow(std::vector<ProgressCurve>* curves, const std::string& errorFunction,
                   long long trainingRows, long long validationRows) {
    // Mean squared errors are only retitled; the values are left as they are.
    if (KQ::Is(errorFunction, "MeanSquaredError")) return "root mean squared error";
    if (!KQ::Is(errorFunction, "CrossEntropy")) return "error";
    // Cross-entropy is divided per row: the first curve by trainingRows and every later one by
    // validationRows; a count of 0 or less divides by 1.
    for (size_t c = 0; c < curves->size(); ++c) {
        const long long rows = c == 0 ? trainingRows : validationRows;
        for (double& error : (*curves)[c].errors) error /= rows > 0 ? rows : 1;
    }
    return "cross-entropy per row";
}

bool NeedsLogScale(const std::vector<ProgressCurve>& curves) {
    // NaN gaps are ignored; with no values at all, lo stays at +inf and hi at −inf, so the test
    // below fails.
    double lo = INFINITY;
    double hi = -INFINITY;
    for (const ProgressCurve& curve : curves) {
        for (double error : curve.errors) {
            if (std::isnan(error)) continue;
            lo = std::min(lo, error);
            hi = std::max(hi, error);
        }
    }
    // Log scale only for all-positive errors spanning more than a factor of 100; for example,
    // 0.002 to 0.5 qualifies, and 0 to 5 does not.
    return lo > 0.0 && std::isfinite(hi) && hi > 100.0 * lo;
}

std::vector<double> NiceTicks(double lo, double hi, int count) {
    // An empty or reversed range is widened to at least 1, or a tenth of |lo|, so the step below
    // is always positive.
    if (!(hi > lo)) hi = lo + std::max(1.0, std::fabs(lo) / 10);
    const double rough = (hi - lo) / count;
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    // The step is the smallest of 1, 2 or 5 times a power of ten that is at least the rough step,
    // else 10 times it. For example, lo 0, hi 37 and count 6 give a rough step of 6.17, power 1,
    // step 10 and ticks 0, 10, 20, 30, 40.
    double step = 10.0 * power;
    for (double factor : {1.0, 2.0, 5.0}) {
        if (factor * power >= rough) {
            step = factor * power;
            break;
        }
    }
    std::vector<double> ticks;
    // The 1e-9 nudges keep rounding error from adding a tick: 0.3 / 0.1 is 2.9999999999999996, and
    // the nudge still floors it to 3. The outer ticks always enclose lo and hi.
    const long first = static_cast<long>(std::floor(lo / step + 1e-9));
    const long last = static_cast<long>(std::ceil(hi / step - 1e-9));
    for (long k = first; k <= last; ++k) ticks.push_back(k * step);
    return ticks;
}

namespace {

// The line of curve c: its colour, width and dashes. The first is solid and
// widest, drawn first; the others narrower, each with its own dashes, so
// that where curves coincide the ones beneath show between the dashes.
std::string Stroke(size_t c) {
    // The first curve is solid and 3 wide. Curve c after it is 1.75 wide with dash pattern (c − 1)
    // modulo 4, so dashes repeat every four curves.
    const char* const dashes[] = {"8 4", "2 3", "12 3 2 3", "4 6"};
    std::string stroke = "stroke=\"" + std::string(kColours[c % kColourCount]) +
                         "\" stroke-width=\"" + (c == 0 ? "3" : "1.75") + "\"";
    if (c > 0) stroke += " stroke-dasharray=\"" + std::string(dashes[(c - 1) % 4]) + "\"";
    return stroke;
}

// text cut to at most kLegendCharacters characters (UTF-8 sequences kept
// whole), the last of them an ellipsis when it was cut.
std::string LegendLabel(const std::string& text) {
    // Characters are counted by the bytes that do not have the form 10xxxxxx, that is, by the
    // first bytes of UTF-8 sequences.
    size_t characters = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        if (++characters == kLegendCharacters) {
            // Does more than this last character follow?
            size_t next = i + 1;
            while (next < text.size() && (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80) {
                ++next;
            }
            // When more text follows, the cut is made just before the kLegendCharacters-th
            // character, and the ellipsis takes its place, so the label keeps exactly
            // kLegendCharacters characters.
            if (next < text.size()) return text.substr(0, i) + "\u2026";
            return text;
        }
    }
    return text;
}

}  // namespace

std::string DrawProgressChart(const std::vector<ProgressCurve>& curves, const std::string& title,
                              const std::string& errorTitle) {
    // Relies on curves being non-empty and each curve having at least one iteration, which
    // ReadProgress and ReadProgressCsv make sure of by refusing empty files.
    int firstIteration = curves.front().iterations.front();
    int lastIteration = firstIteration;
    double lowest = INFINITY;
    double highest = -INFINITY;
    for (const ProgressCurve& curve : curves) {
        firstIteration = std::min(firstIteration, curve.iterations.front());
        lastIteration = std::max(lastIteration, curve.iterations.back());
        for (double error : curve.errors) {
            if (std::isnan(error)) continue;
            lowest = std::min(lowest, error);
            highest = std::max(highest, error);
        }
    }
    // When every error is a gap, lowest stays above highest; both are set to 0 so the y ticks
    // still cover a range.
    if (!(lowest <= highest)) lowest = highest = 0.0;  // gaps only

    std::vector<double> xTicks = NiceTicks(firstIteration, lastIteration, 8);
    // When NiceTicks would step by less than 1, each whole iteration becomes a tick instead. For
    // example, iterations 1 to 3 would give steps of 0.5, so the ticks become 1, 2, 3. A single
    // iteration 5 gets 5 and 6, so the axis still has a span.
    if (xTicks.size() > 1 && xTicks[1] - xTicks[0] < 1.0) {
        xTicks.clear();  // at most one tick per iteration
        for (int i = firstIteration; i <= std::max(lastIteration, firstIteration + 1); ++i) {
            xTicks.push_back(i);
        }
    }
    // The x axis runs from the first to the last tick, which enclose every iteration.
    const Axis x{xTicks.front(), xTicks.back(), kLeft, kRight, false};

    const bool log = NeedsLogScale(curves);
    std::vector<double> yTicks;  // in axis units: the value, or its decade
    if (log) {
        const int lo = static_cast<int>(std::floor(std::log10(lowest)));
        const int hi = static_cast<int>(std::ceil(std::log10(highest)));
        // Decades are labelled with a stride that keeps the count near eight. For example, errors
        // from 0.003 to 12 give decades −3 to 2 with stride 1, while 20 decades give stride 3.
        const int stride = (hi - lo + 7) / 8;  // at most about eight labelled decades
        for (int d = lo; d <= hi; d += stride) yTicks.push_back(d);
        // When the stride jumps past the top decade, one more tick is added so the axis still
        // reaches the highest error.
        if (yTicks.back() < hi) yTicks.push_back(yTicks.back() + stride);
    } else {
        // The linear scale always includes 0, so the curves are drawn against a zero baseline.
        yTicks = NiceTicks(std::min(0.0, lowest), std::isfinite(highest) ? highest : lowest, 6);
    }
    // The y axis runs from kBottom up to kTop, putting larger errors higher; log passes Place the
    // decades.
    const Axis y{yTicks.front(), yTicks.back(), kBottom, kTop, log};

    // The legend, a line per curve, runs under the axis title.
    const double legendTop = kHeight + 4;
    // Each legend line takes 18 units, with 8 units of margin below the last one.
    const double height = legendTop + 18 * static_cast<double>(curves.size()) + 8;

    std::string svg;
    svg += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + Figure(kWidth) + "\" height=\"" +
           Figure(height) + "\" viewBox=\"0 0 " + Figure(kWidth) + " " + Figure(height) +
           "\" font-family=\"sans-serif\" font-size=\"12\">\n";
    svg += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    if (!title.empty()) {
        svg += "<text x=\"" + Fixed((kLeft + kRight) / 2) + "\" y=\"24\" text-anchor=\"middle\" " +
               "font-size=\"15\">" + Escape(title) + "</text>\n";
    }

    // Grid lines and tick labels.
    svg += "<g stroke=\"#dddddd\" stroke-width=\"1\">\n";
    for (double t : xTicks) {
        const std::string px = Fixed(x.Place(t));
        svg += "<line x1=\"" + px + "\" y1=\"" + Fixed(kTop) + "\" x2=\"" + px + "\" y2=\"" +
               Fixed(kBottom) + "\"/>\n";
    }
    for (double t : yTicks) {
        // Log ticks are decades, so they are turned back into values before Place takes log10
        // again.
        const std::string py = Fixed(y.Place(log ? std::pow(10.0, t) : t));
        svg += "<line x1=\"" + Fixed(kLeft) + "\" y1=\"" + py + "\" x2=\"" + Fixed(kRight) +
               "\" y2=\"" + py + "\"/>\n";
    }
    svg += "</g>\n<g fill=\"#333333\">\n";
    for (double t : xTicks) {
        svg += "<text x=\"" + Fixed(x.Place(t)) + "\" y=\"" + Fixed(kBottom + 18) +
               "\" text-anchor=\"middle\">" + Figure(t) + "</text>\n";
    }
    for (double t : yTicks) {
        const double value = log ? std::pow(10.0, t) : t;
        // The 4-unit drop centres a 12-unit label on its grid line.
        svg += "<text x=\"" + Fixed(kLeft - 8) + "\" y=\"" + Fixed(y.Place(value) + 4) +
               "\" text-anchor=\"end\">" + Figure(value) + "</text>\n";
    }
    svg += "<text x=\"" + Fixed((kLeft + kRight) / 2) + "\" y=\"" + Fixed(kBottom + 42) +
           "\" text-anchor=\"middle\">iteration</text>\n";
    // The error title is rotated about its own anchor to run up the left margin, and it notes when
    // the scale is logarithmic.
    svg += "<text x=\"20\" y=\"" + Fixed((kTop + kBottom) / 2) +
           "\" text-anchor=\"middle\" transform=\"rotate(-90 20 " + Fixed((kTop + kBottom) / 2) +
           ")\">" + Escape(errorTitle) + (log ? " (log scale)" : "") + "</text>\n";
    svg += "</g>\n";
    // The frame is drawn after the grid so it lies on top of the outer grid lines.
    svg += "<rect x=\"" + Fixed(kLeft) + "\" y=\"" + Fixed(kTop) + "\" width=\"" +
           Fixed(kRight - kLeft) + "\" height=\"" + Fixed(kBottom - kTop) +
           "\" fill=\"none\" stroke=\"#333333\"/>\n";

    // The curves: a path that moves past every gap; a point with gaps on
    // both sides is a dot.
    for (size_t c = 0; c < curves.size(); ++c) {
        const ProgressCurve& curve = curves[c];
        std::string path;
        std::string dots;
        const size_t n = curve.errors.size();
        for (size_t i = 0; i < n; ++i) {
            if (std::isnan(curve.errors[i])) continue;
            // A point joins the previous one only when that one is not a gap; otherwise "M" starts
            // a new stretch after the gap.
            const bool joined = i > 0 && !std::isnan(curve.errors[i - 1]);
            const std::string px = Fixed(x.Place(curve.iterations[i]));
            const std::string py = Fixed(y.Place(curve.errors[i]));
            if (!path.empty()) path += ' ';
            path += (joined ? "L" : "M") + px + "," + py;
            // A point with gaps or the curve's ends on both sides draws nothing on its own with
            // "M", so it is marked with a dot in the curve's colour.
            if (!joined && (i + 1 == n || std::isnan(curve.errors[i + 1]))) {
                dots += "<circle cx=\"" + px + "\" cy=\"" + py + "\" r=\"2.5\" fill=\"" +
                        kColours[c % kColourCount] + "\"/>\n";
            }
        }
        // A curve of gaps only gets no path element.
        if (!path.empty()) {
            svg += "<path fill=\"none\" " + Stroke(c) + " d=\"" + path + "\"/>\n";
        }
        svg += dots;
    }
    for (size_t c = 0; c < curves.size(); ++c) {
        // Legend lines follow the curves' order, each 18 units below the last, with a stroke
        // sample using the same Stroke as the curve.
        const double ly = legendTop + 14 + 18 * static_cast<double>(c);
        svg += "<line x1=\"" + Fixed(kLeft) + "\" y1=\"" + Fixed(ly) + "\" x2=\"" +
               Fixed(kLeft + 30) + "\" y2=\"" + Fixed(ly) + "\" " + Stroke(c) + "/>\n";
        svg += "<text x=\"" + Fixed(kLeft + 38) + "\" y=\"" + Fixed(ly + 4) + "\">" +
               Escape(LegendLabel(curves[c].label)) + "</text>\n";
    }
    svg += "</svg>\n";
    return svg;
}
