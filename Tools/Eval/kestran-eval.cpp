// kestran-eval: applies a network to a data set and reports how it does.

#include <fstream>
#include <iostream>
#include <memory>

#include "DataObject/Data.h"
#include "DataObject/TDataColumns.h"
#include "KQmessage/KeywordText.h"
#include "KQmessage/NumberText.h"
#include "NeuralNets/Support/TThreadTeam.h"
#include "NeuralNets/TBasicNetwork.h"
#include "ProgramSupport/ProgramFiles.h"
#include "Tools/Common/ClassNames.h"
#include "Tools/Common/CommandLine.h"
#include "Tools/Eval/Evaluation.h"

namespace {

// Holds the tool's name, its help text and the options it accepts; each of the three options takes
// a value, as the help text shows.
const ToolInfo kInfo = {
    "kestran-eval",
    "Usage: kestran-eval NET.wgt DATA.dat [options]\n"
    "\n"
    "Applies the network of NET.wgt to every row of the data set file DATA.dat\n"
    "and prints a short report:\n"
    "  rows            the number of rows\n"
    "  RMS error       the root mean squared error over all rows and outputs\n"
    "                  (KESTRAN's MeanSquaredError measure)\n"
    "  cross-entropy   when every expected output lies in [0, 1]: the\n"
    "                  cross-entropy summed over all rows and outputs\n"
    "                  (KESTRAN's CrossEntropy measure)\n"
    "  RMSE, MAE, R2   for a network made for numeric targets (kestran-create\n"
    "                  with a data set of kestran-import --outputs): the root\n"
    "                  mean squared error, the mean absolute error and the\n"
    "                  coefficient of determination (the mean over the\n"
    "                  outputs), in the targets' own units also when the\n"
    "                  network scales its targets (--standardize-targets;\n"
    "                  the RMS error and the cross-entropy above are then\n"
    "                  KESTRAN's, on the scaled targets)\n"
    "  accuracy        when every row's expected outputs are one-hot (one 1,\n"
    "                  the others 0): the percentage of rows whose largest\n"
    "                  output is the expected class; then the balanced\n"
    "                  accuracy (the mean of the classes' recalls), the\n"
    "                  confusion matrix, and each class's precision, recall,\n"
    "                  F1 score and support with their macro and weighted\n"
    "                  averages, as scikit-learn's classification_report\n"
    "                  gives them. Class names come from the comment\n"
    "                  kestran-import writes into DATA.dat, or from the\n"
    "                  network; long ones are cut in the report.\n"
    "The network must fit the data: as many inputs and outputs as the data\n"
    "set's rows deliver. The rows are computed many at a time on every thread,\n"
    "with the digits of the network applied to one row after the other.\n"
    "\n"
    "Options:\n"
    "  --predictions OUT.csv  write the outputs of every row to OUT.csv: a header\n"
    "                         line, then one line per row with the outputs and,\n"
    "                         for one-hot data, the predicted class\n"
    "  --features LIST        use only these input columns of DATA.dat, in this\n"
    "                         order, as KESTRAN's Features setting does: numbers\n"
    "                         counted from 0 or ranges such as 2-5, separated by\n"
    "                         commas\n"
    "  --threads N            threads that compute the rows, 1 to 256 (default:\n"
    "                         as many as the work pays for, at most one per\n"
    "                         processor); the outputs are the same for every\n"
    "                         count\n"
    "  --help, -h             this text\n"
    "  --version              the version\n"
    "\n"
    "Example:\n"
    "  kestran-eval iris-trained.wgt iris-test.dat --predictions iris-test.csv\n",
    {{"--predictions", true}, {"--features", true}, {"--threads", true}}};

// Runs the tool's work once RunTool has parsed the command line: checks the arguments, reads the
// network and the data set, narrows the inputs if asked, checks that the two fit, finds class
// names, evaluates and prints the report. Every failure is thrown as ProgramError; success returns
// 0.
int Eval(const CommandLine& line) {
    if (line.positionals.size() != 2) {
        throw ProgramError(
            "Usage: kestran-eval NET.wgt DATA.dat [options] (see kestran-eval --help)");
    }
    const std::string& networkFile = line.positionals[0];
    const std::string& dataFile = line.positionals[1];

    // Zero means no count was given, so Evaluate picks one for the work. A given count must lie in
    // 1..TThreadTeam::kMaxThreads, or IntegerOption rejects it.
    const int threads =
        line.Has("--threads")
            ? static_cast<int>(IntegerOption(kInfo, "--threads", line.Get("--threads"), 1,
                                             TThreadTeam::kMaxThreads))
            : 0;  // a count for the work (DefaultThreads)
    const std::string predictionsFile = line.Get("--predictions");
    // The predictions path is checked before the network and data are read, so a bad path fails
    // before the slow work. The two input files are passed along with their roles.
    if (line.Has("--predictions")) {
        CheckProgramOutput(predictionsFile, CannotWrite("predictions"),
                           {{"network file", networkFile}, {"data file", dataFile}});
    }
    std::unique_ptr<TBasicNetwork> network = ReadNetworkFile(networkFile);
    std::unique_ptr<Data> data = ReadDataSetFile(dataFile);

    // The list may hold single numbers and ranges, each in 0..inputs-1, and no more entries than
    // there are inputs. Example: with 4 inputs, "2-3,0" gives {2, 3, 0}, while "0-4" fails because
    // 4 is out of range. A data set without inputs rejects every list.
    if (line.Has("--features")) {
        std::vector<long long> columns;
        const int inputs = data->GetNumInputs();
        if (inputs <= 0 ||
            !ScanToolIntegerList(line.Get("--features"), 0, inputs - 1, true, &columns) ||
            static_cast<long long>(columns.size()) > inputs) {
            throw ProgramError("kestran-eval: --features needs input columns of " + dataFile +
                               " (it has " + std::to_string(inputs) +
                               " inputs, numbered from 0), at most one per input, separated by "
                               "commas, not " +
                               QuotedWord(line.Get("--features")));
        }
        // Every value lies below the input count, which is an int, so narrowing from long long
        // loses nothing.
        const std::vector<int> selection(columns.begin(), columns.end());
        data->SetInputFeatures(static_cast<int>(selection.size()), selection.data());
    }
    // The check comes after the feature selection, so the network is compared with the narrowed
    // input count, not the file's full one.
    const std::string problem = CheckNetworkFitsData(network.get(), data.get());
    if (!problem.empty()) {
        throw ProgramError("Network file " + networkFile + " and data file " + dataFile + ": " +
                           problem);
    }

    // The data file is opened a second time as plain text to read the class names that
    // kestran-import leaves in its leading comment.
    std::ifstream dataText;
    OpenProgramInput(dataFile, "data", dataText);
    std::vector<std::string> classNames = ReadClassNames(dataText, data->GetNumOutputs());
    const TDataColumns* columns = network->GetDataColumns();
    // The network's own class list is used only when the file gave no names and the list has
    // exactly one name per output; a list of any other length is ignored.
    if (classNames.empty() && columns != nullptr &&
        static_cast<int>(columns->classes.size()) == data->GetNumOutputs()) {
        classNames = columns->classes;
    }

    // The predictions go straight into the file that replaces the old one
    // whole when everything is written.
    Evaluation evaluation;
    // Evaluate runs inside the writer's callback, so rows stream into the predictions file while
    // the result is captured by reference. The report is printed only after the file is complete.
    if (line.Has("--predictions")) {
        WriteProgramOutput(predictionsFile, CannotWrite("predictions"), [&](std::ostream& out) {
            evaluation = Evaluate(network.get(), data.get(), classNames, &out, threads);
        });
    } else {
        evaluation = Evaluate(network.get(), data.get(), classNames, nullptr, threads);
    }
    std::cout << FormatEvaluation(evaluation);
    return 0;
}

}  // namespace

// RunTool handles --help, --version and errors; Eval does the tool's own work.
int main(int argc, char** argv) { return RunTool(kInfo, argc, argv, Eval); }
