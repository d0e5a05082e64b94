#include "MLP/Driver.h"

#include <chrono>
#include <cmath>
#include <csignal>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Distributed/Processes.h"
#include "FileHandler/InputFile.h"
#include "FileHandler/NetworkFile.h"
#include "MLP/EarlyStopping.h"
#include "MLP/GroupAgreement.h"
#include "MLP/Interrupt.h"
#include "MLP/IterationHooks.h"
#include "MLP/ParamFile.h"
#include "MLP/RunPreparation.h"
#include "MLP/RunReport.h"
#include "MLP/Usage.h"
#include "NeuralNets/Training/TBFGSModule.h"
#include "ProgramSupport/ProgramFiles.h"
#include "ProgramSupport/StandardOptions.h"

// A run of KESTRAN: the settings from the parameter file (ReadSettings),
// the network and the rows read and checked (Prepare), training with the
// hooks that act after every iteration, the result reported and the network
// written (Train). With several processes each holds its share of the rows
// and trains alike; process 0 alone prints (the others' streams are silent)
// and writes, and the processes agree on every problem before they go on.

namespace {

// The settings of the parameter file at path, its warnings printed.
std::optional<TRunProblem> ReadSettings(const std::string& path, TRunSettings* settings) {
    settings->parameterFile = path;
    std::ifstream parameters;
    try {
        OpenProgramInput(path, "parameter", parameters);
        TRunProblem found;
        std::vector<TRunProblem> warnings;
        const bool read = ReadParameterFile(parameters, settings, &found, &warnings);
        for (const TRunProblem& warning : warnings) PrintProblem(warning, "warning: ");
        if (!read) return found;
    } catch (const std::ios_base::failure& failure) {
        return Problem("Cannot read parameter file " + path + ": " + ReadFailureCause(failure));
    } catch (...) {
        return CaughtProblem(false);
    }
    if (const char* missing = CheckRequiredSettings(*settings)) return Problem(missing);
    return std::nullopt;
}

// Trains what Prepare read, then reports and writes; the exit status.
// *together becomes true once every process will end after the same
// collective operations.
int TrainPrepared(const TRunSettings& settings, TProcessGroup* group, TPrepared* run,
                  bool* together) {
    const bool writer = group->Rank() == 0;
    const bool shared = group->Size() > 1;
    TBasicNetwork* network = run->network.get();
    TBFGSModule trainer(network);
    if (shared) trainer.SetDistribution(&run->distribution);
    trainer.SetRowWeights(run->rowWeights.get());
    trainer.SetFirstIteration(settings.startIteration);

    const double start = trainer.CalcError(run->data.get(), settings.training);
    if (!std::isfinite(start)) {
        *together = true;  // every process has the same start error
        return Failure(Problem("The error at the start weights of network file " +
                               settings.weightFile + " is not finite (" + std::to_string(start) +
                               ")"));
    }

    // What acts after every iteration, in this order.
    TIterationHooks hooks;
    std::unique_ptr<TEarlyStopping> earlyStopping;
    if (run->validation != nullptr) {
        // Every process measures every validation row itself.
        earlyStopping =
            std::make_unique<TEarlyStopping>(network,
                                             ValidationMeasure(trainer.MakeObjective(
                                                 run->validation.get(), settings.training,
                                                 /*shared=*/false, run->validationWeights.get())),
                                             settings.patience);
        hooks.Add(earlyStopping.get());
    }
    TFiniteWatchHook finiteWatch(earlyStopping.get(),
                                 [&trainer] { return trainer.GradientWasNotFinite(); });
    hooks.Add(&finiteWatch);
    // From here on an interrupt stops training after the current iteration
    // and the run still reports and writes what it has; the processes of a
    // shared run vote on it after every iteration.
    TInterruptHandler interrupt;
    if (!shared) trainer.SetStopFlag(interrupt.StopFlag());
    std::optional<TProgressHook> progress;
    if (writer && !settings.progressFile.empty()) {
        hooks.Add(&progress.emplace(settings.progressFile, earlyStopping.get()));
    }
    FileTools networkTools;  // writes checkpoints and the trained network
    std::optional<TCheckpointHook> checkpoint;
    if (writer && settings.checkpoint > 0) {
        hooks.Add(&checkpoint.emplace(settings.checkpoint, settings.destinationFile, network,
                                      networkTools, earlyStopping.get(), interrupt.StopFlag()));
    }
    std::optional<TStopVoteHook> vote;
    if (shared) hooks.Add(&vote.emplace(group, interrupt.StopFlag()));
    if (!hooks.Empty()) {
        trainer.SetAfterIteration([&hooks](int iteration, double error) {
            return hooks.AfterIteration(iteration, error);
        });
    }

    if (settings.epochs < 1) {
        std::cerr << "Epochs " << settings.epochs
                  << " is below 1: nothing trained; the network is written as read" << std::endl;
    }
    const auto started = std::chrono::steady_clock::now();
    int count = settings.epochs;
    const double error = trainer.Train(run->data.get(), settings.training, &count);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
    *together = true;
    const bool interruptedTogether = vote && vote->Stopped();
    // The count is the last iteration's number, as the progress lines show it.
    PrintResult(count >= 1 ? count + (settings.startIteration - 1) : count, error);
    PrintStop(trainer.GetStopReason(), earlyStopping.get(), took.count(), interruptedTogether);
    if (shared && count > 0) PrintSharingCost(*group, count);
    // Whatever ended the run, the destination receives the point of the
    // lowest validation error, saying which it is.
    if (earlyStopping != nullptr && earlyStopping->HasKept()) {
        earlyStopping->LoadKept();
        const double validationError = earlyStopping->KeptValidationError();
        if (writer) {
            WriteNetworkWithRemark(networkTools, settings.destinationFile, network,
                                   NetworkRemark("kept network", earlyStopping->KeptIteration(),
                                                 earlyStopping->KeptError(), &validationError));
        }
    } else if (writer) {
        WriteNetwork(networkTools, settings.destinationFile.c_str(), network, nullptr);
    }
    // An interrupted run is reported as the shell reports a program that a
    // signal ended, though its result is complete; so is one whose standard
    // output was closed (a pipe to a program that stopped reading), which
    // lost lines but not the training.
    const bool outputLost = !std::cout.good();
    if (outputLost) {
        std::cerr << "Standard output was closed: progress and result lines were lost; the "
                     "network was written to "
                  << settings.destinationFile << std::endl;
    }
    const int signal = interrupt.FirstSignal();
    if (signal != 0) return 128 + signal;
    if (interruptedTogether) return 128 + SIGINT;
    return outputLost ? 128 + SIGPIPE : 0;
}

// Read, check, train, report, write. *together becomes false while a
// failure of one process would leave the others waiting.
int Train(const TRunSettings& settings, TProcessGroup* group, bool* together) {
    TPrepared run;
    if (auto problem = Agree(group, Prepare(settings, group, &run))) return Failure(*problem);
    for (const TRunProblem& warning : run.warnings) PrintProblem(warning, "warning: ");
    if (auto problem = Agree(group, CompareInputs(group, settings, run))) return Failure(*problem);
    *together = group->Size() == 1;
    try {
        return TrainPrepared(settings, group, &run, together);
    } catch (...) {
        return Failure(CaughtProblem(true));
    }
}

int Run(int argc, char** argv, TProcessGroup* group, bool* together) {
    if (argc != 2) return Failure(Problem("Usage: KESTRAN parameter.file"));
    if (AnswerStandardOption(argv[1], "KESTRAN", KestranHelp())) return 0;
    TRunSettings settings;
    if (auto problem = Agree(group, ReadSettings(argv[1], &settings))) return Failure(*problem);
    return Train(settings, group, together);
}

}  // namespace

// Whatever escapes the run ends here: one line, status 1.
int RunKestran(int argc, char** argv, TProcessGroup* group, bool* together) {
    *together = true;
    TSilence silence(group->Rank() != 0);
    try {
        return Run(argc, argv, group, together);
    } catch (...) {
        return Failure(CaughtProblem(false));
    }
}

int RunKestran(int argc, char** argv) {
    // A closed standard output makes writes fail instead of ending the run.
    std::signal(SIGPIPE, SIG_IGN);
    std::unique_ptr<TProcessGroup> group = StartProcesses(&argc, &argv);
    bool together = true;
    const int status = RunKestran(argc, argv, group.get(), &together);
    EndProcesses(std::move(group), status, together);
    return status;
}
