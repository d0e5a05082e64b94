#ifndef NEURALNETS_TRAINING_TBFGSMODULE_H
#define NEURALNETS_TRAINING_TBFGSMODULE_H

#include <atomic>
#include <functional>
#include <iostream>
#include <memory>

#include "NeuralNets/Minimiser/MinimizeBFGS.h"
#include "NeuralNets/Training/TFunctNetworkObject.h"
#include "NeuralNets/Training/TTrainModule.h"
#include "NeuralNets/Training/TrainingOptions.h"

class TThreadTeam;

// The trainer of the program: minimises the training error over the whole
// data set with respect to every trainable weight at once, with the dense
// BFGS minimiser or (MinimizerChoice::kLBFGS) the limited-memory one, and
// the objective TFunctNetworkObject. There is no per-epoch
// training; the iteration limit plays the role of the epoch count.
//
// Train and CalcError take the typed options; their keyword-tree forms
// (defined with the tree's reader, Library/ParameterTree.cpp) read the
// tree once into the options and do the same work.
class TBFGSModule : public TTrainModule {
public:
    explicit TBFGSModule(TBasicNetwork* network);
    ~TBFGSModule() override;

    // Minimises the error from the network's current weights, printing one
    // progress line per iteration (on standard output, unless SetProgress
    // says otherwise). *iterations: in the iteration limit, out the number
    // of the last iteration (unchanged when the limit is below 1). Returns
    // the final error as the user reads it
    // (TFunctNetworkObject::ReportedValue); with a limit below 1
    // no iteration runs and the result is the number of trainable weights.
    // With the dense method the network keeps the weights of the objective's
    // last evaluation: after an accepted step, the final point; with the
    // limited-memory method it holds the final point, the best the run
    // reached. A network without trainable weights takes one iteration and
    // returns its error.
    //
    // Throws what the minimiser throws when the inverse Hessian of n weights
    // cannot be allocated (std::length_error, std::bad_alloc; then the
    // network is unchanged), and what the objective throws.
    double Train(Data* data, TKQstructure* params, int* iterations) override;
    double Train(Data* data, const TTrainingOptions& options, int* iterations);
    // Not available for this trainer: a programming error.
    double TrainEpoch(Data* data, TKQstructure* params) override;

    // Called after every iteration's progress line with the iteration's
    // number and the error that line shows (ReportedValue of the value the
    // minimiser works on), while the network holds the point that iteration
    // ended on (its former weights come back afterwards). Returning false
    // ends the run after this iteration as the iteration limit would
    // (StopReason::kStoppedByCaller) unless it converged. Empty: none.
    using IterationHook = std::function<bool(int iteration, double value)>;
    void SetAfterIteration(IterationHook hook) { afterIteration = std::move(hook); }

    // The number Train's first iteration is shown with (1 unless set): a
    // run that resumes another from its checkpoint goes on counting. The
    // progress lines and the hook see the shown numbers; the iteration limit
    // and Train's *iterations count this run's iterations.
    void SetFirstIteration(int first) { firstIteration = first; }

    // Where Train's progress lines go (std::cout unless set; null: nowhere):
    // a caller that keeps standard output for other things (a Python
    // session, say) sends them to std::cerr. Not owned.
    void SetProgress(std::ostream* out) { progress = out; }

    // Why the last Train stopped.
    StopReason GetStopReason() const { return stopReason; }
    // During Train (inside the hook, say): whether a gradient evaluated so
    // far had a component that is not finite.
    bool GradientWasNotFinite() const {
        return training != nullptr && training->GradientWasNotFinite();
    }
    // A flag that, once set, makes Train stop after the current iteration
    // with the last accepted point loaded (null: none). Not owned.
    void SetStopFlag(const std::atomic<bool>* flag) { stopFlag = flag; }

    // The error at the network's current weights as Train reports it (one
    // pass over the data set, no gradient). Lets a caller refuse a start
    // point whose error is not finite. The objective it makes (with its copy
    // of the rows) is kept for a Train that follows on the same data set
    // with the same options, which then does not make it again: the data
    // set must not change in between.
    double CalcError(Data* data, TKQstructure* params);
    double CalcError(Data* data, const TTrainingOptions& options);

    // The rows of Train's and CalcError's data set are this process's share
    // of a data set shared among a group of processes (null: the whole data
    // set, one process). Not owned; it must outlive the module's runs.
    void SetDistribution(const TDistribution* shared) { distribution = shared; }

    // The weights of the rows of Train's and CalcError's data set (the
    // process's share with a distribution), TRowWeights; null: none. Not
    // owned; it must outlive the module's runs.
    void SetRowWeights(const TRowWeights* weights) { rowWeights = weights; }

    // The objective Train minimises, over this module's network and its
    // gradient network, on the module's thread team for options.threads.
    // shared: over this process's share of the rows (SetDistribution);
    // false for a data set every process holds whole (a validation set).
    // weights: of data's rows (null: none).
    std::unique_ptr<TFunctNetworkObject> MakeObjective(Data* data, const TTrainingOptions& options,
                                                       bool shared = true,
                                                       const TRowWeights* weights = nullptr);

private:
    // The team that runs the evaluations and the minimiser's O(n^2) work, of
    // threads members (0: DefaultThreads for data's rows, chosen on the
    // first call). Created on the first call and kept for the module's life
    // (another given count replaces it), so a run creates its threads once.
    TThreadTeam* Team(int threads, const Data* data);

    // The objective of the last CalcError, with what it was made for.
    struct TKeptObjective {
        std::unique_ptr<TFunctNetworkObject> objective;
        const Data* data = nullptr;
        TTrainingOptions options;
        const TDistribution* distribution = nullptr;
        const TRowWeights* rowWeights = nullptr;
    };
    // The objective for data and options: the kept one when it fits (it is
    // handed over), otherwise a new one.
    std::unique_ptr<TFunctNetworkObject> TakeObjective(Data* data, const TTrainingOptions& options);

    std::unique_ptr<TThreadTeam> team;
    TKeptObjective kept;
    IterationHook afterIteration;
    const TDistribution* distribution = nullptr;
    const TRowWeights* rowWeights = nullptr;
    StopReason stopReason = StopReason::kIterationLimit;
    int firstIteration = 1;
    const TFunctNetworkObject* training = nullptr;  // the objective Train minimises, while it runs
    const std::atomic<bool>* stopFlag = nullptr;
    std::ostream* progress = &std::cout;
};

#endif
