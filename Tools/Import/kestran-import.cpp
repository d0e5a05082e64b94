// kestran-import: a CSV file to a KESTRAN data set file, optionally split
// into a training part, a test part and a validation part.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "KQmessage/KeywordText.h"
#include "NeuralNets/Support/TRandom.h"
#include "ProgramSupport/ProgramFiles.h"
#include "ProgramSupport/RoundTripText.h"
#include "Tools/Common/CommandLine.h"
#include "Tools/Common/CsvCells.h"
#include "Tools/Import/CsvImport.h"
#include "Tools/Import/CsvReader.h"
#include "Tools/Import/DataSplit.h"
#include "Tools/Import/RowWeights.h"

namespace {

// Part of the rows that goes to the test (validation) file when its
// fraction is not given.
constexpr double kDefaultTestFraction = 0.2;
constexpr double kDefaultValidationFraction = 0.2;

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
    "                       (by value when every label is a number). At most\n"
    "                       1000 classes. The class names are written in a\n"
    "                       comment of OUT.dat, where kestran-eval finds them.\n"
    "  --outputs N          the last N columns are numeric expected outputs\n"
    "                       (targets: kestran-create then makes a linear output\n"
    "                       layer unless told otherwise)\n"
    "  --inputs LIST        the input columns, in this order: numbers, ranges\n"
    "                       such as 2-5, or names, separated by commas (default:\n"
    "                       every column that is not an output)\n"
    "  --categorical LIST   input columns to encode one-hot even when their\n"
    "                       cells are numbers (a column whose first cell is a\n"
    "                       text is encoded so anyway): one input per level\n"
    "                       (distinct cell), 1 for the row's level, 0 for the\n"
    "                       others, the levels sorted; at most 1000 of them\n"
    "  --missing RULE       a missing cell (empty, NA, NaN or ?) in a column\n"
    "                       that is used: refuse (the default: the line and the\n"
    "                       column are named), drop (the row is left out) or\n"
    "                       mean (an input cell takes the mean of its column\n"
    "                       over the rows of OUT.dat, for a text column the\n"
    "                       share of each level; the means are stored for\n"
    "                       kestran-predict; a missing output is refused)\n"
    "  --test TEST.dat      also write a test file: the rows drawn for it are\n"
    "                       left out of OUT.dat\n"
    "  --test-fraction F    part of the rows drawn for TEST.dat, 0 < F < 1\n"
    "                       (default 0.2); with --class every class is split in\n"
    "                       this proportion (a stratified split)\n"
    "  --validation VAL.dat also write a validation file (for early stopping,\n"
    "                       say): the rows drawn for it are left out of OUT.dat\n"
    "                       and TEST.dat\n"
    "  --validation-fraction F\n"
    "                       part of the rows drawn for VAL.dat, 0 < F < 1\n"
    "                       (default 0.2), stratified as for --test\n"
    "  --seed S             state of KESTRAN's random generator for the split\n"
    "                       (default 1): the same seed gives the same split on\n"
    "                       every machine\n"
    "  --delimiter C        the delimiter: comma, semicolon or tab (default:\n"
    "                       from the first line)\n"
    "  --decimal-comma      numbers are written with a decimal comma (1,5);\n"
    "                       the delimiter must then be another\n"
    "  --class-weight W     weigh the rows by their class (with --class):\n"
    "                       balanced gives a row of class c the weight\n"
    "                       N / (C n_c), N the rows of OUT.dat, C its classes,\n"
    "                       n_c its rows of class c, so that every class weighs\n"
    "                       as much in all; \"cat=2,dog=0.5\" gives weights by\n"
    "                       label (classes not named weigh 1)\n"
    "  --weight COL         column COL holds each row's weight (a number, 0 or\n"
    "                       more; not an input); with --class-weight the two\n"
    "                       are multiplied, the column's value first\n"
    "  --weights-out W.txt  where the weights of the rows of OUT.dat go, one\n"
    "                       per line in row order: KESTRAN's RowWeightFile\n"
    "  --validation-weights-out V.txt\n"
    "                       the same for the rows of VAL.dat, with the class\n"
    "                       weights of OUT.dat (KESTRAN's ValidationWeightFile)\n"
    "  --help, -h           this text\n"
    "  --version            the version\n"
    "\n"
    "Without --class and --outputs every column is an input. Rows keep their\n"
    "order. A row with another number of fields than the first line, or a text\n"
    "where a number is due (a later cell of a column whose first cell is a\n"
    "number, or an output), ends the program with the file, line and column.\n"
    "Each value is written with the fewest digits that read back as the same\n"
    "number. A comment at the top of each file written names the columns and\n"
    "holds, for kestran-create, how they are encoded: kestran-create puts that\n"
    "into the network, and kestran-predict encodes new rows the same way.\n"
    "\n"
    "How rows are drawn: the rows of each class (of the whole file without\n"
    "--class) are shuffled once with the generator; the first share goes to\n"
    "TEST.dat, the next to VAL.dat, the rest to OUT.dat. So the same seed draws\n"
    "the same test rows with or without --validation.\n"
    "\n"
    "Example:\n"
    "  kestran-import iris.csv iris-train.dat --class species \\\n"
    "      --test iris-test.dat --test-fraction 0.2 --seed 7\n",
    {{"--class", true},
     {"--outputs", true},
     {"--inputs", true},
     {"--test", true},
     {"--test-fraction", true},
     {"--validation", true},
     {"--validation-fraction", true},
     {"--seed", true},
     {"--delimiter", true},
     {"--categorical", true},
     {"--missing", true},
     {"--decimal-comma", false},
     {"--class-weight", true},
     {"--weight", true},
     {"--weights-out", true},
     {"--validation-weights-out", true}}};

// Returns 0 when --delimiter is absent; that 0 goes to CsvReader, which the help text says then
// takes the delimiter from the first line.
char Delimiter(const CommandLine& line) {
    if (!line.Has("--delimiter")) return 0;
    const std::string name = line.Get("--delimiter");
    if (name == "comma" || name == ",") return ',';
    if (name == "semicolon" || name == ";") return ';';
    if (name == "tab" || name == "\t") return '\t';
    throw ProgramError(std::string(kInfo.name) +
                       ": --delimiter must be comma, semicolon or tab, not " + QuotedWord(name));
}

MissingCells Missing(const CommandLine& line) {
    // Without --missing the rule is refuse.
    const std::string rule = line.Get("--missing", "refuse");
    if (rule == "refuse") return MissingCells::kRefuse;
    if (rule == "drop") return MissingCells::kDrop;
    if (rule == "mean") return MissingCells::kMean;
    throw ProgramError(std::string(kInfo.name) +
                       ": --missing must be refuse, drop or mean, not \"" + rule + "\"");
}

// Whether two output paths name one file: one existing file by two names,
// or, for files still to be made, one place ("t.dat" and "./t.dat"), where
// the second file written would replace the first.
bool SameFile(const std::string& a, const std::string& b) {
    // An empty path, which is what Import gets for an option that is absent, never matches
    // another.
    if (a.empty() || b.empty()) return false;
    std::error_code error;
    // equivalent only succeeds for files that exist; the error code keeps a missing file from
    // throwing and leaves the result false.
    if (a == b || std::filesystem::equivalent(a, b, error)) return true;
    // The path is made absolute, then weakly_canonical resolves the part that exists and drops "."
    // and "..", so "t.dat" and "./t.dat" reach the same place. If absolute fails, its result is
    // returned with the failure set.
    auto place = [](const std::string& path, std::error_code& failed) {
        const std::filesystem::path absolute = std::filesystem::absolute(path, failed);
        return failed ? absolute : std::filesystem::weakly_canonical(absolute, failed);
    };
    std::error_code errorA, errorB;
    const std::filesystem::path placeA = place(a, errorA);
    const std::filesystem::path placeB = place(b, errorB);
    // A path that cannot be resolved is taken as different from every other.
    return !errorA && !errorB && placeA == placeB;
}

// The option that names the file of a part.
const char* OptionOf(RowPart part) {
    // The training part has no option of its own, so messages name it "OUT.dat".
    return part == kTestRow ? "--test" : part == kValidationRow ? "--validation" : "OUT.dat";
}

// A fraction option as the user wrote it, or its default.
std::string FractionText(const CommandLine& line, const std::string& option, double fallback) {
    char text[32];
    // The default is written with %g, so 0.2 shows as "0.2"; a value the user gave is shown
    // exactly as typed.
    std::snprintf(text, sizeof text, "%g", fallback);
    return option + " " + line.Get(option, text);
}

// The fractions of the split.
std::string Fractions(const CommandLine& line) {
    // For example, "--test-fraction 0.3 and --validation-fraction 0.2"; empty when neither
    // held-out file is asked for.
    std::string text;
    if (line.Has("--test")) text = FractionText(line, "--test-fraction", kDefaultTestFraction);
    if (line.Has("--validation")) {
        if (!text.empty()) text += " and ";
        text += FractionText(line, "--validation-fraction", kDefaultValidationFraction);
    }
    return text;
}

// "3 rows", "1 row".
std::string Count(size_t count, const char* noun) {
    return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

// For example, "iris-train.dat: 120 rows, 4 inputs, 3 outputs".
std::string Summary(const std::string& path, const ImportedTable& table, size_t rows) {
    return path + ": " + Count(rows, "row") + ", " + Count(table.inputNames.size(), "input") +
           ", " + Count(table.outputNames.size(), "output");
}

// A fraction option's value, 0 < F < 1, or fallback when it is not given.
double FractionOption(const CommandLine& line, const std::string& option, double fallback) {
    if (!line.Has(option)) return fallback;
    const double fraction = RealOption(kInfo, option, line.Get(option));
    // Written as a negation so that a NaN, which fails both comparisons, is refused as well.
    if (!(fraction > 0.0 && fraction < 1.0)) {
        throw ProgramError("kestran-import: " + option + " must lie between 0 and 1, not " +
                           line.Get(option));
    }
    return fraction;
}

// The weights of rows (row numbers of table, in the order written): the
// weight column's value times the class weight, either alone when only one
// is given.
std::vector<double> WeightsOf(const ImportedTable& table, const std::vector<double>& classWeights,
                              const std::vector<int>& rows) {
    // Each row's weight depends on what is given. A weight column of 2 and a class weight of 0.5
    // give 1. The column alone gives 2, the class weight alone 0.5, and neither gives 1. Class
    // weights are looked up by the row's class number.
    std::vector<double> weights;
    weights.reserve(rows.size());
    for (int row : rows) {
        const size_t r = static_cast<size_t>(row);
        double weight = table.rowWeights.empty() ? 1.0 : table.rowWeights[r];
        if (!classWeights.empty()) {
            const double classWeight = classWeights[static_cast<size_t>(table.classOfRow[r])];
            weight = table.rowWeights.empty() ? classWeight : weight * classWeight;
        }
        weights.push_back(weight);
    }
    return weights;
}

// How the weights were formed, in words.
std::string WeightingText(const CommandLine& line, const ImportedTable& table) {
    std::string text;
    // For example, "the values of column w times the balanced class weights"; any --class-weight
    // other than "balanced" is described as weights by label.
    if (line.Has("--weight")) text = "the values of column " + table.weightColumn;
    if (line.Has("--class-weight")) {
        const std::string kind = line.Get("--class-weight") == "balanced"
                                     ? "balanced class weights"
                                     : "class weights by label";
        text = text.empty() ? kind : text + " times the " + kind;
    }
    return text;
}

// The parts the rows are written to: OUT.dat, then the held-out files.
struct OutputFile {
    // The path to write, taken from the positional argument or the option that names this part.
    std::string path;
    // The part whose rows this file takes, matched against the part chosen for each row.
    RowPart part;
    // Indexes into the imported table's rows, in ascending order.
    std::vector<int> rows;
};

// Checks every option and every output path first, then reads the CSV, splits the rows, fills
// means and works out weights. Files are written only after all of these have passed.
int Import(const CommandLine& line) {
    // Exactly the CSV file and OUT.dat; anything more or less is a usage error.
    if (line.positionals.size() != 2) {
        throw ProgramError(
            "Usage: kestran-import IN.csv OUT.dat [options] (see kestran-import --help)");
    }
    const std::string& source = line.positionals[0];
    const std::string& destination = line.positionals[1];
    // The consistency checks on options come first, so a bad command line never opens a file.
    if (line.Has("--class") && line.Has("--outputs")) {
        throw ProgramError("kestran-import: --class and --outputs exclude each other");
    }
    if (line.Has("--test-fraction") && !line.Has("--test")) {
        throw ProgramError("kestran-import: --test-fraction needs --test TEST.dat");
    }
    if (line.Has("--validation-fraction") && !line.Has("--validation")) {
        throw ProgramError("kestran-import: --validation-fraction needs --validation VAL.dat");
    }
    const bool split = line.Has("--test") || line.Has("--validation");
    if (line.Has("--seed") && !split) {
        throw ProgramError("kestran-import: --seed needs --test TEST.dat or --validation VAL.dat");
    }
    ImportColumns columns;
    columns.classColumn = line.Get("--class");
    // An option given with an empty value is refused here, while an absent option leaves the field
    // empty.
    if (line.Has("--class") && columns.classColumn.empty()) {
        throw ProgramError("kestran-import: --class needs a column");
    }
    columns.inputs = line.Get("--inputs");
    if (line.Has("--inputs") && columns.inputs.empty()) {
        throw ProgramError("kestran-import: --inputs needs a list of columns");
    }
    columns.categorical = line.Get("--categorical");
    if (line.Has("--categorical") && columns.categorical.empty()) {
        throw ProgramError("kestran-import: --categorical needs a list of columns");
    }
    columns.missing = Missing(line);
    columns.decimalComma = line.Has("--decimal-comma");
    if (line.Has("--outputs")) {
        // --outputs must be a whole number from 1 to 2^20.
        columns.outputs =
            static_cast<int>(IntegerOption(kInfo, "--outputs", line.Get("--outputs"), 1, 1 << 20));
    }
    // An absent held-out file counts as a fraction of 0, so the sum below only counts the files
    // actually asked for.
    const double testFraction =
        line.Has("--test") ? FractionOption(line, "--test-fraction", kDefaultTestFraction) : 0.0;
    const double validationFraction =
        line.Has("--validation")
            ? FractionOption(line, "--validation-fraction", kDefaultValidationFraction)
            : 0.0;
    // Fractions that leave nothing are refused before reading, for example 0.5 and 0.5. Fractions
    // that pass, such as 0.4 and 0.4, can still leave a file empty once the rows are drawn, which
    // is checked after the split.
    if (testFraction + validationFraction >= 1.0) {
        throw ProgramError("kestran-import: " + Fractions(line) + " leave no rows for " +
                           destination);
    }
    const uint32_t seed = SeedOption(kInfo, line);
    const char delimiter = Delimiter(line);
    const bool weighted = line.Has("--class-weight") || line.Has("--weight");
    // Stays at its default unless --class-weight is given, which also needs --class.
    TClassWeighting classWeighting;
    if (line.Has("--class-weight")) {
        if (!line.Has("--class")) {
            throw ProgramError("kestran-import: --class-weight needs --class COL");
        }
        classWeighting = ReadClassWeighting(line.Get("--class-weight"));
    }
    if (line.Has("--weight") && line.Get("--weight").empty()) {
        throw ProgramError("kestran-import: --weight needs a column");
    }
    columns.weightColumn = line.Get("--weight");
    // Row weights are only useful in a file, so --weight or --class-weight without --weights-out
    // is refused, and weight files without a weighting are refused too.
    if (weighted && !line.Has("--weights-out")) {
        throw ProgramError(std::string("kestran-import: ") +
                           (line.Has("--class-weight") ? "--class-weight" : "--weight") +
                           " needs --weights-out W.txt, the file of the weights");
    }
    if (!weighted && (line.Has("--weights-out") || line.Has("--validation-weights-out"))) {
        throw ProgramError(
            std::string("kestran-import: ") +
            (line.Has("--weights-out") ? "--weights-out" : "--validation-weights-out") +
            " needs --class-weight or --weight");
    }
    // Validation weights are only written together with a validation file.
    if (line.Has("--validation-weights-out") && !line.Has("--validation")) {
        throw ProgramError("kestran-import: --validation-weights-out needs --validation VAL.dat");
    }

    // The training file is always first, which outputs.front() and outputs[0] below rely on.
    std::vector<OutputFile> outputs = {{destination, kTrainingRow, {}}};
    if (line.Has("--test")) outputs.push_back({line.Get("--test"), kTestRow, {}});
    if (line.Has("--validation")) outputs.push_back({line.Get("--validation"), kValidationRow, {}});
    // Every file must have somewhere to go before the work starts.
    std::vector<std::pair<std::string, std::string>> written;  // option, path
    for (const OutputFile& output : outputs) {
        written.emplace_back(OptionOf(output.part), output.path);
    }
    for (const char* option : {"--weights-out", "--validation-weights-out"}) {
        if (line.Has(option)) written.emplace_back(option, line.Get(option));
    }
    // Every pair of output paths, data files and weight files alike, is compared, and the message
    // names both options.
    for (size_t i = 0; i < written.size(); ++i) {
        for (size_t j = 0; j < i; ++j) {
            if (SameFile(written[j].second, written[i].second)) {
                throw ProgramError("kestran-import: " + written[j].first + " and " +
                                   written[i].first + " name the same file " + written[i].second);
            }
        }
    }
    // Each data file's place is checked before the CSV file is read; source is passed as a file
    // the checks protect.
    for (const OutputFile& output : outputs) {
        CheckProgramOutput(output.path, CannotWrite("data"), {{"CSV file", source}});
    }
    // The entries after the data files are the weight files.
    for (size_t i = outputs.size(); i < written.size(); ++i) {
        CheckProgramOutput(written[i].second, CannotWrite("row weight"), {{"CSV file", source}});
    }

    std::ifstream in;
    OpenProgramInput(source, "CSV", in);
    CsvReader reader(in, source, delimiter);
    // The CSV is read whole into the table here, and the file is closed once the import is done.
    ImportedTable table = ImportCsv(reader, source, columns);
    in.close();
    for (const std::string& warning : table.warnings) {
        std::cerr << "kestran-import: warning: " << source << ": " << warning << std::endl;
    }
    // Rows dropped under --missing drop are counted apart; rows plus droppedRows is every data row
    // of the CSV.
    if (table.droppedRows > 0) {
        std::cerr << "kestran-import: " << table.droppedRows << " of the "
                  << table.rows + table.droppedRows << " data rows of " << source
                  << " have a missing cell and are left out" << std::endl;
    }

    // Without a split, every row goes to the training file.
    std::vector<char> part(static_cast<size_t>(table.rows), kTrainingRow);
    if (split) {
        std::vector<int> groups = table.classOfRow;
        // Without --class, all rows form one group 0, so the whole file is shuffled as one.
        if (groups.empty()) groups.assign(static_cast<size_t>(table.rows), 0);
        // The generator is reset to the seed right before drawing, so the same seed and data
        // always give the same split.
        SetRandomState(seed);
        part = ChooseHeldOutRows(
            groups, table.classNames.empty() ? 1 : static_cast<int>(table.classNames.size()),
            testFraction, validationFraction);
    }
    // Rows are visited in order, so each file keeps the CSV's row order.
    for (int row = 0; row < table.rows; ++row) {
        for (OutputFile& output : outputs) {
            if (output.part == part[static_cast<size_t>(row)]) output.rows.push_back(row);
        }
    }
    for (const OutputFile& output : outputs) {
        // Any file left without rows is refused. The verb is "leave" when two fractions are named
        // and "leaves" when there is one.
        if (output.rows.empty()) {
            throw ProgramError("kestran-import: " + Fractions(line) + " of " +
                               std::to_string(table.rows) + " rows leave" +
                               (line.Has("--test") && line.Has("--validation") ? "" : "s") + " " +
                               output.path + " without rows");
        }
    }

    if (columns.missing == MissingCells::kMean) {
        // Only the training rows are passed, so the means come from OUT.dat's rows, and the
        // held-out rows do not influence them.
        FillMissingInputs(&table, outputs.front().rows, source);
    }

    // A single class gives one output that is always 1; this is a warning, not an error.
    if (table.classNames.size() == 1) {
        std::cerr << "kestran-import: warning: every row of " << source
                  << " has the same class; the data set has one output, always 1" << std::endl;
    } else if (split && !table.classNames.empty()) {
        // Counts the training rows of each class, to warn about classes the split left with no
        // training row at all.
        std::vector<int> trainingRows(table.classNames.size(), 0);
        for (int row : outputs.front().rows) {
            ++trainingRows[static_cast<size_t>(table.classOfRow[static_cast<size_t>(row)])];
        }
        for (size_t k = 0; k < trainingRows.size(); ++k) {
            if (trainingRows[k] > 0) continue;
            std::cerr << "kestran-import: warning: class " << ShownWord(table.classNames[k])
                      << " has no row in " << destination
                      << ": the split drew all its rows for the held-out files, so the "
                         "network cannot learn it"
                      << std::endl;
        }
    }
    // The weights of OUT.dat's rows and of VAL.dat's, the class weights
    // taken from OUT.dat's rows.
    std::vector<double> classWeights;
    if (line.Has("--class-weight")) {
        // Class weights are computed from the training rows only and are then used for the
        // validation rows as well.
        classWeights = ClassWeights(classWeighting, table.classNames, table.classOfRow,
                                    outputs[0].rows, table.classColumn);
    }
    std::vector<std::pair<std::string, std::vector<double>>> weightFiles;
    for (const OutputFile& output : outputs) {
        const char* option = output.part == kTrainingRow     ? "--weights-out"
                             : output.part == kValidationRow ? "--validation-weights-out"
                                                             : nullptr;
        // The test file never gets weights, because its part has no weights option.
        if (!weighted || option == nullptr || !line.Has(option)) continue;
        weightFiles.emplace_back(line.Get(option), WeightsOf(table, classWeights, output.rows));
        double total = 0.0;
        for (double w : weightFiles.back().second) total += w;
        // A file whose weights sum to 0 is refused, for example when every row's weight cell is 0
        // or its class is weighted 0.
        if (total == 0.0) {
            throw ProgramError("kestran-import: every row of " + output.path +
                               " weighs 0: KESTRAN needs a row that weighs more");
        }
    }

    for (const OutputFile& output : outputs) {
        WriteImportedRows(table, output.rows, source, output.path);
        std::cout << "wrote " << Summary(output.path, table, output.rows.size()) << "\n";
    }
    for (size_t k = 0; k < weightFiles.size(); ++k) {
        // The first weight file always belongs to OUT.dat: --weights-out is required whenever
        // there are weights, and the training file comes first in outputs.
        const std::string& rowsPath = k == 0 ? destination : line.Get("--validation");
        const std::string what = "weights of the " + std::to_string(weightFiles[k].second.size()) +
                                 " rows of " + rowsPath + ": " + WeightingText(line, table);
        WriteRowWeightFile(weightFiles[k].first, weightFiles[k].second,
                           "Row weights written by kestran-import from " + source + ", one per " +
                               "row of " + rowsPath + ": " + WeightingText(line, table));
        std::cout << "wrote " << weightFiles[k].first << ": " << what << "\n";
    }
    // Class names print in the table's order, which is the order of the class outputs.
    if (!table.classNames.empty()) {
        std::cout << "classes:";
        for (const std::string& name : table.classNames) std::cout << ' ' << ShownName(name);
        std::cout << "\n";
    }
    if (!classWeights.empty()) {
        // Balanced weights name the training row count they were computed over; weights by label
        // show only the values.
        std::cout << "class weights"
                  << (classWeighting.balanced
                          ? " (N / (C n_c) over the " + std::to_string(outputs[0].rows.size()) +
                                " rows of " + destination + ")"
                          : "")
                  << ":";
        for (size_t c = 0; c < classWeights.size(); ++c) {
            std::cout << ' ' << ShownName(table.classNames[c]) << '='
                      << RoundTripText(classWeights[c]);
        }
        std::cout << "\n";
    }
    return 0;
}

}  // namespace

// RunTool parses the arguments against kInfo and runs Import.
int main(int argc, char** argv) { return RunTool(kInfo, argc, argv, Import); }
