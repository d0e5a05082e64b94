// kestran-import: a CSV file to a KESTRAN data set file, optionally split
// into a training part and a test part.

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "NeuralNets/Support/TRandom.h"
#include "ProgramSupport/ProgramFiles.h"
#include "Tools/Common/CommandLine.h"
#include "Tools/Import/CsvImport.h"
#include "Tools/Import/CsvReader.h"
#include "Tools/Import/DataSplit.h"

namespace {

// Part of the rows that goes to the test file when only --test is given.
constexpr double kDefaultTestFraction = 0.2;

const ToolInfo kInfo = {
    "kestran-import",
    "Usage: kestran-import IN.csv OUT.dat [options]\n"
    "\n"
    "Turns a CSV file into a KESTRAN data set file: every row of the CSV file\n"
    "becomes a row of input values and expected output values.\n"
    "\n"
    "The delimiter (comma, semicolon or tab) and a header line are recognised;\n"
    "quoted fields may hold delimiters. Columns are named by their number,\n"
    "counted from 0, or by their name in the header line.\n"
    "\n"
    "Options:\n"
    "  --class COL          column COL holds class labels (numbers or words); it\n"
    "                       becomes one output per class, 1 for the row's class\n"
    "                       and 0 for the others, the classes in sorted order\n"
    "                       (by value when every label is a number). The class\n"
    "                       names are written in a comment of OUT.dat, where\n"
    "                       kestran-eval finds them.\n"
    "  --outputs N          the last N columns are numeric expected outputs\n"
    "  --inputs LIST        the input columns, in this order: numbers, ranges\n"
    "                       such as 2-5, or names, separated by commas (default:\n"
    "                       every column that is not an output)\n"
    "  --test TEST.dat      also write a test file: the rows drawn for it are\n"
    "                       left out of OUT.dat\n"
    "  --test-fraction F    part of the rows drawn for TEST.dat, 0 < F < 1\n"
    "                       (default 0.2); with --class every class is split in\n"
    "                       this proportion (a stratified split)\n"
    "  --seed S             state of KESTRAN's random generator for the split\n"
    "                       (default 1): the same seed gives the same split on\n"
    "                       every machine\n"
    "  --delimiter C        the delimiter: comma, semicolon or tab (default:\n"
    "                       from the first line)\n"
    "  --help               this text\n"
    "  --version            the version\n"
    "\n"
    "Without --class and --outputs every column is an input. Rows keep their\n"
    "order. A row with another number of fields than the first line, an empty\n"
    "cell, or a text where a number is due ends the program with the file,\n"
    "line and column.\n"
    "\n"
    "Example:\n"
    "  kestran-import iris.csv iris-train.dat --class species \\\n"
    "      --test iris-test.dat --test-fraction 0.2 --seed 7\n",
    {{"--class", true},
     {"--outputs", true},
     {"--inputs", true},
     {"--test", true},
     {"--test-fraction", true},
     {"--seed", true},
     {"--delimiter", true}}};

char Delimiter(const CommandLine& line) {
    if (!line.Has("--delimiter")) return 0;
    const std::string name = line.Get("--delimiter");
    if (name == "comma" || name == ",") return ',';
    if (name == "semicolon" || name == ";") return ';';
    if (name == "tab" || name == "\t") return '\t';
    throw ProgramError(std::string(kInfo.name) +
                       ": --delimiter must be comma, semicolon or tab, not \"" + name + "\"");
}

bool SameFile(const std::string& a, const std::string& b) {
    if (a.empty() || b.empty()) return false;
    std::error_code error;
    return a == b || std::filesystem::equivalent(a, b, error);
}

std::string Summary(const std::string& path, const ImportedTable& table, size_t rows) {
    return path + ": " + std::to_string(rows) + " rows, " +
           std::to_string(table.inputNames.size()) + " inputs, " +
           std::to_string(table.outputNames.size()) + " outputs";
}

int Import(const CommandLine& line) {
    if (line.positionals.size() != 2) {
        throw ProgramError(
            "Usage: kestran-import IN.csv OUT.dat [options] (see kestran-import --help)");
    }
    const std::string& source = line.positionals[0];
    const std::string& destination = line.positionals[1];
    if (line.Has("--class") && line.Has("--outputs")) {
        throw ProgramError("kestran-import: --class and --outputs exclude each other");
    }
    if (line.Has("--test-fraction") && !line.Has("--test")) {
        throw ProgramError("kestran-import: --test-fraction needs --test TEST.dat");
    }
    if (line.Has("--seed") && !line.Has("--test")) {
        throw ProgramError("kestran-import: --seed needs --test TEST.dat");
    }
    ImportColumns columns;
    columns.classColumn = line.Get("--class");
    if (line.Has("--class") && columns.classColumn.empty()) {
        throw ProgramError("kestran-import: --class needs a column");
    }
    columns.inputs = line.Get("--inputs");
    if (line.Has("--inputs") && columns.inputs.empty()) {
        throw ProgramError("kestran-import: --inputs needs a list of columns");
    }
    if (line.Has("--outputs")) {
        columns.outputs =
            static_cast<int>(IntegerOption(kInfo, "--outputs", line.Get("--outputs"), 1, 1 << 20));
    }
    double fraction = kDefaultTestFraction;
    if (line.Has("--test-fraction")) {
        fraction = RealOption(kInfo, "--test-fraction", line.Get("--test-fraction"));
        if (!(fraction > 0.0 && fraction < 1.0)) {
            throw ProgramError("kestran-import: --test-fraction must lie between 0 and 1, not " +
                               line.Get("--test-fraction"));
        }
    }
    const uint32_t seed = SeedOption(kInfo, line);
    const char delimiter = Delimiter(line);

    // Both files must have somewhere to go before the work starts.
    const std::string test = line.Get("--test");
    if (line.Has("--test") && SameFile(destination, test)) {
        throw ProgramError("kestran-import: OUT.dat and --test name the same file " + test);
    }
    CheckProgramOutput(destination, CannotWrite("data"), {{"CSV file", source}});
    if (line.Has("--test")) CheckProgramOutput(test, CannotWrite("data"), {{"CSV file", source}});

    std::ifstream in;
    OpenProgramInput(source, "CSV", in);
    std::stringstream text;
    if (!(text << in.rdbuf())) {
        // An empty file reads as a failed copy too.
        throw ProgramError(source + ": the file holds no rows");
    }
    CsvReader reader(text.str(), source, delimiter);
    text.str(std::string());
    const ImportedTable table = ImportCsv(reader, source, columns);

    std::vector<int> trainRows;
    std::vector<int> testRows;
    if (line.Has("--test")) {
        std::vector<int> groups = table.classOfRow;
        if (groups.empty()) groups.assign(static_cast<size_t>(table.rows), 0);
        SetRandomState(seed);
        const std::vector<char> test = ChooseTestRows(
            groups, table.classNames.empty() ? 1 : static_cast<int>(table.classNames.size()),
            fraction);
        for (int row = 0; row < table.rows; ++row) {
            (test[static_cast<size_t>(row)] ? testRows : trainRows).push_back(row);
        }
        if (trainRows.empty() || testRows.empty()) {
            throw ProgramError(
                "kestran-import: --test-fraction " + line.Get("--test-fraction", "0.2") + " of " +
                std::to_string(table.rows) + " rows leaves " +
                (testRows.empty() ? line.Get("--test") : destination) + " without rows");
        }
    } else {
        for (int row = 0; row < table.rows; ++row) trainRows.push_back(row);
    }

    if (table.classNames.size() == 1) {
        std::cerr << "kestran-import: warning: every row of " << source
                  << " has the same class; the data set has one output, always 1" << std::endl;
    }
    WriteImportedRows(table, trainRows, source, destination);
    std::cout << "wrote " << Summary(destination, table, trainRows.size()) << "\n";
    if (line.Has("--test")) {
        WriteImportedRows(table, testRows, source, line.Get("--test"));
        std::cout << "wrote " << Summary(line.Get("--test"), table, testRows.size()) << "\n";
    }
    if (!table.classNames.empty()) {
        std::cout << "classes:";
        for (const std::string& name : table.classNames) std::cout << ' ' << name;
        std::cout << "\n";
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) { return RunTool(kInfo, argc, argv, Import); }
