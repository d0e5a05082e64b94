// kestran-create: a new multi-layer perceptron with random weights, written
// as a KESTRAN network file.

#include <algorithm>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>

#include "DataObject/Data.h"
#include "DataObject/TDataColumns.h"
#include "FileHandler/NetworkFile.h"
#include "KQmessage/KeywordText.h"
#include "KQmessage/NumberText.h"
#include "NeuralNets/OutputRange.h"
#include "NeuralNets/Support/TRandom.h"
#include "NeuralNets/TMLPNetwork.h"
#include "ProgramSupport/ProgramFiles.h"
#include "Tools/Common/ClassNames.h"
#include "Tools/Common/CommandLine.h"
#include "Tools/Create/NetworkBuilder.h"

namespace {

// The network file reader's limits: layers in a file (with the bias layer
// and the scaled layer) and weights in one connection block.
constexpr long long kMaxLayers = 1000;
// 2^28 weights per block; this number is also the largest size a single layer may have in Layers.
constexpr long long kMaxBlockWeights = 1LL << 28;

// --help and --version are not in the option table; RunTool answers them before reading the rest
// of the line.
const ToolInfo kInfo = {
    "kestran-create",
    "Usage: kestran-create OUT.wgt --layers N0,N1,...,Nk [options]\n"
    "\n"
    "Writes a new multi-layer perceptron with random weights as a KESTRAN\n"
    "network file, ready for training. N0 is the number of inputs, Nk the\n"
    "number of outputs, the sizes between them are the hidden layers. Every\n"
    "layer is fully connected to the layer before it.\n"
    "\n"
    "Options:\n"
    "  --layers LIST          neurons per layer, inputs first (required)\n"
    "  --hidden FUNCTION      sigmoid, tanh, relu or linear: the hidden layers'\n"
    "                         activation function (default sigmoid); relu\n"
    "                         passes positive net inputs and gives 0 for others\n"
    "  --output FUNCTION      sigmoid, linear or softmax: the output layer's\n"
    "                         function (default: linear when the data set of\n"
    "                         --data or --standardize has numeric targets, as\n"
    "                         kestran-import --outputs writes them, or with\n"
    "                         --standardize-targets; sigmoid otherwise).\n"
    "                         softmax makes the output layer a Softmax layer\n"
    "                         (at least two outputs), whose outputs for a row\n"
    "                         add up to 1: class probabilities, trained with\n"
    "                         ErrorFunction : CrossEntropy (the categorical one),\n"
    "                         for data with one class per row. Cross-entropy\n"
    "                         needs sigmoid or softmax. A target the output\n"
    "                         function cannot reach (above 1 for sigmoid, say)\n"
    "                         is warned of, with its row.\n"
    "  --no-bias              no bias weights\n"
    "  --skip                 the inputs also feed the output layer directly\n"
    "  --seed S               state of KESTRAN's random generator (default 1):\n"
    "                         the same seed writes the same file on every machine\n"
    "  --init R               every weight uniform in [-R, R). Default: for the\n"
    "                         weights into a neuron with F incoming weights (the\n"
    "                         bias weight included), R = sqrt(3/F). The neuron's\n"
    "                         net input then has about unit variance when its\n"
    "                         inputs have (standardised inputs, see below), so\n"
    "                         sigmoid and tanh neurons start in their sensitive\n"
    "                         range instead of saturated. For the weights into\n"
    "                         relu neurons R = sqrt(6/(F+N)), N the neurons of\n"
    "                         their layer, the range the field uses for relu.\n"
    "  --standardize TRAIN.dat\n"
    "                         scale the inputs inside the network: a linear\n"
    "                         layer after the input layer computes\n"
    "                         (x - mean) / sd for every input, with mean and sd\n"
    "                         (root mean squared deviation; 1 where it is 0)\n"
    "                         taken from the data set file TRAIN.dat. Its weights\n"
    "                         are frozen, so training keeps them, and KESTRAN,\n"
    "                         kestran-eval and every later user of the network\n"
    "                         apply the same scaling to raw inputs. With --skip\n"
    "                         the scaled inputs feed the output layer.\n"
    "  --data TRAIN.dat       the data set the network is made for, when\n"
    "                         --standardize does not name it: its sizes must\n"
    "                         match --layers, and its columns (the comment\n"
    "                         kestran-import writes: names, levels of text\n"
    "                         columns, classes or targets) go into the network\n"
    "                         for kestran-predict and kestran-eval\n"
    "  --standardize-targets  scale the numeric targets of the data set (of\n"
    "                         --standardize or --data) too: KESTRAN trains on\n"
    "                         (t - mean) / sd, with mean and sd from the data\n"
    "                         set, which the network keeps; kestran-eval and\n"
    "                         kestran-predict give its outputs in the targets'\n"
    "                         own units. Targets of a few hundred (25 to 346,\n"
    "                         say) are then as easy to fit as scaled inputs.\n"
    "  --help, -h             this text\n"
    "  --version              the version\n"
    "\n"
    "Example:\n"
    "  kestran-create iris.wgt --layers 4,6,3 --standardize iris-train.dat --seed 3\n",
    {{"--layers", true},
     {"--hidden", true},
     {"--output", true},
     {"--no-bias", false},
     {"--skip", false},
     {"--seed", true},
     {"--init", true},
     {"--standardize", true},
     {"--data", true},
     {"--standardize-targets", false}}};

// Only hidden layers accept tanh and relu, and only the output accepts softmax. Softmax maps to
// linear neurons; Create records it separately in shape.softmax. Any other name throws.
ActFunction Function(const std::string& option, const std::string& name, bool hidden) {
    if (name == "sigmoid") return ActSigmoid;
    if (name == "linear") return ActLinear;
    if (name == "tanh" && hidden) return ActTanh;
    if (name == "relu" && hidden) return ActRelu;
    // A softmax output layer holds linear neurons; the layer forms the softmax.
    if (name == "softmax" && !hidden) return ActLinear;
    throw ProgramError(std::string(kInfo.name) + ": " + option + " must be " +
                       (hidden ? "sigmoid, tanh, relu or linear" : "sigmoid, linear or softmax") +
                       ", not " + QuotedWord(name));
}

// The data set a network is made for, with what kestran-import wrote of its
// columns.
struct TrainingData {
    std::string path;
    std::unique_ptr<Data> data;
    std::optional<TDataColumns> columns;
};

// The data set must have rows and must match the first layer's size; the caller checks the output
// count. The file is then opened again as text to read its leading comment.
TrainingData ReadTrainingData(const std::string& path, const std::vector<int>& sizes) {
    TrainingData training;
    training.path = path;
    training.data = ReadDataSetFile(path);
    if (training.data->GetNumDataRows() == 0) {
        throw ProgramError("Data file " + path + ": holds no rows to take the scaling from");
    }
    if (training.data->GetNumInputs() != sizes.front()) {
        throw ProgramError("Data file " + path + " has " +
                           std::to_string(training.data->GetNumInputs()) +
                           " inputs, but --layers starts with " + std::to_string(sizes.front()));
    }
    std::ifstream text;
    OpenProgramInput(path, "data", text);
    training.columns = ReadCommentColumns(text, path);
    // Columns described in the comment must agree with the data file's own input and output
    // counts.
    if (training.columns && (training.columns->NumInputs() != training.data->GetNumInputs() ||
                             training.columns->NumOutputs() != training.data->GetNumOutputs())) {
        throw ProgramError("Data file " + path +
                           ": the columns its comment describes do not match its inputs and "
                           "outputs");
    }
    return training;
}

std::vector<int> Layers(const CommandLine& line) {
    if (!line.Has("--layers")) {
        throw ProgramError("kestran-create: --layers is required, for example --layers 4,8,3");
    }
    std::vector<long long> sizes;
    // Each size must be 1 to 2^28, and there must be 2 to kMaxLayers sizes.
    if (!ScanToolIntegerList(line.Get("--layers"), 1, kMaxBlockWeights, false, &sizes) ||
        sizes.size() < 2 || static_cast<long long>(sizes.size()) > kMaxLayers) {
        throw ProgramError(
            "kestran-create: --layers needs at least two neuron counts from 1 up, "
            "separated by commas (inputs first, outputs last), not " +
            QuotedWord(line.Get("--layers")));
    }
    for (size_t i = 0; i + 1 < sizes.size(); ++i) {
        // With skip, the first from-layer also feeds the output, so its widest block is the larger
        // of the first hidden layer and the output. For 100,10,50 that is 50, giving 100 * 50 =
        // 5000 weights.
        const bool skipBlock = line.Has("--skip") && i == 0 && sizes.size() > 2;
        const long long widest = skipBlock ? std::max(sizes[1], sizes.back()) : sizes[i + 1];
        // The scaling block is counted as sizes[0] by sizes[0] weights, although its off-diagonal
        // weights are pruned.
        const bool scaledBlock =
            line.Has("--standardize") && sizes[0] * sizes[0] > kMaxBlockWeights;
        // Each factor is at most 2^28, so the product stays below 2^56 and cannot overflow long
        // long.
        if (sizes[i] * widest > kMaxBlockWeights || scaledBlock) {
            throw ProgramError("kestran-create: --layers " + line.Get("--layers") +
                               ": more weights between two layers than a network file holds (" +
                               std::to_string(kMaxBlockWeights) + ")");
        }
    }
    // Every size is at most 2^28, so the narrowing to int keeps it.
    return std::vector<int>(sizes.begin(), sizes.end());
}

// Any function not named here shows as "linear"; the caller shows softmax itself.
std::string FunctionName(ActFunction fn) {
    return fn == ActSigmoid ? "sigmoid"
           : fn == ActTanh  ? "tanh"
           : fn == ActRelu  ? "relu"
                            : "linear";
}

// All checks on the command line come before the output check, and that check comes before any
// data is read.
int Create(const CommandLine& line) {
    if (line.positionals.size() != 1) {
        throw ProgramError(
            "Usage: kestran-create OUT.wgt --layers N0,N1,...,Nk [options] "
            "(see kestran-create --help)");
    }
    const std::string& path = line.positionals[0];
    NetworkShape shape;
    shape.sizes = Layers(line);
    if (line.Has("--data") && line.Has("--standardize")) {
        throw ProgramError(
            "kestran-create: --standardize reads the data set already; leave out --data");
    }
    const bool scaleTargets = line.Has("--standardize-targets");
    // The data file comes from --standardize, else --data, else it is empty.
    const std::string dataFile = line.Get("--standardize", line.Get("--data"));
    if (scaleTargets && dataFile.empty()) {
        throw ProgramError(
            "kestran-create: --standardize-targets needs the data set: --standardize TRAIN.dat "
            "or --data TRAIN.dat");
    }
    shape.hidden = Function("--hidden", line.Get("--hidden", "sigmoid"), true);
    shape.bias = !line.Has("--no-bias");
    shape.skip = line.Has("--skip");
    if (shape.skip && shape.sizes.size() < 3) {
        throw ProgramError(
            "kestran-create: --skip needs a hidden layer: without one the inputs "
            "feed the output layer anyway");
    }
    // This tests the raw --output text; its validity is checked later by Function.
    if (line.Get("--output") == "softmax" && shape.sizes.back() < 2) {
        throw ProgramError(
            "kestran-create: --output softmax needs at least two outputs: a softmax layer of "
            "one neuron always gives 1");
    }
    const uint32_t seed = SeedOption(kInfo, line);
    double range = 0.0;
    if (line.Has("--init")) {
        range = RealOption(kInfo, "--init", line.Get("--init"));
        // Written as a negation so that NaN is refused too.
        if (!(range > 0.0)) {
            throw ProgramError("kestran-create: --init must be a number above 0, not " +
                               line.Get("--init"));
        }
    }

    // The data file is passed as protected to CheckProgramOutput together with the output path,
    // before any data is read.
    std::vector<TProtectedFile> protect;
    if (!dataFile.empty()) protect.push_back({"data file", dataFile});
    CheckProgramOutput(path, CannotWrite("network"), protect);

    TrainingData training;
    InputScaling scaling;
    std::unique_ptr<TDataColumns> columns;
    if (!dataFile.empty()) {
        training = ReadTrainingData(dataFile, shape.sizes);
        Data& data = *training.data;
        if (data.GetNumOutputs() != shape.sizes.back()) {
            throw ProgramError(
                "Data file " + dataFile + " has " + std::to_string(data.GetNumOutputs()) +
                " outputs, but --layers ends with " + std::to_string(shape.sizes.back()));
        }
        // Only --standardize scales the inputs; --data alone supplies the columns and targets.
        if (line.Has("--standardize")) {
            scaling = MeasureInputs(data, dataFile);
            shape.scaling = &scaling;
        }
        // A copy, so that the network later owns its own columns.
        if (training.columns) columns = std::make_unique<TDataColumns>(*training.columns);
        if (scaleTargets) {
            // Class outputs cannot be scaled as numbers.
            if (columns && columns->HasClasses()) {
                throw ProgramError("kestran-create: --standardize-targets: the outputs of " +
                                   dataFile + " are classes, not numbers to scale");
            }
            const InputScaling targets = MeasureTargets(data, dataFile);
            // Without a comment, targets are named by place: "output0", "output1", ...
            if (!columns) {
                // A data set kestran-import did not write: its targets
                // named by their place, its inputs not described.
                columns = std::make_unique<TDataColumns>();
                for (int k = 0; k < data.GetNumOutputs(); ++k) {
                    columns->targets.push_back("output" + std::to_string(k));
                }
            }
            // The targets' mean and sd travel with the columns into the network.
            columns->targetMean = targets.mean;
            columns->targetScale = targets.sd;
        }
    }
    // Numeric targets (scaled ones above all) want an output that reaches
    // every value.
    const bool numericTargets = scaleTargets || (columns && !columns->targets.empty());
    const std::string output = line.Get("--output", numericTargets ? "linear" : "sigmoid");
    shape.output = Function("--output", output, false);
    shape.softmax = output == "softmax";

    std::unique_ptr<TMLPNetwork> network = BuildNetwork(shape);
    // The seed is set right before the draws, so the weights depend only on the seed and the
    // network's shape.
    SetRandomState(seed);
    InitializeWeights(network.get(), range);
    if (training.data) {
        if (columns && columns->HasTargetScaling()) {
            // The in-memory targets are scaled so that the range check below sees what training
            // will see; the data file is not written.
            const std::string problem = ScaleTargets(*columns, training.data.get());
            if (!problem.empty()) throw ProgramError("Data file " + dataFile + ": " + problem);
        }
        // A target the output cannot reach only warns; the network is still written.
        if (const auto outside = FindTargetOutsideRange(network.get(), *training.data)) {
            std::cerr << "kestran-create: warning: " << dataFile << ": "
                      << DescribeTargetOutsideRange(*outside)
                      << (columns && columns->HasTargetScaling() ? " once scaled" : "")
                      << " (--output linear reaches every value)" << std::endl;
        }
    }
    // Moves the columns into the network; they may be null.
    network->SetDataColumns(std::move(columns));
    WriteProgramOutput(path, CannotWrite("network"), [&](std::ostream& out) {
        FileTools tools;
        WriteNetwork(tools, out, network.get(), nullptr);
    });

    std::string layers;
    // Sizes joined by dashes, e.g. "4-6-3".
    for (int size : shape.sizes) layers += (layers.empty() ? "" : "-") + std::to_string(size);
    std::string scaled;
    if (shape.scaling != nullptr || scaleTargets) {
        scaled = std::string(", ") +
                 (shape.scaling != nullptr && scaleTargets ? "inputs and targets"
                  : scaleTargets                           ? "targets"
                                                           : "inputs") +
                 " scaled from " + dataFile;
    }
    std::cout << "wrote " << path << ": " << layers << " network, " << FunctionName(shape.hidden)
              << " hidden, " << (shape.softmax ? "softmax" : FunctionName(shape.output))
              << " output" << (shape.bias ? ", bias" : "") << (shape.skip ? ", skip" : "") << scaled
              << ", " << network->GetNumWeights(0) << " trainable weights\n";
    return 0;
}

}  // namespace

// RunTool handles the standard options and errors, and Create does the work.
int main(int argc, char** argv) { return RunTool(kInfo, argc, argv, Create); }
