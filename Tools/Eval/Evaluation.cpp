/*
 * Evaluates a network on every stored row of a data set, writes an optional predictions CSV, and
 * formats the resulting report as text. Evaluate makes two passes over the data. ClassifyTargets
 * first decides whether the targets lie in the unit range, whether they are one-hot, and what each
 * target's mean is. The second pass sends each row, in data order, to a RowTally. It goes through
 * the blocked evaluator via TallyErrorObj, or else row by row through Recall. RowTally::Finish
 * then fills in the final figures, and ReportClasses turns the confusion matrix into per-class
 * scores for FormatEvaluation.
 */
#include "Tools/Eval/Evaluation.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <ostream>

#include "DataObject/Data.h"
#include "DataObject/TDataColumns.h"
#include "NeuralNets/Evaluator/TBlockedEvaluator.h"
#include "NeuralNets/Support/TThreadTeam.h"
#include "NeuralNets/TBasicNetwork.h"
#include "NeuralNets/TErrorObj.h"
#include "NeuralNets/TSoftmaxLayer.h"
#include "NeuralNets/Training/TrainingChecks.h"
#include "ProgramSupport/RoundTripText.h"
#include "Tools/Common/CsvCells.h"

namespace {

// "%g" keeps at most six significant digits, so 0.123456789 prints as 0.123457; 32 bytes are
// enough for any %g form of a double.
std::string Figure(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// A class name fit for one cell of the printed table: bounded, control
// characters shown as "?".
std::string Printable(const std::string& name) {
    std::string shown = ShownName(name);
    for (char& c : shown) {
        // The byte is cast to unsigned char, so bytes of 0x80 and above count as large and are
        // kept; only bytes below 0x20 and DEL are replaced, so a name cannot break a table line.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    }
    return shown;
}

std::string Pad(const std::string& text, size_t width, bool right) {
    // Text at or beyond the width comes back whole, so an over-long cell widens its line rather
    // than being cut; right pads on the left, e.g. Pad("7", 3, true) gives "  7".
    if (text.size() >= width) return text;
    const std::string blanks(width - text.size(), ' ');
    return right ? blanks + text : text + blanks;
}

// The targets a network with target scaling trains on: (t - mean) / scale,
// as ScaleTargets forms them; the targets themselves without scaling.
const double* TrainedTargets(const TDataColumns* scaling, const double* targets, double* room) {
    if (scaling == nullptr) return targets;
    for (size_t k = 0; k < scaling->targetScale.size(); ++k) {
        // For example, a target of 12 with mean 10 and scale 4 becomes (12 - 10) / 4 = 0.5; room
        // must hold one entry per scaled target.
        room[k] = (targets[k] - scaling->targetMean[k]) / scaling->targetScale[k];
    }
    return room;
}

// Scans the targets of every stored row: in [0, 1]? one-hot? (as trained
// on); and the mean of each target (as it is).
void ClassifyTargets(Data* data, const TDataColumns* scaling, Evaluation* evaluation,
                     std::vector<double>* means) {
    const int outputs = evaluation->outputs;
    std::vector<double> targets(static_cast<size_t>(outputs) + 1);
    std::vector<double> room(static_cast<size_t>(outputs) + 1);
    means->assign(static_cast<size_t>(outputs), 0.0);
    evaluation->targetsInUnitRange = true;
    // The flags start true and each row can only clear them; one-hot needs at least two outputs,
    // so a single output is never treated as a class.
    evaluation->oneHot = outputs >= 2;
    // The scan starts from the first row and leaves the cursor at the end, so the second pass has
    // to rewind again.
    data->RewindCursor();
    for (int row = 0; row < evaluation->rows; ++row) {
        data->GetNextRow(nullptr, targets.data(), nullptr);
        const double* trained = TrainedTargets(scaling, targets.data(), room.data());
        int ones = 0;
        for (int k = 0; k < outputs; ++k) {
            const double t = trained[k];
            (*means)[static_cast<size_t>(k)] += targets[static_cast<size_t>(k)];
            // The tests read the trained values: (0, 1, 0) keeps both flags, (0.5, 0.5) clears
            // one-hot, and (0, 0) clears it through ones == 0.
            if (t < 0.0 || t > 1.0) evaluation->targetsInUnitRange = false;
            if (t == 1.0) {
                ++ones;
            } else if (t != 0.0) {
                evaluation->oneHot = false;
            }
        }
        if (ones != 1) evaluation->oneHot = false;
    }
    // With no rows the sums are divided by 1, so the means stay 0 rather than becoming NaN.
    for (double& mean : *means) mean /= evaluation->rows > 0 ? evaluation->rows : 1;
}

// The strict > keeps the first of equal values, e.g. (0.2, 0.7, 0.7) gives 1; a count of one or
// less returns 0 without comparing.
int LargestOutput(const double* values, int count) {
    int best = 0;
    for (int k = 1; k < count; ++k) {
        if (values[k] > values[best]) best = k;
    }
    return best;
}

// What the report gathers from the rows, taken one by one in data order:
// the two error measures, the confusion matrix, the regression figures and
// the predictions' lines.
class RowTally {
public:
    // softmax: the network's output layer is a softmax layer, whose
    // cross-entropy is the categorical one, formed from the net inputs.
    // scaling: the network's target scaling, or null; means: each target's
    // mean, for regression.
    RowTally(Evaluation* evaluation, std::ostream* predictions, bool softmax,
             const TDataColumns* scaling, std::vector<double> means)
        : evaluation(*evaluation),
          predictions(predictions),
          scaling(scaling),
          rms(evaluation->outputs),
          crossEntropy(NewErrorMeasure(kCrossEntropy, evaluation->outputs, softmax)),
          means(std::move(means)),
          squares(this->means.size(), 0.0),
          deviations(this->means.size(), 0.0),
          trained(this->means.size() + 1),
          unscaled(this->means.size() + 1) {}

    // A row's targets and outputs, and the net inputs of a softmax output
    // layer (null for another).
    void Add(const double* targets, const double* values, const double* netInputs) {
        const int outputs = evaluation.outputs;
        // The RMS error, the cross-entropy and the true class are all taken against the trained
        // targets, which are in the same scale as the network's outputs.
        const double* t = TrainedTargets(scaling, targets, trained.data());
        rms.AddPattern(t, values);
        // The cross-entropy is gathered only when every trained target lies in [0, 1]; otherwise
        // evaluation.crossEntropy keeps its 0.
        if (evaluation.targetsInUnitRange) {
            // netInputs is non-null only for a softmax output layer, whose categorical
            // cross-entropy is formed from them.
            if (netInputs != nullptr) {
                crossEntropy->AddSoftmaxPattern(t, values, netInputs);
            } else {
                crossEntropy->AddPattern(t, values);
            }
        }
        // predicted stays 0 for data that is not one-hot; it is read again only under oneHot.
        int predicted = 0;
        if (evaluation.oneHot) {
            predicted = LargestOutput(values, outputs);
            const int actual = LargestOutput(t, outputs);
            // Evaluate sizes confusion to outputs by outputs before any row arrives, so both
            // indices are in range.
            ++evaluation.confusion[static_cast<size_t>(actual)][static_cast<size_t>(predicted)];
            if (predicted == actual) ++evaluation.correct;
        }
        const double* shown = values;
        // For regression the outputs are copied and brought back to the targets' units, and shown
        // then points at that copy, so the predictions file also uses those units.
        if (evaluation.regression) {
            std::copy(values, values + outputs, unscaled.begin());
            if (scaling != nullptr) UnscaleOutputs(*scaling, unscaled.data());
            shown = unscaled.data();
            for (size_t k = 0; k < means.size(); ++k) {
                // For example, an output of 12.5 against a target of 12 with mean 10 adds 0.25 to
                // squares and 4 to deviations.
                const double error = shown[k] - targets[k];
                const double deviation = targets[k] - means[k];
                squaredError += error * error;
                absoluteError += std::fabs(error);
                squares[k] += error * error;
                deviations[k] += deviation * deviation;
            }
        }
        if (predictions == nullptr) return;
        // The line is cleared rather than rebuilt, so its allocated storage is reused for every
        // row.
        line.clear();
        for (int k = 0; k < outputs; ++k) {
            if (k > 0) line += ',';
            char text[kRoundTripTextRoom];
            // Only as many characters as WriteRoundTripText reports writing are appended from the
            // buffer.
            line.append(text, WriteRoundTripText(shown[k], text));
        }
        if (evaluation.oneHot) {
            line += ',';
            // Class names are used only when Evaluate kept exactly one per output; otherwise the
            // class's number is written.
            line += evaluation.classNames.empty()
                        ? std::to_string(predicted)
                        : CsvQuote(evaluation.classNames[static_cast<size_t>(predicted)]);
        }
        line += '\n';
        predictions->write(line.data(), static_cast<std::streamsize>(line.size()));
    }

    // Finish must run once, after the last Add, because it turns the running sums into the fields
    // of the evaluation.
    void Finish() {
        evaluation.rmsError = rms.GetError();
        if (evaluation.targetsInUnitRange) evaluation.crossEntropy = crossEntropy->GetError();
        // Without regression, or with no rows, rmse, mae and r2 stay 0, which also avoids dividing
        // by zero cells.
        if (!evaluation.regression || evaluation.rows == 0) return;
        // For example, 4 rows with 2 outputs give 8 cells; a squaredError of 2 then yields an rmse
        // of sqrt(2 / 8) = 0.5.
        const double cells = static_cast<double>(evaluation.rows) * evaluation.outputs;
        evaluation.rmse = std::sqrt(squaredError / cells);
        evaluation.mae = absoluteError / cells;
        double r2 = 0.0;
        for (size_t k = 0; k < means.size(); ++k) {
            // squares 1 over deviations 4 gives 0.75; a constant target (deviations 0) scores 1
            // only when every output matched it exactly.
            r2 += deviations[k] > 0.0 ? 1.0 - squares[k] / deviations[k]
                  : squares[k] == 0.0 ? 1.0
                                      : 0.0;
        }
        // Regression requires outputs > 0 and means holds one entry per output, so this division
        // is never by zero.
        evaluation.r2 = r2 / static_cast<double>(means.size());
    }

private:
    // The tally writes confusion and correct directly into the caller's evaluation, which must
    // outlive the tally.
    Evaluation& evaluation;
    std::ostream* predictions;
    const TDataColumns* scaling;
    TErrorRMSObj rms;
    std::unique_ptr<TErrorObj> crossEntropy;
    std::vector<double> means;
    std::vector<double> squares;     // per output: the sum of squared errors
    std::vector<double> deviations;  // per output: the sum of squared deviations from the mean
    double squaredError = 0.0;
    double absoluteError = 0.0;
    std::vector<double> trained;   // a row's targets as trained on
    std::vector<double> unscaled;  // a row's outputs in the targets' units
    std::string line;              // one line of predictions, its room kept from row to row
};

// The error measure the blocked evaluator feeds: it hands each row, in data
// order, to the tally.
class TallyErrorObj final : public TErrorObj {
public:
    // The evaluator only forwards rows here; the remaining overrides do nothing and report 0,
    // because the figures come from RowTally::Finish.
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
    // A name list of any other length is dropped, so the classes are shown by number instead.
    if (static_cast<int>(classNames.size()) == outputs) evaluation.classNames = classNames;
    const TDataColumns* columns = network->GetDataColumns();
    // For example, a network that names 3 target columns for 2 outputs is not treated as
    // regression.
    evaluation.regression =
        columns != nullptr && static_cast<int>(columns->targets.size()) == outputs && outputs > 0;
    // Scaling is non-null only for regression with target scaling; when it is null, TrainedTargets
    // passes the targets through unchanged.
    const TDataColumns* scaling =
        evaluation.regression && columns->HasTargetScaling() ? columns : nullptr;
    std::vector<double> means;
    // This pass must come before the tally is built, since Add reads targetsInUnitRange and
    // oneHot.
    ClassifyTargets(data, scaling, &evaluation, &means);
    if (evaluation.oneHot) {
        evaluation.confusion.assign(static_cast<size_t>(outputs),
                                    std::vector<int>(static_cast<size_t>(outputs), 0));
    }
    if (predictions != nullptr) {
        for (int k = 0; k < outputs; ++k) {
            const size_t i = static_cast<size_t>(k);
            if (k > 0) *predictions << ',';
            *predictions << (evaluation.regression           ? CsvQuote(columns->targets[i])
                             : evaluation.classNames.empty() ? "output" + std::to_string(k)
                                                             : CsvQuote(evaluation.classNames[i]));
        }
        *predictions << (evaluation.oneHot ? ",predicted\n" : "\n");
    }

    // A softmax output layer selects the categorical cross-entropy and supplies net inputs on the
    // row-by-row path.
    const TSoftmaxLayer* softmax = SoftmaxOutputLayer(network);
    RowTally tally(&evaluation, predictions, softmax != nullptr, scaling, std::move(means));
    // The evaluator holds the rows the cursor delivers from the start: every
    // slot, which is every stored row when the data set is full.
    std::unique_ptr<TBlockedEvaluator> evaluator;
    // The blocked evaluator is tried only when the cursor delivers every stored row; if Create
    // gives null, the rows go through Recall instead.
    if (data->GetNumRows() == evaluation.rows) {
        evaluator = TBlockedEvaluator::Create(network, data, set);
    }
    evaluation.inBlocks = evaluator != nullptr;
    if (evaluator) {
        std::vector<double> weights(static_cast<size_t>(network->GetNumWeights(0)) + 1);
        // Copies the network's weights into the buffer the evaluator runs on.
        network->GetWeights(weights.data(), 0);
        std::unique_ptr<TThreadTeam> team =
            StartThreadTeam(threads, evaluation.rows, network->GetNumWeights(0));
        TallyErrorObj sink(outputs, &tally);
        // The sink forwards every row to the tally, so the value the evaluator itself computes is
        // not used here.
        evaluator->Run(weights.data(), &sink, kMeanSquaredError, false, nullptr, team.get());
    } else {
        std::vector<double> inputs(static_cast<size_t>(data->GetNumSelectedInputs()) + 1);
        std::vector<double> targets(static_cast<size_t>(outputs) + 1);
        std::vector<double> values(static_cast<size_t>(outputs) + 1);
        // ClassifyTargets left the cursor at the end, so it must be rewound before this pass.
        data->RewindCursor();
        for (int row = 0; row < evaluation.rows; ++row) {
            data->GetNextRow(inputs.data(), targets.data(), nullptr);
            network->Recall(inputs.data(), values.data());
            // GetNetInputs is read right after Recall, so it holds this row's net inputs.
            tally.Add(targets.data(), values.data(),
                      softmax != nullptr ? softmax->GetNetInputs() : nullptr);
        }
    }
    // Finish runs after whichever path fed the rows.
    tally.Finish();
    return evaluation;
}

ClassReport ReportClasses(const std::vector<std::vector<int>>& confusion) {
    const size_t classes = confusion.size();
    ClassReport report;
    report.classes.resize(classes);
    std::vector<int> predicted(classes, 0);
    for (size_t t = 0; t < classes; ++t) {
        for (size_t p = 0; p < classes; ++p) {
            // The row sums give each class's support and the column sums give how often it was
            // predicted. For example, [[3,1],[2,4]] gives supports 4 and 6 and predicted counts 5
            // and 5.
            report.classes[t].support += confusion[t][p];
            predicted[p] += confusion[t][p];
        }
    }
    int present = 0;  // classes some row has or is predicted as
    int supported = 0;
    int rows = 0;
    for (size_t k = 0; k < classes; ++k) {
        ClassReport::Scores& scores = report.classes[k];
        const int right = confusion[k][k];
        scores.precision = predicted[k] > 0 ? static_cast<double>(right) / predicted[k] : 0.0;
        scores.recall = scores.support > 0 ? static_cast<double>(right) / scores.support : 0.0;
        const double sum = scores.precision + scores.recall;
        // In that example class 0 has precision 3/5 = 0.6, recall 3/4 = 0.75 and f1 0.6667; class
        // 1 has precision 0.8, recall 0.6667 and f1 0.7273.
        scores.f1 = sum > 0.0 ? 2.0 * scores.precision * scores.recall / sum : 0.0;
        if (scores.support > 0) {
            ++supported;
            // Only classes with support count toward balanced accuracy, which for the example is
            // (0.75 + 0.6667) / 2 = 0.7083.
            report.balancedAccuracy += scores.recall;
        }
        // A class that is neither present nor predicted is left out of both averages; a class that
        // is predicted but has no support enters the macro average with recall 0 and carries
        // weight 0 in the weighted one.
        if (scores.support == 0 && predicted[k] == 0) continue;
        ++present;
        rows += scores.support;
        report.macro.precision += scores.precision;
        report.macro.recall += scores.recall;
        report.macro.f1 += scores.f1;
        report.weighted.precision += scores.precision * scores.support;
        report.weighted.recall += scores.recall * scores.support;
        report.weighted.f1 += scores.f1 * scores.support;
    }
    if (present > 0) {
        report.macro.precision /= present;
        report.macro.recall /= present;
        report.macro.f1 /= present;
    }
    if (rows > 0) {
        report.weighted.precision /= rows;
        report.weighted.recall /= rows;
        report.weighted.f1 /= rows;
    }
    // Both averages report as their support the total rows over the present classes.
    report.macro.support = rows;
    report.weighted.support = rows;
    if (supported > 0) report.balancedAccuracy /= supported;
    return report;
}

std::string FormatEvaluation(const Evaluation& evaluation) {
    std::string report;
    auto line = [&report](const char* label, const std::string& value) {
        // Labels longer than the column keep two blanks before the value.
        const std::string name = label;
        // Labels are padded to 16 columns; "balanced accuracy", at 17 characters, is followed by
        // two blanks instead.
        report += (name.size() < 16 ? Pad(name, 16, false) : name + "  ") + value + "\n";
    };
    auto percent = [](double share) {
        char text[32];
        // A share of 0.8 prints as "80.00 %".
        std::snprintf(text, sizeof text, "%.2f %%", 100.0 * share);
        return std::string(text);
    };
    line("rows", std::to_string(evaluation.rows));
    line("RMS error", Figure(evaluation.rmsError));
    if (evaluation.targetsInUnitRange) {
        // An infinite or NaN cross-entropy is shown as a sentence instead of a number.
        line("cross-entropy", std::isfinite(evaluation.crossEntropy)
                                  ? Figure(evaluation.crossEntropy)
                                  : "not finite: an output lies outside (0, 1)");
    }
    if (evaluation.regression) {
        line("RMSE", Figure(evaluation.rmse));
        line("MAE", Figure(evaluation.mae));
        line("R2", Figure(evaluation.r2));
    }
    // The accuracy lines, the confusion matrix and the score table appear only for one-hot data.
    if (!evaluation.oneHot) return report;

    const ClassReport classes = ReportClasses(evaluation.confusion);
    line("accuracy",
         percent(evaluation.rows > 0 ? static_cast<double>(evaluation.correct) / evaluation.rows
                                     : 0.0) +
             "  (" + std::to_string(evaluation.correct) + " of " + std::to_string(evaluation.rows) +
             " rows)");
    line("balanced accuracy", percent(classes.balancedAccuracy));

    const size_t count = evaluation.confusion.size();
    std::vector<std::string> names;
    for (size_t k = 0; k < count; ++k) {
        names.push_back(evaluation.classNames.empty() ? "class " + std::to_string(k)
                                                      : Printable(evaluation.classNames[k]));
    }
    size_t nameWidth = 0;
    // No count can exceed rows, so the digits of rows bound every number; a longer class name
    // widens every cell of the matrix.
    size_t cellWidth = std::to_string(evaluation.rows).size();
    for (const std::string& name : names) {
        nameWidth = std::max(nameWidth, name.size());
        cellWidth = std::max(cellWidth, name.size());
    }
    report += "\nconfusion matrix (a row for each true class, a column for each predicted class)\n";
    report += std::string(nameWidth, ' ');
    for (const std::string& name : names) report += "  " + Pad(name, cellWidth, true);
    report += "\n";
    for (size_t t = 0; t < count; ++t) {
        report += Pad(names[t], nameWidth, false);
        for (size_t p = 0; p < count; ++p) {
            report += "  " + Pad(std::to_string(evaluation.confusion[t][p]), cellWidth, true);
        }
        report += "\n";
    }

    // The scores of each class, as scikit-learn's classification report
    // shows them, with four decimals.
    const size_t labelWidth = std::max<size_t>(nameWidth, 12);
    auto scores = [&](const std::string& name, const ClassReport::Scores& s) {
        char numbers[96];
        // Each figure is printed in a nine-character field with four decimals, lined up under the
        // header printed below.
        std::snprintf(numbers, sizeof numbers, "  %9.4f  %9.4f  %9.4f  %9d\n", s.precision,
                      s.recall, s.f1, s.support);
        report += Pad(name, labelWidth, false) + numbers;
    };
    report +=
        "\n" + std::string(labelWidth, ' ') + "  precision     recall   f1-score    support\n";
    for (size_t k = 0; k < count; ++k) scores(names[k], classes.classes[k]);
    // The two average lines follow the per-class lines, using the same column layout.
    scores("macro avg", classes.macro);
    scores("weighted avg", classes.weighted);
    return report;
}
