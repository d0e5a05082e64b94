// kestran-plot: the error per iteration of KESTRAN runs as an SVG chart.

#include <filesystem>
#include <fstream>
#include <iostream>

#include "FileHandler/Filer.h"
#include "ProgramSupport/ProgramError.h"
#include "ProgramSupport/ProgramFiles.h"
#include "Tools/Common/CommandLine.h"
#include "Tools/Plot/ProgressChart.h"

namespace {

const ToolInfo kInfo = {
    "kestran-plot",
    "Usage: kestran-plot PROGRESS [PROGRESS2 ...] OUT.svg [options]\n"
    "\n"
    "Draws the error per iteration of KESTRAN runs as a line chart in the SVG\n"
    "file OUT.svg, which any web browser shows. Each PROGRESS is one of:\n"
    "  - KESTRAN's standard output (its lines \"Iteration N:  Error = E\"; other\n"
    "    lines are skipped);\n"
    "  - the CSV file of its ProgressFile setting, whose validation errors\n"
    "    (ValidationFile) give a second curve beside the training curve;\n"
    "  - the parameter file of a run with a ProgressFile: its progress file is\n"
    "    drawn per row, so that the training and validation curves compare (a\n"
    "    cross-entropy, which KESTRAN sums over the rows, divided by the rows\n"
    "    of TrainingFile and ValidationFile; a root mean squared error is a\n"
    "    mean already). The axis title says which.\n"
    "Otherwise the errors are drawn as KESTRAN printed them. Several files give\n"
    "several curves, each labelled with its file name; the legend under the\n"
    "chart cuts long names with an ellipsis. Each curve has its own colour and\n"
    "dashes, so that curves that coincide stay visible. An error that is not a\n"
    "number (nan, inf, an empty cell) leaves a gap. The error axis is\n"
    "logarithmic when the errors span more than two decades.\n"
    "\n"
    "Options:\n"
    "  --title TEXT  a title above the chart\n"
    "  --help, -h    this text\n"
    "  --version     the version\n"
    "\n"
    "Example:\n"
    "  KESTRAN iris.par > iris-progress.txt\n"
    "  kestran-plot iris-progress.txt iris-progress.svg --title \"iris, 4-6-3\"\n"
    "  (with ProgressFile : iris-progress.csv in iris.par:)\n"
    "  kestran-plot iris.par iris-progress.svg\n",
    {{"--title", true}}};

// The rows of a data set file, from its header.
long long DataRows(const std::string& path) {
    std::ifstream in;
    OpenProgramInput(path, "data", in);
    FileTools tools;
    tools.SetLine(1);
    try {
        tools.ExpectBlockStart(tools.ReadStatement(in, nullptr, false), in, "DATASET");
        // rows starts at -1, so the caller gets -1 if ReadDataSetHeader leaves it untouched.
        int inputs = 0, expected = 0, generated = 0, errors = 0, rows = -1;
        Statement statement;
        ReadDataSetHeader(tools, in, &inputs, &expected, &generated, &errors, &rows, &statement);
        return rows;
    } catch (const FileTools::Error& error) {
        // The FileTools error is rethrown as a ProgramError that names the data file and its line.
        throw ProgramError(
            FileErrorLine(path, error.GetLine(), error.GetMessage(), error.GetCause()));
    }
}

// The curves of one file on the command line and the title of their error
// axis: a progress file as it is, or the progress file of a parameter file
// per row.
std::vector<ProgressCurve> ReadPlotInput(const std::string& file, std::string* errorTitle) {
    std::ifstream in;
    OpenProgramInput(file, "progress", in);
    // The label is the file name without directory or extension: "runs/iris-progress.txt" gives
    // "iris-progress".
    const std::string label = std::filesystem::path(file).stem().string();
    try {
        std::vector<ProgressCurve> curves = ReadProgressCurves(in, file, label);
        *errorTitle = "error";
        return curves;
    } catch (const ProgramError&) {
        // Perhaps a parameter file: it names the progress file.
        in.clear();
        in.seekg(0);
        const ProgressRun run = ReadProgressRun(in);
        // A file that names no progress file rethrows the original error, which says why it is not
        // a progress file.
        if (run.progressFile.empty()) throw;
        std::ifstream progress;
        OpenProgramInput(run.progressFile, "progress", progress);
        std::vector<ProgressCurve> curves = ReadProgressCurves(
            progress, run.progressFile, std::filesystem::path(run.progressFile).stem().string());
        // A run that names no training or validation file passes 0 rows for it to PerRow.
        const long long training = run.trainingFile.empty() ? 0 : DataRows(run.trainingFile);
        const long long validation = run.validationFile.empty() ? 0 : DataRows(run.validationFile);
        *errorTitle = PerRow(&curves, run.errorFunction, training, validation);
        return curves;
    }
}

int Plot(const CommandLine& line) {
    if (line.positionals.size() < 2) {
        throw ProgramError(
            "Usage: kestran-plot PROGRESS [PROGRESS2 ...] OUT.svg (see kestran-plot --help)");
    }
    // The last positional is the chart to write; every earlier one is an input.
    const std::string& chartFile = line.positionals.back();
    if (std::filesystem::path(chartFile).extension() != ".svg") {
        throw ProgramError("kestran-plot: the last file, " + chartFile +
                           ", is the chart to write and must end in .svg");
    }
    // Every input is passed to CheckProgramOutput as a protected progress file, before any input
    // is read or the chart written.
    std::vector<TProtectedFile> protect;
    for (size_t i = 0; i + 1 < line.positionals.size(); ++i) {
        protect.push_back({"progress file", line.positionals[i]});
    }
    CheckProgramOutput(chartFile, CannotWrite("chart"), protect);

    std::vector<ProgressCurve> curves;
    std::string errorTitle;
    for (size_t i = 0; i + 1 < line.positionals.size(); ++i) {
        const std::string& file = line.positionals[i];
        std::string title;
        std::vector<ProgressCurve> read = ReadPlotInput(file, &title);
        // Curves of different measures share the plain title.
        errorTitle = i == 0 || title == errorTitle ? title : "error";
        // A plain progress file with two curves holds both training and validation errors
        // unscaled.
        if (title == "error" && read.size() > 1) {
            std::cerr << "kestran-plot: " << file
                      << ": training and validation errors drawn as KESTRAN printed them (sums "
                         "over different rows for a cross-entropy); give the parameter file to "
                         "draw them per row"
                      << std::endl;
        }
        // Curves are appended in command-line order, which is the order they are drawn and listed
        // in the legend.
        for (ProgressCurve& curve : read) curves.push_back(std::move(curve));
    }
    const std::string chart = DrawProgressChart(curves, line.Get("--title"), errorTitle);
    WriteProgramOutput(chartFile, CannotWrite("chart"), [&](std::ostream& out) { out << chart; });
    // For example "wrote a.svg: 2 curves, cross-entropy per row on a log scale". With the plain
    // title, ", error" is shown only on a log scale.
    std::cout << "wrote " << chartFile << ": " << curves.size()
              << (curves.size() == 1 ? " curve" : " curves")
              << (errorTitle != "error"   ? ", " + errorTitle
                  : NeedsLogScale(curves) ? ", error"
                                          : "")
              << (NeedsLogScale(curves) ? " on a log scale" : "") << "\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv) { return RunTool(kInfo, argc, argv, Plot); }
