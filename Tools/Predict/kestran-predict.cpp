// kestran-predict: a trained network applied to new rows of a CSV file.

#include <fstream>
#include <iostream>
#include <memory>

#include "NeuralNets/TBasicNetwork.h"
#include "ProgramSupport/ProgramFiles.h"
#include "Tools/Common/CommandLine.h"
#include "Tools/Import/CsvReader.h"
#include "Tools/Predict/Prediction.h"

namespace {

// The help text and the options the command line accepts; the flag beside each option name marks
// whether it takes a value, so --decimal-comma stands alone while --delimiter and --unknown-levels
// each take the argument after them.
const ToolInfo kInfo = {
    "kestran-predict",
    "Usage: kestran-predict NETWORK ROWS.csv PREDICTIONS.csv [options]\n"
    "\n"
    "Applies a trained network to the rows of a CSV file with a header line\n"
    "and writes a CSV file of predictions, a header line first and then one\n"
    "line per row, in the order of ROWS.csv:\n"
    "  for a classifier: a column prediction, the label of the class with the\n"
    "    largest output, then one column per class, named by its label, with\n"
    "    the network's output (the class's probability for a softmax output\n"
    "    layer);\n"
    "  for numeric targets: one column per target, named as the target column\n"
    "    was, with the prediction in the target's own units (also when the\n"
    "    network scales its targets).\n"
    "\n"
    "A network made from a data set of kestran-import (kestran-create\n"
    "--standardize or --data) knows its input columns by name: they are found\n"
    "in the header line wherever they stand, and other columns (the target,\n"
    "an identifier) are ignored. Text columns are encoded one-hot over the\n"
    "levels seen in training, numbers as kestran-import reads them; a missing\n"
    "cell (empty, NA, NaN or ?) takes the training mean the network holds\n"
    "(kestran-import --missing mean), and is refused without one. A network\n"
    "without that knowledge takes its inputs from the first fields of each\n"
    "row, and names its classes (softmax) or outputs by number.\n"
    "\n"
    "Options:\n"
    "  --delimiter C          comma, semicolon or tab (default: from the first\n"
    "                         line)\n"
    "  --decimal-comma        numbers are written with a decimal comma (1,5)\n"
    "  --unknown-levels RULE  a cell of a text column that was not seen in\n"
    "                         training: refuse (the default: the line and the\n"
    "                         column are named) or zero (encoded as none of\n"
    "                         the levels)\n"
    "  --help, -h             this text\n"
    "  --version              the version\n"
    "\n"
    "Each value is written with the fewest digits that read back as the same\n"
    "number: the outputs kestran-eval --predictions gives for the same rows.\n"
    "\n"
    "Example:\n"
    "  kestran-predict iris-trained.wgt new-flowers.csv predictions.csv\n",
    {{"--delimiter", true}, {"--decimal-comma", false}, {"--unknown-levels", true}}};

// Accepts either the name or the character itself, so "semicolon" and ";" both give ';'. When the
// option is absent it returns 0, which is passed on to CsvReader: the case the help text describes
// as taking the delimiter from the first line. Any other value ends the run with the value quoted.
char Delimiter(const CommandLine& line) {
    if (!line.Has("--delimiter")) return 0;
    const std::string name = line.Get("--delimiter");
    if (name == "comma" || name == ",") return ',';
    if (name == "semicolon" || name == ";") return ';';
    if (name == "tab" || name == "\t") return '\t';
    throw ProgramError(std::string(kInfo.name) +
                       ": --delimiter must be comma, semicolon or tab, not \"" + name + "\"");
}

// Every argument and the output path are checked before the network or the rows are read. The
// network is then read and checked before the rows are opened, so a network the evaluator refuses
// is reported before any row is touched.
int Predict(const CommandLine& line) {
    if (line.positionals.size() != 3) {
        throw ProgramError(
            "Usage: kestran-predict NETWORK ROWS.csv PREDICTIONS.csv (see kestran-predict "
            "--help)");
    }
    const std::string& networkFile = line.positionals[0];
    const std::string& rowsFile = line.positionals[1];
    const std::string& predictionsFile = line.positionals[2];
    PredictOptions options;
    options.decimalComma = line.Has("--decimal-comma");
    // Anything but the two words is refused rather than taken as refuse, so a misspelt rule such
    // as "zeros" cannot quietly change how unseen levels are encoded.
    const std::string unknown = line.Get("--unknown-levels", "refuse");
    if (unknown != "refuse" && unknown != "zero") {
        throw ProgramError("kestran-predict: --unknown-levels must be refuse or zero, not \"" +
                           unknown + "\"");
    }
    options.unknownLevelsZero = unknown == "zero";
    const char delimiter = Delimiter(line);
    // Runs before any input is opened, and is given the two input files by their roles, so a
    // problem with the predictions path is reported first.
    CheckProgramOutput(predictionsFile, CannotWrite("predictions"),
                       {{"network file", networkFile}, {"CSV file", rowsFile}});

    std::unique_ptr<TBasicNetwork> network = ReadNetworkFile(networkFile);
    // An empty string means the network can be applied; otherwise the one-line reason is reported
    // with the network file's name.
    const std::string problem = CheckPredictionSetup(network.get());
    if (!problem.empty()) throw ProgramError("Network file " + networkFile + ": " + problem);

    std::ifstream in;
    OpenProgramInput(rowsFile, "CSV", in);
    // delimiter is 0 here unless --delimiter was given.
    CsvReader reader(in, rowsFile, delimiter);
    int rows = 0;
    WriteProgramOutput(predictionsFile, CannotWrite("predictions"), [&](std::ostream& out) {
        // Uses reader.Delimiter(), the delimiter the reader settled on, so it also catches a comma
        // taken from the first line when no --delimiter was given. With the comma both separating
        // fields and marking decimals, "1,5" could not be read as one number.
        if (options.decimalComma && reader.Delimiter() == ',') {
            throw ProgramError(rowsFile +
                               ": --decimal-comma needs another delimiter than the comma "
                               "(--delimiter semicolon, say)");
        }
        // rows is captured by reference and set inside the writer, so the summary below reports
        // the count this call returned.
        rows = Predict(network.get(), reader, rowsFile, options, out);
    });
    // The summary goes to standard output, apart from the predictions file; a count of 1 reads "1
    // row", any other count "rows".
    std::cout << "wrote " << predictionsFile << ": " << rows << (rows == 1 ? " row" : " rows")
              << "\n";
    return 0;
}

}  // namespace

// RunTool is handed the tool's info and the overload of Predict that takes the parsed command
// line.
int main(int argc, char** argv) { return RunTool(kInfo, argc, argv, Predict); }
