#include "Tools/Eval/Evaluation.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <ostream>

#include "DataObject/Data.h"
#include "NeuralNets/Evaluator/TBlockedEvaluator.h"
#include "NeuralNets/Support/TThreadTeam.h"
#include "NeuralNets/TBasicNetwork.h"
#include "NeuralNets/TErrorObj.h"
#include "NeuralNets/TSoftmaxLayer.h"
#include "NeuralNets/Training/TrainingChecks.h"
#include "ProgramSupport/RoundTripText.h"
#include "Tools/Common/CsvCells.h"

namespace {

std::string Figure(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// A class name fit for one cell of the printed table.
std::string Printable(const std::string& name) {
    std::string shown = name;
    for (char& c : shown) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    }
    return shown;
}

std::string Pad(const std::string& text, size_t width, bool right) {
    if (text.size() >= width) return text;
    const std::string blanks(width - text.size(), ' ');
    return right ? blanks + text : text + blanks;
}

// Scans the targets of every stored row: in [0, 1]? one-hot?
void ClassifyTargets(Data* data, Evaluation* evaluation) {
    const int outputs = evaluation->outputs;
    std::vector<double> targets(static_cast<size_t>(outputs) + 1);
    evaluation->targetsInUnitRange = true;
    evaluation->oneHot = outputs >= 2;
    data->RewindCursor();
    for (int row = 0; row < evaluation->rows; ++row) {
        data->GetNextRow(nullptr, targets.data(), nullptr);
        int ones = 0;
        for (int k = 0; k < outputs; ++k) {
            const double t = targets[static_cast<size_t>(k)];
            if (t < 0.0 || t > 1.0) evaluation->targetsInUnitRange = false;
            if (t == 1.0) {
                ++ones;
            } else if (t != 0.0) {
                evaluation->oneHot = false;
            }
        }
        if (ones != 1) evaluation->oneHot = false;
    }
}

int LargestOutput(const double* values, int count) {
    int best = 0;
    for (int k = 1; k < count; ++k) {
        if (values[k] > values[best]) best = k;
    }
    return best;
}

// What the report gathers from the rows, taken one by one in data order:
// the two error measures, the confusion matrix and the predictions' lines.
class RowTally {
public:
    // softmax: the network's output layer is a softmax layer, whose
    // cross-entropy is the categorical one, formed from the net inputs.
    RowTally(Evaluation* evaluation, std::ostream* predictions, bool softmax)
        : evaluation(*evaluation),
          predictions(predictions),
          rms(evaluation->outputs),
          crossEntropy(NewErrorMeasure(kCrossEntropy, evaluation->outputs, softmax)) {}

    // A row's targets and outputs, and the net inputs of a softmax output
    // layer (null for another).
    void Add(const double* targets, const double* values, const double* netInputs) {
        const int outputs = evaluation.outputs;
        rms.AddPattern(targets, values);
        if (evaluation.targetsInUnitRange) {
            if (netInputs != nullptr) {
                crossEntropy->AddSoftmaxPattern(targets, values, netInputs);
            } else {
                crossEntropy->AddPattern(targets, values);
            }
        }
        int predicted = 0;
        if (evaluation.oneHot) {
            predicted = LargestOutput(values, outputs);
            const int actual = LargestOutput(targets, outputs);
            ++evaluation.confusion[static_cast<size_t>(actual)][static_cast<size_t>(predicted)];
            if (predicted == actual) ++evaluation.correct;
        }
        if (predictions == nullptr) return;
        line.clear();
        for (int k = 0; k < outputs; ++k) {
            if (k > 0) line += ',';
            char text[kRoundTripTextRoom];
            line.append(text, WriteRoundTripText(values[k], text));
        }
        if (evaluation.oneHot) {
            line += ',';
            line += evaluation.classNames.empty()
                        ? std::to_string(predicted)
                        : CsvQuote(evaluation.classNames[static_cast<size_t>(predicted)]);
        }
        line += '\n';
        predictions->write(line.data(), static_cast<std::streamsize>(line.size()));
    }

    void Finish() {
        evaluation.rmsError = rms.GetError();
        if (evaluation.targetsInUnitRange) evaluation.crossEntropy = crossEntropy->GetError();
    }

private:
    Evaluation& evaluation;
    std::ostream* predictions;
    TErrorRMSObj rms;
    std::unique_ptr<TErrorObj> crossEntropy;
    std::string line;  // one line of predictions, its room kept from row to row
};

// The error measure the blocked evaluator feeds: it hands each row, in data
// order, to the tally.
class TallyErrorObj final : public TErrorObj {
public:
    TallyErrorObj(int outputs, RowTally* tally) : TErrorObj(outputs), tally(*tally) {}
    void Reset() override {}
    void AddPattern(const double* target, const double* output) override {
        tally.Add(target, output, nullptr);
    }
    void AddSoftmaxPattern(const double* target, const double* output,
                           const double* netInput) override {
        tally.Add(target, output, netInput);
    }
    double GetError() const override { return 0.0; }
    double GetSum() const override { return 0.0; }
    void SetSum(double, int) override {}
    using TErrorObj::AddPenalty;
    void AddPenalty(int, const double*, const TWeightPenalty&) override {}

private:
    RowTally& tally;
};

}  // namespace

std::string CheckNetworkFitsData(TBasicNetwork* network, Data* data) {
    return CheckEvaluationSetup(network, data);
}

Evaluation Evaluate(TBasicNetwork* network, Data* data, const std::vector<std::string>& classNames,
                    std::ostream* predictions, int threads, InstructionSet set) {
    Evaluation evaluation;
    evaluation.rows = data->GetNumDataRows();
    evaluation.outputs = data->GetNumOutputs();
    const int outputs = evaluation.outputs;
    if (static_cast<int>(classNames.size()) == outputs) evaluation.classNames = classNames;
    ClassifyTargets(data, &evaluation);
    if (evaluation.oneHot) {
        evaluation.confusion.assign(static_cast<size_t>(outputs),
                                    std::vector<int>(static_cast<size_t>(outputs), 0));
    }
    if (predictions != nullptr) {
        for (int k = 0; k < outputs; ++k) {
            if (k > 0) *predictions << ',';
            *predictions << (evaluation.classNames.empty()
                                 ? "output" + std::to_string(k)
                                 : CsvQuote(evaluation.classNames[static_cast<size_t>(k)]));
        }
        *predictions << (evaluation.oneHot ? ",predicted\n" : "\n");
    }

    const TSoftmaxLayer* softmax = SoftmaxOutputLayer(network);
    RowTally tally(&evaluation, predictions, softmax != nullptr);
    // The evaluator holds the rows the cursor delivers from the start: every
    // slot, which is every stored row when the data set is full.
    std::unique_ptr<TBlockedEvaluator> evaluator;
    if (data->GetNumRows() == evaluation.rows) {
        evaluator = TBlockedEvaluator::Create(network, data, set);
    }
    evaluation.inBlocks = evaluator != nullptr;
    if (evaluator) {
        std::vector<double> weights(static_cast<size_t>(network->GetNumWeights(0)) + 1);
        network->GetWeights(weights.data(), 0);
        std::unique_ptr<TThreadTeam> team;
        if (threads > 1) team = std::make_unique<TThreadTeam>(threads);
        TallyErrorObj sink(outputs, &tally);
        evaluator->Run(weights.data(), &sink, kMeanSquaredError, false, nullptr, team.get());
    } else {
        std::vector<double> inputs(static_cast<size_t>(data->GetNumSelectedInputs()) + 1);
        std::vector<double> targets(static_cast<size_t>(outputs) + 1);
        std::vector<double> values(static_cast<size_t>(outputs) + 1);
        data->RewindCursor();
        for (int row = 0; row < evaluation.rows; ++row) {
            data->GetNextRow(inputs.data(), targets.data(), nullptr);
            network->Recall(inputs.data(), values.data());
            tally.Add(targets.data(), values.data(),
                      softmax != nullptr ? softmax->GetNetInputs() : nullptr);
        }
    }
    tally.Finish();
    return evaluation;
}

std::string FormatEvaluation(const Evaluation& evaluation) {
    std::string report;
    auto line = [&report](const char* label, const std::string& value) {
        report += Pad(label, 16, false) + value + "\n";
    };
    line("rows", std::to_string(evaluation.rows));
    line("RMS error", Figure(evaluation.rmsError));
    if (evaluation.targetsInUnitRange) {
        line("cross-entropy", std::isfinite(evaluation.crossEntropy)
                                  ? Figure(evaluation.crossEntropy)
                                  : "not finite: an output lies outside (0, 1)");
    }
    if (!evaluation.oneHot) return report;

    char percent[32];
    std::snprintf(percent, sizeof percent, "%.2f %%",
                  evaluation.rows > 0 ? 100.0 * evaluation.correct / evaluation.rows : 0.0);
    line("accuracy", std::string(percent) + "  (" + std::to_string(evaluation.correct) + " of " +
                         std::to_string(evaluation.rows) + " rows)");

    const size_t classes = evaluation.confusion.size();
    std::vector<std::string> names;
    for (size_t k = 0; k < classes; ++k) {
        names.push_back(evaluation.classNames.empty() ? "class " + std::to_string(k)
                                                      : Printable(evaluation.classNames[k]));
    }
    size_t nameWidth = 0;
    size_t cellWidth = std::to_string(evaluation.rows).size();
    for (const std::string& name : names) {
        nameWidth = std::max(nameWidth, name.size());
        cellWidth = std::max(cellWidth, name.size());
    }
    report += "\nconfusion matrix (a row for each true class, a column for each predicted class)\n";
    report += std::string(nameWidth, ' ');
    for (const std::string& name : names) report += "  " + Pad(name, cellWidth, true);
    report += "\n";
    for (size_t t = 0; t < classes; ++t) {
        report += Pad(names[t], nameWidth, false);
        for (size_t p = 0; p < classes; ++p) {
            report += "  " + Pad(std::to_string(evaluation.confusion[t][p]), cellWidth, true);
        }
        report += "\n";
    }
    return report;
}
