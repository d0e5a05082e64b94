/*
 * Keeps the processes of a shared run in step. CompareInputs fingerprints what each process read
 * (settings, network, training and validation rows, row weights) and gathers every process's
 * fingerprints. It then reports the first way a process differs from process 0. Agree turns one
 * process's problem into the same outcome on every process, so that all of them fail or all go on.
 * Problems travel between processes as text built by Flatten and parsed by Unflatten. Fingerprints
 * are 64-bit words sent as pairs of doubles.
 */
#include "MLP/GroupAgreement.h"

#include <cstdlib>
#include <sstream>
#include <vector>

#include "FileHandler/NetworkFile.h"
#include "MLP/ParamFile.h"
#include "MLP/RunPreparation.h"
#include "NeuralNets/Support/ProcessGroup.h"
#include "NeuralNets/TIterateObj.h"

namespace {

// Separates the fields of a flattened problem.
constexpr char kField = '\x1f';

// The rows a process read from one data file: their count and columns,
// and a fingerprint of every value in order.
struct TRowsPrint {
    // The counts come from the rows read, and values is the fingerprint of their numbers.
    std::uint64_t rows = 0, inputs = 0, outputs = 0, values = 0;
};

// What a process read, in fingerprints and counts.
struct TInputPrint {
    // A fingerprint of SettingsPrint.
    std::uint64_t settings = 0;
    // A fingerprint of NetworkPrint.
    std::uint64_t network = 0;
    TRowsPrint training;
    TRowsPrint validation;
    std::uint64_t rowWeights = 0, validationWeights = 0;
    // The number of words that Doubles and Of carry; the order of words in both must match.
    static constexpr int kWords = 12;

    // Each word as two halves, each a double that holds it exactly, to
    // travel through the group's byte-moving gather.
    std::vector<double> Doubles() const {
        const std::uint64_t words[kWords] = {
            settings,           network,           training.rows,   training.inputs,
            training.outputs,   training.values,   validation.rows, validation.inputs,
            validation.outputs, validation.values, rowWeights,      validationWeights};
        std::vector<double> halves;
        for (std::uint64_t word : words) {
            // Each half is below 2^32, which a double's 53-bit mantissa holds exactly. The word
            // 0x0000000500000007 travels as 5.0 and 7.0.
            halves.push_back(static_cast<double>(word >> 32));
            halves.push_back(static_cast<double>(word & 0xffffffffULL));
        }
        return halves;
    }
    static TInputPrint Of(const std::vector<double>& halves) {
        std::uint64_t words[kWords] = {};
        // When fewer halves arrive than expected, the missing words stay 0.
        for (int k = 0; k < kWords && 2 * k + 1 < static_cast<int>(halves.size()); ++k) {
            // This undoes the split in Doubles: the high half is shifted back by 32 and joined
            // with the low half.
            words[k] = (static_cast<std::uint64_t>(halves[2 * k]) << 32) |
                       static_cast<std::uint64_t>(halves[2 * k + 1]);
        }
        TInputPrint print;
        print.settings = words[0];
        print.network = words[1];
        print.training = {words[2], words[3], words[4], words[5]};
        print.validation = {words[6], words[7], words[8], words[9]};
        print.rowWeights = words[10];
        print.validationWeights = words[11];
        return print;
    }
};

// Every setting that shapes the run, whatever words gave it.
std::uint64_t SettingsPrint(const TRunSettings& s) {
    // Every process feeds the same settings in the same order, so equal settings give equal
    // prints.
    TFingerprint print;
    for (const std::string* text :
         {&s.weightFile, &s.destinationFile, &s.trainingFile, &s.validationFile, &s.progressFile,
          &s.rowWeightFile, &s.validationWeightFile}) {
        print.Add(*text);
    }
    const TTrainingOptions& t = s.training;
    const double penalty[] = {t.penalty.epsilon1, t.penalty.epsilon2, t.penalty.beta,
                              t.penalty.learningRate, t.penalty.forgettingRate};
    print.Add(penalty, sizeof penalty / sizeof penalty[0]);
    // Only whether errorFunctionWord is empty goes in, not its text; the enumerations go in as
    // their numbers.
    for (long long number :
         {static_cast<long long>(s.errorFunctionWord.empty()), static_cast<long long>(s.epochs),
          static_cast<long long>(s.featureCount), static_cast<long long>(t.errorFunction),
          static_cast<long long>(t.arithmetic), static_cast<long long>(t.penalty.kind),
          static_cast<long long>(t.evaluator), static_cast<long long>(t.threads),
          static_cast<long long>(t.minimizer), static_cast<long long>(t.memory),
          static_cast<long long>(t.summation), static_cast<long long>(s.checkpoint),
          static_cast<long long>(s.patience)}) {
        print.Add(number);
    }
    // The feature columns follow the fixed numbers, one at a time.
    for (int column : s.features) print.Add(static_cast<long long>(column));
    return print.Value();
}

// The network as its file would say it, and every weight's exact bits.
std::uint64_t NetworkPrint(TBasicNetwork* network) {
    TFingerprint print;
    std::ostringstream text;
    FileTools tools;
    // The network's text form is written to a string, so the structure is compared as the network
    // file would state it.
    WriteNetwork(tools, text, network, nullptr);
    print.Add(text.str());
    // FMaskExists selects the existing weights, which are added as numbers after the text.
    std::vector<double> weights(static_cast<std::size_t>(network->GetNumWeights(FMaskExists)));
    network->GetWeights(weights.data(), FMaskExists);
    print.Add(weights.data(), weights.size());
    return print.Value();
}

// Every stored row of data, inputs then outputs, in the order read.
std::uint64_t RowsPrint(const Data& data) {
    TFingerprint print;
    const int slots = data.GetNumRows();
    std::vector<double> inputs(static_cast<std::size_t>(data.GetNumInputs()));
    std::vector<double> outputs(static_cast<std::size_t>(data.GetNumOutputs()));
    // Rows sit in slots starting at GetFirstRow and wrapping around. With 10 slots, first row 7
    // and 5 data rows, the slots read are 7, 8, 9, 0, 1. Checking slots > 0 avoids a modulo by
    // zero.
    for (int row = 0; row < data.GetNumDataRows() && slots > 0; ++row) {
        const int slot =
            static_cast<int>((static_cast<long long>(data.GetFirstRow()) + row) % slots);
        data.GetInputRow(slot, inputs.data());
        data.GetOutputRow(slot, outputs.data());
        print.Add(inputs.data(), inputs.size());
        print.Add(outputs.data(), outputs.size());
    }
    return print.Value();
}

std::string RowsAndColumns(const TRowsPrint& read) {
    // Singular or plural per count, as in "1 row of 3 inputs and 1 output".
    return std::to_string(read.rows) + (read.rows == 1 ? " row" : " rows") + " of " +
           std::to_string(read.inputs) + (read.inputs == 1 ? " input" : " inputs") + " and " +
           std::to_string(read.outputs) + (read.outputs == 1 ? " output" : " outputs");
}

// The first difference of process rank's print from process 0's, naming the
// file it comes from.
std::optional<TRunProblem> Difference(const TRunSettings& settings, int rank,
                                      const TInputPrint& mine, const TInputPrint& first) {
    // The checks run in a fixed order (settings, network, training rows, validation rows, row
    // weights, validation weights), and only the first mismatch is reported.
    const std::string process = "process " + std::to_string(rank);
    auto problem = [](const char* role, const std::string& path, const std::string& text) {
        return ProblemIn(role, path, 0, text);
    };
    if (mine.settings != first.settings) {
        return problem("Parameter file", settings.parameterFile,
                       process +
                           " read other settings than process 0: every process must read "
                           "the same parameter file");
    }
    if (mine.network != first.network) {
        return problem("Network file", settings.weightFile,
                       process +
                           " read another network than process 0: every process must read "
                           "the same network file");
    }
    // The rows of a data file: their counts and columns, then their values.
    auto rows = [&](const char* role, const std::string& path, const TRowsPrint& read,
                    const TRowsPrint& byFirst) -> std::optional<TRunProblem> {
        const std::string same = ": every process must read the same rows";
        // Shape is compared before values, so a different row count is reported as such rather
        // than as other values.
        if (read.rows != byFirst.rows || read.inputs != byFirst.inputs ||
            read.outputs != byFirst.outputs) {
            return problem(role, path,
                           process + " read " + RowsAndColumns(read) + ", process 0 " +
                               RowsAndColumns(byFirst) + same);
        }
        if (read.values != byFirst.values) {
            return problem(role, path,
                           process +
                               " read other values than process 0 (other numbers, or the "
                               "same rows in another order)" +
                               same);
        }
        return std::nullopt;
    };
    if (auto found = rows("Data file", settings.trainingFile, mine.training, first.training)) {
        return found;
    }
    if (auto found =
            rows("Validation file", settings.validationFile, mine.validation, first.validation)) {
        return found;
    }
    const std::string sameWeights = ": every process must read the same weights";
    if (mine.rowWeights != first.rowWeights) {
        return problem("Row weight file", settings.rowWeightFile,
                       process + " read other row weights than process 0" + sameWeights);
    }
    if (mine.validationWeights != first.validationWeights) {
        // The message repeats the row-weight text but names the validation weight file.
        return problem("Validation weight file", settings.validationWeightFile,
                       process + " read other row weights than process 0" + sameWeights);
    }
    return std::nullopt;
}

}  // namespace

std::optional<TRunProblem> CompareInputs(TProcessGroup* group, const TRunSettings& settings,
                                         const TPrepared& run) {
    // A single process has nothing to compare and skips the collective gather.
    if (group->Size() == 1) return std::nullopt;
    TInputPrint mine;
    mine.settings = SettingsPrint(settings);
    mine.network = NetworkPrint(run.network.get());
    // The training print uses the total row count of the distribution rather than this process's
    // share, so processes holding different shares of the same file still match.
    mine.training = {static_cast<std::uint64_t>(run.distribution.share.totalRows),
                     static_cast<std::uint64_t>(run.data->GetNumInputs()),
                     static_cast<std::uint64_t>(run.data->GetNumOutputs()),
                     run.trainingPrint.Value()};
    // Without a validation file the validation print stays all zero, so it matches only processes
    // that also read none.
    if (run.validation != nullptr) {
        mine.validation = {static_cast<std::uint64_t>(run.validation->GetNumDataRows()),
                           static_cast<std::uint64_t>(run.validation->GetNumInputs()),
                           static_cast<std::uint64_t>(run.validation->GetNumOutputs()),
                           RowsPrint(*run.validation)};
    }
    mine.rowWeights = run.rowWeightsPrint.Value();
    mine.validationWeights = run.validationWeightsPrint.Value();
    std::vector<std::vector<double>> all;
    // AllGather involves every process, so each must reach this call. Every process receives the
    // same vectors, computes the same first difference, and so returns the same answer.
    group->AllGather(mine.Doubles(), &all);
    // Entry 0 is process 0's print, the reference for every other rank.
    const TInputPrint first = TInputPrint::Of(all[0]);
    for (int rank = 1; rank < static_cast<int>(all.size()); ++rank) {
        if (auto problem = Difference(settings, rank, TInputPrint::Of(all[rank]), first)) {
            return problem;
        }
    }
    return std::nullopt;
}

// Six fields in a fixed order that Unflatten reads back: file, line, message, fileLayer as 1 or 0,
// cause, and the sender's rank.
std::string Flatten(const TRunProblem& problem, int rank) {
    return problem.file + kField + std::to_string(problem.line) + kField + problem.message +
           kField + (problem.fileLayer ? "1" : "0") + kField + problem.cause + kField +
           std::to_string(rank);
}

TRunProblem Unflatten(const std::string& text, int* rank) {
    // The text starts with one field, and each separator opens the next.
    std::vector<std::string> fields(1);
    for (char c : text) {
        if (c == kField) {
            fields.emplace_back();
        } else {
            fields.back().push_back(c);
        }
    }
    // Missing fields become empty, and strtol then reads 0 from them; any fields beyond six are
    // dropped.
    fields.resize(6);
    TRunProblem problem;
    problem.file = fields[0];
    problem.line = static_cast<int>(std::strtol(fields[1].c_str(), nullptr, 10));
    problem.message = fields[2];
    problem.fileLayer = fields[3] == "1";
    problem.cause = fields[4];
    if (rank != nullptr) *rank = static_cast<int>(std::strtol(fields[5].c_str(), nullptr, 10));
    return problem;
}

std::optional<TRunProblem> Agree(TProcessGroup* group, std::optional<TRunProblem> problem) {
    // With one process the problem is returned unchanged, with no exchange.
    if (group->Size() == 1) return problem;
    // Each process passes its flattened problem, or empty text when it has none, so an empty
    // result means that no process reported one.
    const std::string first =
        group->FirstText(problem ? Flatten(*problem, group->Rank()) : std::string());
    if (first.empty()) return std::nullopt;
    // Processes other than 0 return an empty problem, so they fail with the rest while process 0
    // alone prints the message.
    if (group->Rank() != 0) return Problem("");  // printed by process 0
    int rank = 0;
    TRunProblem agreed = Unflatten(first, &rank);
    // The first process speaks for itself; another is named.
    if (rank > 0 && agreed.process == 0) agreed.process = rank;
    return agreed;
}
