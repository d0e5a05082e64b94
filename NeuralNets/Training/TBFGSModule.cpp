/*
 * Runs training and error evaluation for TBFGSModule. Train and CalcError both obtain their
 * objective through TakeObjective, which reuses the one a preceding CalcError kept when it was
 * made for the same data, options, distribution and row weights. The thread team is created on
 * first use and kept. Train loads the network's trainable weights as the start point and hands
 * them to the dense or the limited-memory minimiser.
 */
#include "NeuralNets/Training/TBFGSModule.h"

#include <algorithm>
#include <cstddef>
#include <iostream>
#include <vector>

#include "DataObject/Data.h"
#include "KQmessage/KAssert.h"
#include "NeuralNets/Kernels/MinimiserKernels.h"
#include "NeuralNets/Minimiser/MinimizeLBFGS.h"
#include "NeuralNets/Support/TThreadTeam.h"

namespace {

constexpr double kFunctionTolerance = 6e-14;  // relative change that counts as converged

// The network's trainable weights; never empty, so that the pointer is
// valid even without weights.
std::vector<double> CurrentWeights(TBasicNetwork* network, int* count) {
    // count is what GetWeights reports, which can be 0 while x still has one slot.
    std::vector<double> x(static_cast<std::size_t>(std::max(network->GetNumWeights(0), 1)));
    *count = network->GetWeights(x.data(), 0);
    return x;
}

}  // namespace

TBFGSModule::TBFGSModule(TBasicNetwork* network) : TTrainModule(network) {}

TBFGSModule::~TBFGSModule() = default;

TThreadTeam* TBFGSModule::Team(int threads, const Data* data) {
    // A team is made when none exists or a positive thread count differs from the requested one. A
    // count of 0 keeps any existing team.
    if (team == nullptr || (threads > 0 && team->Requested() != threads)) {
        team = StartThreadTeam(threads, data->GetNumDataRows(), network->GetNumWeights(0));
    }
    return team.get();
}

std::unique_ptr<TFunctNetworkObject> TBFGSModule::MakeObjective(Data* data,
                                                                const TTrainingOptions& options,
                                                                bool shared,
                                                                const TRowWeights* weights) {
    return std::make_unique<TFunctNetworkObject>(network, gradientNet.get(), data, options,
                                                 Team(options.threads, data),
                                                 shared ? distribution : nullptr, weights);
}

std::unique_ptr<TFunctNetworkObject> TBFGSModule::TakeObjective(Data* data,
                                                                const TTrainingOptions& options) {
    // The kept objective is taken out and kept is reset, so an objective is reused at most once.
    // One that does not match is destroyed on return.
    TKeptObjective found = std::move(kept);
    kept = TKeptObjective();
    // Data, distribution and row weights are matched by pointer, so changed contents behind the
    // same pointer go unnoticed.
    if (found.objective != nullptr && found.data == data && found.options == options &&
        found.distribution == distribution && found.rowWeights == rowWeights) {
        return std::move(found.objective);
    }
    return MakeObjective(data, options, true, rowWeights);
}

double TBFGSModule::Train(Data* data, const TTrainingOptions& options, int* iterations) {
    std::unique_ptr<TFunctNetworkObject> objective = TakeObjective(data, options);
    training = objective.get();
    // Clears training on every exit, exceptions included, so GradientWasNotFinite never reads the
    // objective after it is destroyed.
    struct TForget {
        const TFunctNetworkObject*& running;
        ~TForget() { running = nullptr; }
    } forget{training};
    int count = 0;
    std::vector<double> x = CurrentWeights(network, &count);
    // The minimiser overwrites result in its first iteration; without an
    // iteration this count is what Train returns.
    double result = static_cast<double>(count);
    // Saved because the minimisers overwrite *iterations.
    const int limit = *iterations;
    TMinimizerOptions minimizer;
    minimizer.stop = stopFlag;
    minimizer.firstIteration = firstIteration;
    minimizer.progress = progress;
    std::vector<double> held;  // the network's weights while the hook sees another point
    if (afterIteration) {
        held.assign(x.size(), 0.0);
        // Saves the network's weights, loads the iteration's point for the hook, then restores
        // them, so the network holds what the minimiser left in it.
        minimizer.afterIteration = [&](int iteration, const double* point, double value) {
            network->GetWeights(held.data(), 0);
            network->SetWeights(point, 0);
            const bool goOn = afterIteration(iteration, objective->ReportedValue(value));
            network->SetWeights(held.data(), 0);
            return goOn;
        };
    }
    if (options.minimizer == MinimizerChoice::kLBFGS) {
        minimizer.memory = options.memory;
        stopReason = MinimizeLBFGS(x.data(), kFunctionTolerance, iterations, &result,
                                   objective.get(), minimizer);
        // The final point is the best the run reached, not necessarily the
        // one evaluated last.
        if (limit >= 1) network->SetWeights(x.data(), 0);
    } else {
        // Legacy arithmetic selects the legacy update test; the sound arithmetic selects the
        // positive-curvature test.
        minimizer.updateTest = options.arithmetic == TrainingArithmetic::kLegacy
                                   ? BFGSUpdateTest::kLegacy
                                   : BFGSUpdateTest::kPositiveCurvature;
        minimizer.team = Team(options.threads, data);
        minimizer.kernels = &MinimiserKernelsFor(InstructionSetOf(options.evaluator));
        // No write-back: every evaluation loaded its point into the network.
        stopReason = MinimizeBFGS(x.data(), kFunctionTolerance, iterations, &result,
                                  objective.get(), minimizer);
    }
    // Below limit 1, result is still the weight count and is not passed through ReportedValue.
    return limit >= 1 ? objective->ReportedValue(result) : result;
}

double TBFGSModule::TrainEpoch(Data*, TKQstructure*) {
    std::cerr << "Train single epoch for BFGS not implemented" << std::endl;
    KASSERT(false);
    return 0.0;
}

double TBFGSModule::CalcError(Data* data, const TTrainingOptions& options) {
    std::unique_ptr<TFunctNetworkObject> objective = TakeObjective(data, options);
    int count = 0;
    std::vector<double> x = CurrentWeights(network, &count);
    // A null gradient asks for the value only. The objective is then kept with the keys
    // TakeObjective compares.
    const double error = objective->ReportedValue(objective->Evaluate(x.data(), nullptr));
    kept = TKeptObjective{std::move(objective), data, options, distribution, rowWeights};
    return error;
}
