#include "MLP/RunPreparation.h"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "DataObject/TDataColumns.h"
#include "FileHandler/Filer.h"
#include "FileHandler/RowWeightFile.h"
#include "MLP/RunReport.h"
#include "NeuralNets/OutputRange.h"
#include "NeuralNets/Training/TrainingChecks.h"
#include "ProgramSupport/ProgramFiles.h"
#include "ProgramSupport/RoundTripText.h"

namespace {

// The targets as training sees them (scaled by the network's target
// scaling, when it has one), looked at row by row as the rows are read (or
// once they are). With cross-entropy the first target outside [0, 1] is a
// problem: it compares each output with its target as a probability, and a
// target outside makes the error unbounded below. The first target that
// its output neuron's function cannot reach is a warning: such a run
// converges to a wrong answer that looks like any other.
class TTargetScan {
public:
    TTargetScan(const TRunSettings& settings, TBasicNetwork* network, const char* role,
                const std::string& path)
        : crossEntropy(settings.training.errorFunction == ErrorFunction::kCrossEntropy),
          network(network),
          role(role),
          path(path) {}

    // Row row (counted from 0) of rows, with its outputs targets.
    void Row(long long row, long long rows, const double* target, int outputs) {
        if (problem) return;
        if (!prepared) Prepare(outputs);
        for (int column = 0; column < outputs; ++column) {
            const size_t c = static_cast<size_t>(column);
            double t = target[column];
            if (!mean.empty()) t = (t - mean[c]) / scale[c];
            if (crossEntropy && !(t >= 0.0 && t <= 1.0)) {
                problem =
                    ProblemIn(role, path, 0,
                              "cross-entropy needs targets between 0 and 1, but row " +
                                  std::to_string(row + 1) + " of " + std::to_string(rows) +
                                  " has " + RoundTripText(t) + " in output column " +
                                  std::to_string(column + 1) + " of " + std::to_string(outputs));
                return;
            }
            if (!warning && !ranges.empty() && ranges[c].Bounded() &&
                (t < ranges[c].lo || t > ranges[c].hi)) {
                warning = ProblemIn(
                    role, path, 0,
                    DescribeTargetOutsideRange({static_cast<int>(row), column, t, ranges[c]}));
            }
        }
    }

    // Every row data holds, in the order training reads them.
    void Rows(const Data& data) {
        const int slots = data.GetNumRows();
        const int rows = data.GetNumDataRows();
        const int outputs = data.GetNumOutputs();
        std::vector<double> target(static_cast<size_t>(outputs));
        for (int row = 0; row < rows && slots > 0 && Looking(); ++row) {
            const long long slot = (static_cast<long long>(data.GetFirstRow()) + row) % slots;
            data.GetOutputRow(static_cast<int>(slot), target.data());
            Row(row, rows, target.data(), outputs);
        }
    }

    std::optional<TRunProblem> problem;
    std::optional<TRunProblem> warning;

private:
    // The output neurons' ranges (none when no output is bounded, or the
    // network cannot tell for outputs outputs) and the target scaling (for
    // as many outputs).
    void Prepare(int outputs) {
        prepared = true;
        const int out = network->GetOutLayer();
        if (out < 0 || out >= network->GetNumLayers()) return;
        const TBasicLayer* layer = network->GetLayer(out);
        if (layer == nullptr || layer->GetNumNeurons() != outputs) return;
        bool bounded = false;
        for (int k = 0; k < outputs; ++k) {
            ranges.push_back(OutputRange(network, k));
            bounded = bounded || ranges.back().Bounded();
        }
        if (!bounded) ranges.clear();
        const TDataColumns* columns = network->GetDataColumns();
        if (columns != nullptr && columns->HasTargetScaling() &&
            columns->targetScale.size() == static_cast<size_t>(outputs)) {
            mean = columns->targetMean;
            scale = columns->targetScale;
        }
    }
    // Whether a row can still tell something new.
    bool Looking() const {
        return !problem && (crossEntropy || (!warning && (!prepared || !ranges.empty())));
    }

    bool crossEntropy;
    TBasicNetwork* network;
    const char* role;
    std::string path;
    bool prepared = false;
    std::vector<TOutputRange> ranges;
    std::vector<double> mean;
    std::vector<double> scale;
};

// The targets of data scaled by the network's target scaling, when it has
// one (the network stands for the target's units by its outputs).
std::optional<TRunProblem> ScaleTargetsOf(const TRunSettings& settings, TBasicNetwork* network,
                                          Data* data, const std::string& dataFile) {
    const TDataColumns* columns = network->GetDataColumns();
    if (columns == nullptr) return std::nullopt;
    const std::string problem = ScaleTargets(*columns, data);
    if (problem.empty()) return std::nullopt;
    return ProblemIn("Network file", settings.weightFile + " and data file " + dataFile, 0,
                     problem);
}

// Whether writing a and writing b would replace the same file: each path's
// links followed as the writer follows them (also to a target that does not
// exist yet), then the directories on the way resolved.
bool SamePlace(const std::string& a, const std::string& b) {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path first = fs::weakly_canonical(fs::absolute(LinkTarget(a), error), error);
    if (error) return false;
    const fs::path second = fs::weakly_canonical(fs::absolute(LinkTarget(b), error), error);
    return !error && first == second;
}

// The trained network must have somewhere to go before any work is done
// (the network file itself may be replaced), and so must the progress file,
// which is neither an input nor the trained network (which need not exist
// yet: its path counts too). Throws what CheckProgramOutput throws.
std::optional<TRunProblem> CheckOutputs(const TRunSettings& settings) {
    std::vector<TProtectedFile> inputs = {{"training file", settings.trainingFile},
                                          {"parameter file", settings.parameterFile}};
    if (!settings.validationFile.empty()) {
        inputs.push_back({"validation file", settings.validationFile});
    }
    CheckProgramOutput(settings.destinationFile, "Destination file", inputs);
    if (settings.progressFile.empty()) return std::nullopt;
    inputs.push_back({"network file", settings.weightFile});
    inputs.push_back({"destination file", settings.destinationFile});
    if (SamePlace(settings.progressFile, settings.destinationFile)) {
        return ProblemIn("Progress file", settings.progressFile, 0,
                         "Is the destination file " + settings.destinationFile);
    }
    CheckProgramOutput(settings.progressFile, "Progress file", inputs);
    return std::nullopt;
}

// The training rows: every row, or with several processes (which sum in
// the tree order only) this process's share, every row still read and its
// targets scanned, so that each process finds the same first problem as one
// process would.
std::optional<TRunProblem> ReadTrainingRows(const TRunSettings& settings, TProcessGroup* group,
                                            TPrepared* run, TTargetScan* targets) {
    if (group->Size() == 1) {
        run->data = ReadDataSetFile(settings.trainingFile);
        return std::nullopt;
    }
    if (settings.training.summation != SummationOrder::kTree) {
        return ParameterProblem(
            settings, 0,
            std::to_string(group->Size()) +
                " processes share the rows only with Summation : Tree (the sums of "
                "Summation : Sequential run through every row in one order)");
    }
    TRowSelection selection;
    selection.share = [&](int rows, int* first, int* count) {
        run->distribution.share = ShareOfRows(rows, group->Rank(), group->Size());
        *first = static_cast<int>(run->distribution.share.FirstRow());
        *count = static_cast<int>(run->distribution.share.Rows());
    };
    selection.visit = [&](int row, const double* values, int inputs, int outputs) {
        run->trainingPrint.Add(values, static_cast<size_t>(inputs) + outputs);
        targets->Row(row, run->distribution.share.totalRows, values + inputs, outputs);
    };
    run->data = ReadDataSetShareFile(settings.trainingFile, selection);
    run->distribution.group = group;
    return std::nullopt;
}

// Selected feature columns must name input columns of the data set, and a
// selection holds at most as many columns as the data set has inputs.
std::optional<TRunProblem> SelectFeatures(const TRunSettings& settings, Data* data) {
    if (settings.featureCount == 0) return std::nullopt;
    if (settings.featureCount > data->GetNumInputs()) {
        return ParameterProblem(settings, settings.featureCountLine,
                                "#Features " + std::to_string(settings.featureCount) +
                                    " selects more columns than data file " +
                                    settings.trainingFile + " has inputs (" +
                                    std::to_string(data->GetNumInputs()) + ")");
    }
    for (int column : settings.features) {
        if (column < 0 || column >= data->GetNumInputs()) {
            return ParameterProblem(
                settings, settings.featuresLine,
                "Feature column " + std::to_string(column) +
                    " is not an input column of data file " + settings.trainingFile + " (it has " +
                    std::to_string(data->GetNumInputs()) + " inputs, numbered from 0)");
        }
    }
    data->SetInputFeatures(settings.featureCount, settings.features.data());
    return std::nullopt;
}

// The error function as written, then the checks before training, each
// problem with the file it comes from.
std::optional<TRunProblem> CheckTraining(const TRunSettings& settings, TPrepared* run) {
    std::string problem = CheckErrorFunction(settings.errorFunctionWord.c_str());
    if (!problem.empty()) return ParameterProblem(settings, settings.errorFunctionLine, problem);
    TrainingCheckSubject subject = TrainingCheckSubject::kNone;
    const bool shared = run->distribution.group != nullptr;
    problem = CheckTrainingSetup(run->network.get(), run->data.get(), settings.training, &subject,
                                 shared ? run->distribution.share.totalRows : -1);
    if (problem.empty()) return std::nullopt;
    switch (subject) {
        case TrainingCheckSubject::kErrorFunction:
            return ParameterProblem(settings, settings.errorFunctionLine, problem);
        case TrainingCheckSubject::kNetwork:
            return ProblemIn("Network file", settings.weightFile, 0, problem);
        case TrainingCheckSubject::kDataSet:
            return ProblemIn("Data file", settings.trainingFile, 0, problem);
        case TrainingCheckSubject::kNetworkAndDataSet:
            // Both files, named as one: "Network file a.wgt and data file b.dat".
            return ProblemIn("Network file",
                             settings.weightFile + " and data file " + settings.trainingFile, 0,
                             problem);
        default:
            return Problem(problem);
    }
}

// The weights of file path (its role: "Row weight file"), one per row of
// the rows rows of what rowsOf names, as the objective takes them: for a
// share of the rows, the share's and the total of all. The total, summed in
// the order of the error sums, must be more than 0 and finite. print
// receives every weight read.
std::optional<TRunProblem> ReadWeights(const char* role, const std::string& path, long long rows,
                                       const std::string& rowsOf, const TRunSettings& settings,
                                       const TRowShare* share,
                                       std::unique_ptr<TRowWeights>* weights, TFingerprint* print) {
    std::ifstream in;
    OpenProgramInput(path, "row weight", in);
    std::vector<double> all;
    TRowWeightProblem problem;
    if (!ReadRowWeights(in, rows, rowsOf, &all, &problem)) {
        return ProblemIn(role, path, problem.line, problem.message);
    }
    print->Add(all.data(), all.size());
    const SummationOrder order = settings.training.summation;
    *weights = std::make_unique<TRowWeights>(
        share != nullptr ? RowWeightsOf(all, *share, order) : RowWeightsOf(std::move(all), order));
    const double total = (*weights)->total;
    if (total == 0.0) {
        return ProblemIn(role, path, 0,
                         "every weight is 0: at least one row must weigh more than 0");
    }
    if (!std::isfinite(total)) {
        return ProblemIn(role, path, 0,
                         "the weights add up to more than the largest number (" +
                             RoundTripText(std::numeric_limits<double>::max()) + ")");
    }
    return std::nullopt;
}

// The training rows' weights, when a RowWeightFile names them.
std::optional<TRunProblem> ReadTrainingWeights(const TRunSettings& settings, TPrepared* run) {
    if (settings.rowWeightFile.empty()) return std::nullopt;
    const bool shared = run->distribution.group != nullptr;
    const long long rows = shared ? run->distribution.share.totalRows : run->data->GetNumDataRows();
    return ReadWeights("Row weight file", settings.rowWeightFile, rows,
                       "training file " + settings.trainingFile, settings,
                       shared ? &run->distribution.share : nullptr, &run->rowWeights,
                       &run->rowWeightsPrint);
}

std::string Columns(int count, const char* noun) {
    return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

// The validation set, read and made fit for early stopping: its input and
// output counts must equal those of the training set (before the feature
// selection, which it then receives too), CheckValidationSetup must accept
// it, and its targets are scanned as the training set's.
std::optional<TRunProblem> ReadValidationSet(const TRunSettings& settings, TPrepared* run) {
    if (settings.validationFile.empty()) return std::nullopt;
    run->validation = ReadDataSetFile(settings.validationFile);
    Data* validation = run->validation.get();
    const Data* training = run->data.get();
    auto problem = [&](const std::string& message) {
        return ProblemIn("Validation file", settings.validationFile, 0, message);
    };
    // The same columns as the training file, so that the same feature
    // selection picks the same inputs.
    if (validation->GetNumInputs() != training->GetNumInputs()) {
        return problem("it has " + Columns(validation->GetNumInputs(), "input") +
                       ", but training file " + settings.trainingFile + " has " +
                       std::to_string(training->GetNumInputs()));
    }
    if (validation->GetNumOutputs() != training->GetNumOutputs()) {
        return problem("it has " + Columns(validation->GetNumOutputs(), "output") +
                       ", but training file " + settings.trainingFile + " has " +
                       std::to_string(training->GetNumOutputs()));
    }
    if (settings.featureCount != 0) {
        validation->SetInputFeatures(settings.featureCount, settings.features.data());
    }
    const std::string check =
        CheckValidationSetup(run->network.get(), run->data.get(), validation, settings.training);
    if (!check.empty()) return problem(check);
    TTargetScan targets(settings, run->network.get(), "Validation file", settings.validationFile);
    targets.Rows(*validation);
    if (targets.problem) return targets.problem;
    if (auto found =
            ScaleTargetsOf(settings, run->network.get(), validation, settings.validationFile)) {
        return found;
    }
    if (settings.validationWeightFile.empty()) return std::nullopt;
    return ReadWeights("Validation weight file", settings.validationWeightFile,
                       validation->GetNumDataRows(), "validation file " + settings.validationFile,
                       settings, nullptr, &run->validationWeights, &run->validationWeightsPrint);
}

std::optional<TRunProblem> PrepareAll(const TRunSettings& settings, TProcessGroup* group,
                                      TPrepared* run) {
    if (group->Rank() == 0) {
        if (auto problem = CheckOutputs(settings)) return problem;
    }
    run->network = ReadNetworkFile(settings.weightFile);
    TTargetScan targets(settings, run->network.get(), "Data file", settings.trainingFile);
    if (auto problem = ReadTrainingRows(settings, group, run, &targets)) return problem;
    if (auto problem = SelectFeatures(settings, run->data.get())) return problem;
    if (auto problem = CheckTraining(settings, run)) return problem;
    // A share's targets were scanned while every row was read.
    if (group->Size() == 1) targets.Rows(*run->data);
    if (targets.problem) return targets.problem;
    if (targets.warning) run->warnings.push_back(*targets.warning);
    if (auto problem =
            ScaleTargetsOf(settings, run->network.get(), run->data.get(), settings.trainingFile)) {
        return problem;
    }
    if (auto problem = ReadTrainingWeights(settings, run)) return problem;
    return ReadValidationSet(settings, run);
}

}  // namespace

std::optional<TRunProblem> Prepare(const TRunSettings& settings, TProcessGroup* group,
                                   TPrepared* run) {
    try {
        return PrepareAll(settings, group, run);
    } catch (...) {
        return CaughtProblem(true);
    }
}

void TFingerprint::Mix(std::uint64_t word) {
    // One multiply-rotate-multiply step per word: every bit of the word
    // reaches every bit of the print, and the order of the words counts.
    hash ^= word * 0x9e3779b97f4a7c15ULL;
    hash = (hash << 31) | (hash >> 33);
    hash *= 0xbf58476d1ce4e5b9ULL;
}

void TFingerprint::Add(const double* values, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        std::uint64_t bits;
        std::memcpy(&bits, &values[i], sizeof bits);
        Mix(bits);
    }
}

void TFingerprint::Add(const std::string& text) {
    Add(static_cast<long long>(text.size()));
    for (unsigned char c : text) Mix(c);
}

void TFingerprint::Add(long long number) { Mix(static_cast<std::uint64_t>(number)); }
