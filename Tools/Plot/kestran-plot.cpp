// kestran-plot: the error per iteration of KESTRAN runs as an SVG chart.

#include <filesystem>
#include <fstream>
#include <iostream>

#include "ProgramSupport/ProgramFiles.h"
#include "Tools/Common/CommandLine.h"
#include "Tools/Plot/ProgressChart.h"

namespace {

const ToolInfo kInfo = {
    "kestran-plot",
    "Usage: kestran-plot PROGRESS.txt [PROGRESS2.txt ...] OUT.svg [options]\n"
    "\n"
    "Draws the error per iteration from KESTRAN's standard output (its lines\n"
    "\"Iteration N:  Error = E\"; other lines are skipped) or from the CSV file\n"
    "of its ProgressFile setting as a line chart in the SVG file OUT.svg, which\n"
    "any web browser shows. Several files give several curves, each labelled\n"
    "with its file name; a progress file with validation errors (KESTRAN's\n"
    "ValidationFile setting) gives the validation curve beside the training\n"
    "curve. The error axis is logarithmic when the errors span more than two\n"
    "decades.\n"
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
    "  kestran-plot iris-progress.csv iris-progress.svg\n",
    {{"--title", true}}};

int Plot(const CommandLine& line) {
    if (line.positionals.size() < 2) {
        throw ProgramError(
            "Usage: kestran-plot PROGRESS.txt [PROGRESS2.txt ...] OUT.svg "
            "(see kestran-plot --help)");
    }
    const std::string& chartFile = line.positionals.back();
    if (std::filesystem::path(chartFile).extension() != ".svg") {
        throw ProgramError("kestran-plot: the last file, " + chartFile +
                           ", is the chart to write and must end in .svg");
    }
    std::vector<TProtectedFile> protect;
    for (size_t i = 0; i + 1 < line.positionals.size(); ++i) {
        protect.push_back({"progress file", line.positionals[i]});
    }
    CheckProgramOutput(chartFile, CannotWrite("chart"), protect);

    std::vector<ProgressCurve> curves;
    for (size_t i = 0; i + 1 < line.positionals.size(); ++i) {
        const std::string& file = line.positionals[i];
        std::ifstream in;
        OpenProgramInput(file, "progress", in);
        for (ProgressCurve& curve :
             ReadProgressCurves(in, file, std::filesystem::path(file).stem().string())) {
            curves.push_back(std::move(curve));
        }
    }
    const std::string chart = DrawProgressChart(curves, line.Get("--title"));
    WriteProgramOutput(chartFile, CannotWrite("chart"), [&](std::ostream& out) { out << chart; });
    std::cout << "wrote " << chartFile << ": " << curves.size()
              << (curves.size() == 1 ? " curve" : " curves")
              << (NeedsLogScale(curves) ? ", error on a log scale" : "") << "\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv) { return RunTool(kInfo, argc, argv, Plot); }
