/*
 * Trains a network on caller-held rows with BFGS and reports its progress. Fit first refuses
 * setups the training checks reject, or one whose error at the start weights is not finite,
 * raising TFitRefused. It then chains iteration hooks: one always records each iteration's error,
 * and with validation rows an early-stopping hook and an optional score hook are added. The
 * trainer's after-iteration callback runs the hooks and logs the validation error. When early
 * stopping kept weights, they are loaded back before the result is returned.
 */
#include "Tools/Python/Fit.h"

#include <cmath>
#include <iostream>
#include <memory>
#include <optional>

#include "MLP/EarlyStopping.h"
#include "MLP/IterationHooks.h"
#include "NeuralNets/TBasicNetwork.h"
#include "NeuralNets/Training/TBFGSModule.h"
#include "NeuralNets/Training/TrainingChecks.h"
#include "Tools/Python/ArrayRows.h"
#include "Tools/Python/NetworkOutputs.h"

namespace {

// The checks' wording of a refusal for want of memory ("Not enough memory
// to train: ...").
bool AboutMemory(const std::string& problem) { return problem.rfind("Not enough memory", 0) == 0; }

// An empty problem means the check passed and nothing is thrown; otherwise the refusal carries
// whether it was about memory.
void Refuse(const std::string& problem) {
    if (!problem.empty()) throw TFitRefused(problem, AboutMemory(problem));
}

// Why training stopped, as KESTRAN's "Stopped:" line says it.
std::string StopWords(StopReason reason, const TEarlyStopping* earlyStopping) {
    // kIterationLimit breaks out to the final return, which also covers any value the switch does
    // not name. kStoppedByCaller is told apart as early stopping only when patience actually ran
    // out, as opposed to a stop requested through the caller's flag.
    switch (reason) {
        case StopReason::kConverged:
            return "converged";
        case StopReason::kNoDescent:
            return "no lower error found along the search direction";
        case StopReason::kInterrupted:
            return "interrupted";
        case StopReason::kStoppedByCaller:
            if (earlyStopping != nullptr && earlyStopping->PatienceRanOut()) {
                return "the validation error has not improved for " +
                       std::to_string(earlyStopping->GetPatience()) + " iterations";
            }
            return "stopped";
        case StopReason::kIterationLimit:
            break;
    }
    return "iteration limit reached";
}

// The validation score of outputs (rows x width) against the targets the
// rows deliver.
class TScoreHook final : public TIterationHook {
public:
    // The validation targets are read once, up front, into a flat buffer of rows x width. Each
    // iteration then only runs the network on the validation rows.
    TScoreHook(TBasicNetwork* network, TArrayRows* rows, TValidationScore score, int threads,
               std::vector<double>* scores)
        : rows(rows),
          score(score),
          width(rows->GetNumOutputs()),
          pass(network, rows, threads),
          scores(scores) {
        const std::size_t n = static_cast<std::size_t>(rows->GetNumRows());
        // The extra element keeps each buffer non-empty, so data() points to storage even when
        // there are no outputs.
        outputs.assign(n * static_cast<std::size_t>(width) + 1, 0.0);
        targets.assign(n * static_cast<std::size_t>(width) + 1, 0.0);
        // The cursor is rewound before and after the pass, so the reads start at the first row and
        // leave no half-read position for the evaluator or early stopping.
        rows->RewindCursor();
        for (std::size_t r = 0; r < n; ++r) {
            rows->GetNextRow(nullptr, targets.data() + r * static_cast<std::size_t>(width),
                             nullptr);
        }
        rows->RewindCursor();
    }

    // Always returns true: the score is only recorded and never stops training on its own.
    bool AfterIteration(int, double) override {
        pass.Run(outputs.data());
        scores->push_back(score == TValidationScore::kAccuracy ? Accuracy() : R2());
        return true;
    }

private:
    double Accuracy() const {
        const int n = rows->GetNumRows();
        int right = 0;
        for (int r = 0; r < n; ++r) {
            const double* y = outputs.data() + static_cast<std::size_t>(r) * width;
            const double* t = targets.data() + static_cast<std::size_t>(r) * width;
            // With a single output, prediction and target are compared as two classes split at
            // 0.5, so 0.7 against 1.0 is right while 0.4 against 1.0 is wrong.
            if (width == 1) {
                right += (y[0] > 0.5) == (t[0] > 0.5) ? 1 : 0;
                continue;
            }
            int predicted = 0;
            int actual = 0;
            // Otherwise the largest output and the largest target each pick a class, ties going to
            // the lower index; a row counts as right when the two picks agree.
            for (int k = 1; k < width; ++k) {
                if (y[k] > y[predicted]) predicted = k;
                if (t[k] > t[actual]) actual = k;
            }
            right += predicted == actual ? 1 : 0;
        }
        // n is at least 1, since TArrayRows asserts rows >= 1.
        return static_cast<double>(right) / n;
    }

    double R2() const {
        const int n = rows->GetNumRows();
        double total = 0.0;
        for (int k = 0; k < width; ++k) {
            double mean = 0.0;
            for (int r = 0; r < n; ++r) mean += targets[static_cast<std::size_t>(r) * width + k];
            mean /= n;
            double residual = 0.0;
            double spread = 0.0;
            for (int r = 0; r < n; ++r) {
                const std::size_t i = static_cast<std::size_t>(r) * width + k;
                const double e = targets[i] - outputs[i];
                const double d = targets[i] - mean;
                residual += e * e;
                spread += d * d;
            }
            // R2 is computed per output column and then averaged. A constant target column has no
            // spread, so it scores 1 when predicted exactly and 0 otherwise, instead of dividing
            // by zero.
            total += spread > 0.0 ? 1.0 - residual / spread : (residual == 0.0 ? 1.0 : 0.0);
        }
        return width > 0 ? total / width : 0.0;
    }

    TArrayRows* rows;
    TValidationScore score;
    int width;
    TOutputsPass pass;
    std::vector<double> outputs;
    std::vector<double> targets;
    std::vector<double>* scores;
};

// Every iteration's error, as its progress line shows it.
class TCurveHook final : public TIterationHook {
public:
    explicit TCurveHook(std::vector<double>* errors) : errors(errors) {}
    bool AfterIteration(int, double error) override {
        errors->push_back(error);
        return true;
    }

private:
    std::vector<double>* errors;
};

}  // namespace

TFitResult Fit(TBasicNetwork* network, TArrayRows* rows, const TFitRequest& request) {
    const TTrainingOptions& options = request.options;
    // Both checks run before a trainer exists, so a refused setup raises TFitRefused without
    // touching the network's weights.
    Refuse(CheckTrainingSetup(network, rows, options));
    if (request.validation != nullptr) {
        Refuse(CheckValidationSetup(network, rows, request.validation, options));
    }

    TBFGSModule trainer(network);
    trainer.SetRowWeights(request.rowWeights);
    trainer.SetProgress(request.verbose ? &std::cerr : nullptr);
    // The start error is computed after the row weights are set, so it is the same weighted error
    // training minimizes. A NaN or infinite start value is refused, not trained from.
    const double start = trainer.CalcError(rows, options);
    if (!std::isfinite(start)) {
        Refuse("The error at the start weights is not finite (" + std::to_string(start) + ")");
    }

    TFitResult result;
    TIterationHooks hooks;
    TCurveHook curve(&result.errors);
    // Hooks run in the order added: the error curve, then early stopping, then the score, so each
    // iteration's entries line up across result.errors, validationErrors and validationScores.
    hooks.Add(&curve);
    std::unique_ptr<TEarlyStopping> earlyStopping;
    std::optional<TScoreHook> score;
    if (request.validation != nullptr) {
        // The validation objective is built unshared and with the validation row weights, so early
        // stopping measures validation rows on their own terms.
        earlyStopping = std::make_unique<TEarlyStopping>(
            network,
            ValidationMeasure(trainer.MakeObjective(request.validation, options, /*shared=*/false,
                                                    request.validationWeights)),
            request.patience);
        hooks.Add(earlyStopping.get());
        if (request.score != TValidationScore::kNone) {
            hooks.Add(&score.emplace(network, request.validation, request.score, options.threads,
                                     &result.validationScores));
        }
    }
    // All hooks run each iteration even if one asks to stop; training goes on only while every
    // hook agrees.
    trainer.SetAfterIteration([&](int iteration, double error) {
        const bool goOn = hooks.AfterIteration(iteration, error);
        if (earlyStopping != nullptr) {
            // The validation error is logged after the hooks, so it is the one early stopping just
            // measured for this iteration.
            result.validationErrors.push_back(earlyStopping->LastValidationError());
        }
        return goOn;
    });
    trainer.SetStopFlag(request.stop);

    int count = request.iterations;
    // count goes in as the iteration limit and comes back as the number of iterations actually
    // run.
    result.error = trainer.Train(rows, options, &count);
    result.iterations = count;
    result.interrupted = trainer.GetStopReason() == StopReason::kInterrupted;
    result.stopReason = StopWords(trainer.GetStopReason(), earlyStopping.get());
    // Kept weights, when early stopping holds them, replace the final ones, so the network
    // returned is the one with the best validation error; result.error still reports the last
    // training iteration's error.
    if (earlyStopping != nullptr && earlyStopping->HasKept()) {
        earlyStopping->LoadKept();
        result.keptIteration = earlyStopping->KeptIteration();
        result.keptError = earlyStopping->KeptError();
    }
    return result;
}
