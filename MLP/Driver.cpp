#include "MLP/Driver.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <new>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "DataObject/Data.h"
#include "FileHandler/InputFile.h"
#include "FileHandler/NetworkFile.h"
#include "KQmessage/KQML.h"
#include "MLP/EarlyStopping.h"
#include "MLP/Interrupt.h"
#include "MLP/ParamFile.h"
#include "MLP/ProgressFile.h"
#include "MLP/RunProblem.h"
#include "MLP/Usage.h"
#include "NeuralNets/Training/TBFGSModule.h"
#include "NeuralNets/Training/TrainingChecks.h"
#include "NeuralNets/Training/TrainingOptions.h"
#include "ProgramSupport/ProgramError.h"
#include "ProgramSupport/ProgramFiles.h"
#include "ProgramSupport/RoundTripText.h"
#include "ProgramSupport/StandardOptions.h"

namespace {

// Prints a problem in one line on standard error: the file and line as far
// as they are known, kind ("warning: " or nothing), the message. An error
// the file layer found is written "path:line: message: cause", and its
// message alone goes to standard output as well.
void Print(const TRunProblem& problem, const char* kind = "") {
    if (problem.fileLayer) {
        std::cout << problem.message << std::endl;
        std::cerr << FileErrorLine(problem.file, problem.line, problem.message, problem.cause)
                  << std::endl;
        return;
    }
    if (!problem.file.empty()) {
        std::cerr << problem.file;
        if (problem.line > 0) std::cerr << ", line " << problem.line;
        std::cerr << ": ";
    }
    std::cerr << kind << problem.message << std::endl;
}

// Reports a problem that ends the run; the exit status of every reported
// failure is 1.
int Failure(const TRunProblem& problem) {
    Print(problem);
    return 1;
}

// The result line: the iteration count and the final error, held in single
// precision and printed with six significant digits ("37 0.0123457").
void PrintResult(int iterations, double error) {
    char line[64];
    std::snprintf(line, sizeof line, "%d %g", iterations,
                  static_cast<double>(static_cast<float>(error)));
    std::cout << line << std::endl;
}

// Selected feature columns must name input columns of the data set, and
// a selection holds at most as many columns as the data set has inputs.
std::optional<TRunProblem> CheckFeatures(const TRunSettings& settings, const Data& data) {
    if (settings.featureCount > data.GetNumInputs()) {
        return ParameterProblem(settings, settings.featureCountLine,
                                "#Features " + std::to_string(settings.featureCount) +
                                    " selects more columns than data file " +
                                    settings.trainingFile + " has inputs (" +
                                    std::to_string(data.GetNumInputs()) + ")");
    }
    for (int column : settings.features) {
        if (column < 0 || column >= data.GetNumInputs()) {
            return ParameterProblem(
                settings, settings.featuresLine,
                "Feature column " + std::to_string(column) +
                    " is not an input column of data file " + settings.trainingFile + " (it has " +
                    std::to_string(data.GetNumInputs()) + " inputs, numbered from 0)");
        }
    }
    return std::nullopt;
}

// Cross-entropy compares each output with its target as a probability: a
// target outside [0, 1] makes the error unbounded below. The rows are
// checked in the order training reads them (the data file's order); a
// problem names the file as role and path.
std::optional<TRunProblem> CheckCrossEntropyTargets(const TRunSettings& settings, const Data& data,
                                                    const char* role, const std::string& path) {
    if (ErrorFunctionMode(settings.errorFunction.c_str()) != kCrossEntropy) return std::nullopt;
    const int slots = data.GetNumRows();
    const int rows = data.GetNumDataRows();
    const int outputs = data.GetNumOutputs();
    std::vector<double> target(static_cast<size_t>(outputs));
    for (int row = 0; row < rows && slots > 0; ++row) {
        const long long slot = (static_cast<long long>(data.GetFirstRow()) + row) % slots;
        data.GetOutputRow(static_cast<int>(slot), target.data());
        for (int column = 0; column < outputs; ++column) {
            const double t = target[static_cast<size_t>(column)];
            if (t >= 0.0 && t <= 1.0) continue;
            return ProblemIn(role, path, 0,
                             "cross-entropy needs targets between 0 and 1, but row " +
                                 std::to_string(row + 1) + " of " + std::to_string(rows) + " has " +
                                 RoundTripText(t) + " in output column " +
                                 std::to_string(column + 1) + " of " + std::to_string(outputs));
        }
    }
    return std::nullopt;
}

// The minimiser of the settings, as training will read it from the
// parameter tree.
TTrainingOptions OptionsOf(const TRunSettings& settings) {
    TTrainingOptions options;
    MinimizerChoiceOf(settings.minimizer.c_str(), &options.minimizer);
    if (settings.memory > 0) options.memory = settings.memory;
    return options;
}

// The checks before training (CheckTrainingSetup, then the targets of
// cross-entropy), each problem with the file it comes from.
std::optional<TRunProblem> CheckTraining(const TRunSettings& settings, TBasicNetwork* network,
                                         Data* data) {
    TrainingCheckSubject subject = TrainingCheckSubject::kNone;
    const TTrainingOptions options = OptionsOf(settings);
    std::string problem = CheckTrainingSetup(network, data, settings.errorFunction.c_str(),
                                             &subject, options.minimizer, options.memory);
    if (problem.empty()) {
        return CheckCrossEntropyTargets(settings, *data, "Data file", settings.trainingFile);
    }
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

// The parameter tree of the run (head "Params"): the error function always,
// the other entries only when the parameter file gives them.
void FillParameters(const TRunSettings& settings, TKQstructure* params) {
    params->SetString("ErrorFunction", settings.errorFunction.c_str());
    if (!settings.compatibility.empty()) {
        params->SetString("Compatibility", settings.compatibility.c_str());
    }
    if (settings.threads > 0) {
        params->SetString("Threads", std::to_string(settings.threads).c_str());
    }
    if (!settings.evaluator.empty()) params->SetString("Evaluator", settings.evaluator.c_str());
    if (!settings.minimizer.empty()) params->SetString("Minimizer", settings.minimizer.c_str());
    if (settings.memory > 0) params->SetString("Memory", std::to_string(settings.memory).c_str());
    if (settings.weightDecay > 0.0) {
        // Weight decay is the quadratic penalty's EPSILON2, written with
        // every digit it needs to read back as the same double.
        char lambda[32];
        std::snprintf(lambda, sizeof lambda, "%.17g", settings.weightDecay);
        auto penalty = std::make_unique<TKQstructure>("QUADPENALTY");
        penalty->SetString("EPSILON2", lambda);
        params->AddValue("WeightPenalty", penalty.release());
    }
}

// Whether two paths name the same place, once the directories and links
// that exist are resolved (the files themselves need not exist).
bool SamePlace(const std::string& a, const std::string& b) {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path first = fs::weakly_canonical(fs::absolute(a, error), error);
    if (error) return false;
    const fs::path second = fs::weakly_canonical(fs::absolute(b, error), error);
    return !error && first == second;
}

// The validation set of the settings, read and checked against the
// network and the training set, or null without one.
std::unique_ptr<Data> ReadValidationSet(const TRunSettings& settings, TBasicNetwork* network,
                                        Data* training, std::optional<TRunProblem>* problem) {
    if (settings.validationFile.empty()) return nullptr;
    std::unique_ptr<Data> validation = ReadDataSetFile(settings.validationFile);
    *problem =
        PrepareValidationSet(settings, network, training, validation.get(), OptionsOf(settings));
    if (!*problem) {
        *problem = CheckCrossEntropyTargets(settings, *validation, "Validation file",
                                            settings.validationFile);
    }
    return validation;
}

// What runs after every iteration's progress line, in this order: the
// validation error and the kept point (early stopping), the line of the
// progress file, the checkpoint. Its answer is early stopping's.
struct TIterationWork {
    const TRunSettings& settings;
    TBasicNetwork* network;
    FileTools& networkTools;
    TEarlyStopping* earlyStopping;  // null: no validation set
    TProgressFile* progress;        // null: no progress file
    std::chrono::steady_clock::time_point started;

    bool operator()(int iteration, double error) const {
        bool goOn = true;
        if (earlyStopping != nullptr) goOn = earlyStopping->AfterIteration(iteration, error);
        if (progress != nullptr) {
            const std::chrono::duration<double> seconds =
                std::chrono::steady_clock::now() - started;
            const double validationError =
                earlyStopping != nullptr ? earlyStopping->LastValidationError() : 0.0;
            progress->Write(iteration, error, earlyStopping != nullptr ? &validationError : nullptr,
                            seconds.count());
        }
        if (settings.checkpoint > 0 && iteration % settings.checkpoint == 0) {
            // Every K-th iteration's point (with a validation set the kept
            // one) goes to the destination through the same safe write as
            // the final network: a run that is killed leaves the last
            // checkpoint whole. The trainer restores the network afterwards.
            int written = iteration;
            if (earlyStopping != nullptr) {
                earlyStopping->LoadKept();
                written = earlyStopping->KeptIteration();
            }
            WriteNetwork(networkTools, settings.destinationFile.c_str(), network, nullptr);
            std::cerr << "Checkpoint: the network of iteration " << written
                      << (earlyStopping != nullptr ? " (the lowest validation error so far)" : "")
                      << " written to " << settings.destinationFile << std::endl;
        }
        return goOn;
    }
};

// Why the minimiser stopped, as the user reads it.
const char* StopReasonText(StopReason reason) {
    switch (reason) {
        case StopReason::kConverged:
            return "converged";
        case StopReason::kNoDescent:
            return "no lower error found along the search direction";
        case StopReason::kInterrupted:
            return "interrupted";
        default:
            return "iteration limit reached";
    }
}

// Why training stopped and how long it took, on standard error; with early
// stopping also the network kept.
void PrintStop(StopReason reason, const TEarlyStopping* earlyStopping, double seconds) {
    char stopped[160];
    if (earlyStopping != nullptr && earlyStopping->PatienceRanOut() &&
        reason == StopReason::kStoppedByCaller) {
        std::snprintf(stopped, sizeof stopped,
                      "Stopped: the validation error has not improved for %d iterations after "
                      "%.2f s",
                      earlyStopping->GetPatience(), seconds);
    } else {
        std::snprintf(stopped, sizeof stopped, "Stopped: %s after %.2f s", StopReasonText(reason),
                      seconds);
    }
    std::cerr << stopped << std::endl;
    if (earlyStopping != nullptr && earlyStopping->HasKept()) {
        std::cerr << "Kept: the network of iteration " << earlyStopping->KeptIteration()
                  << ", error " << earlyStopping->KeptError() << ", validation error "
                  << earlyStopping->KeptValidationError() << std::endl;
    }
}

// Steps 1 to 9 of a run: read, check, train, report, write.
int Train(const TRunSettings& settings) {
    FileTools networkTools;  // writes the trained network
    // The trained network must have somewhere to go before any work is
    // done; the network file itself may be replaced.
    try {
        std::vector<TProtectedFile> inputs = {{"training file", settings.trainingFile},
                                              {"parameter file", settings.parameterFile}};
        if (!settings.validationFile.empty()) {
            inputs.push_back({"validation file", settings.validationFile});
        }
        CheckProgramOutput(settings.destinationFile, "Destination file", inputs);
        if (!settings.progressFile.empty()) {
            // Neither an input nor the trained network (which need not
            // exist yet: its path counts too).
            inputs.push_back({"network file", settings.weightFile});
            inputs.push_back({"destination file", settings.destinationFile});
            if (SamePlace(settings.progressFile, settings.destinationFile)) {
                return Failure(ProblemIn("Progress file", settings.progressFile, 0,
                                         "Is the destination file " + settings.destinationFile));
            }
            CheckProgramOutput(settings.progressFile, "Progress file", inputs);
        }
    } catch (const ProgramError& error) {
        return Failure(Problem(error));
    }
    try {
        std::unique_ptr<TBasicNetwork> network = ReadNetworkFile(settings.weightFile);
        std::unique_ptr<Data> data = ReadDataSetFile(settings.trainingFile);

        if (settings.featureCount != 0) {
            if (auto problem = CheckFeatures(settings, *data)) return Failure(*problem);
            data->SetInputFeatures(settings.featureCount, settings.features.data());
        }
        if (auto problem = CheckTraining(settings, network.get(), data.get())) {
            return Failure(*problem);
        }
        std::optional<TRunProblem> validationProblem;
        std::unique_ptr<Data> validation =
            ReadValidationSet(settings, network.get(), data.get(), &validationProblem);
        if (validationProblem) return Failure(*validationProblem);

        TBFGSModule trainer(network.get());
        TKQstructure params("Params");
        FillParameters(settings, &params);

        double start = trainer.CalcError(data.get(), &params);
        if (!std::isfinite(start)) {
            return Failure(Problem("The error at the start weights of network file " +
                                   settings.weightFile + " is not finite (" +
                                   std::to_string(start) + ")"));
        }

        std::unique_ptr<TEarlyStopping> earlyStopping;
        if (validation != nullptr) {
            earlyStopping = std::make_unique<TEarlyStopping>(
                network.get(),
                ValidationMeasure(
                    trainer.MakeObjective(validation.get(), ReadTrainingOptions(&params))),
                settings.patience);
        }

        // From here on an interrupt stops training after the current
        // iteration and the run still reports and writes what it has.
        TInterruptHandler interrupt;
        trainer.SetStopFlag(interrupt.StopFlag());
        std::unique_ptr<TProgressFile> progress;
        if (!settings.progressFile.empty()) {
            progress = std::make_unique<TProgressFile>(settings.progressFile);
        }
        const auto started = std::chrono::steady_clock::now();
        if (earlyStopping != nullptr || progress != nullptr || settings.checkpoint > 0) {
            trainer.SetAfterIteration(TIterationWork{settings, network.get(), networkTools,
                                                     earlyStopping.get(), progress.get(), started});
        }
        int count = settings.epochs;
        double error = trainer.Train(data.get(), &params, &count);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
        PrintResult(count, error);
        PrintStop(trainer.GetStopReason(), earlyStopping.get(), took.count());
        if (earlyStopping != nullptr && earlyStopping->HasKept()) {
            // Whatever ended the run, the destination receives the point
            // of the lowest validation error.
            earlyStopping->LoadKept();
        }

        WriteNetwork(networkTools, settings.destinationFile.c_str(), network.get(), nullptr);
        // An interrupted run is reported as the shell reports a program
        // that a signal ended, though its result is complete.
        return interrupt.FirstSignal() != 0 ? 128 + interrupt.FirstSignal() : 0;
    } catch (const ProgramError& error) {
        return Failure(Problem(error));
    } catch (const FileTools::Error& error) {
        return Failure(Problem(error));
    } catch (const TException& exception) {
        auto text = [](const char* s) { return s != nullptr ? s : ""; };
        std::cerr << text(exception.GetMessage()) << std::endl
                  << text(exception.GetType()) << std::endl
                  << text(exception.GetLocation()) << std::endl;
        return 1;
    } catch (const std::length_error& error) {
        return Failure(Problem(std::string("Not enough memory to train: ") + error.what()));
    } catch (const std::bad_alloc&) {
        return Failure(Problem("Not enough memory to train this network on this data set"));
    }
}

int Run(int argc, char** argv) {
    if (argc != 2) return Failure(Problem("Usage: KESTRAN parameter.file"));
    const std::string argument = argv[1];
    if (AnswerStandardOption(argument, "KESTRAN", KestranHelp())) return 0;

    TRunSettings settings;
    settings.parameterFile = argv[1];
    {
        std::ifstream parameters;
        try {
            OpenProgramInput(argument, "parameter", parameters);
        } catch (const ProgramError& error) {
            return Failure(Problem(error));
        }
        TRunProblem problem;
        std::vector<TRunProblem> warnings;
        try {
            const bool read = ReadParameterFile(parameters, &settings, &problem, &warnings);
            for (const TRunProblem& warning : warnings) Print(warning, "warning: ");
            if (!read) return Failure(problem);
        } catch (const std::ios_base::failure& failure) {
            return Failure(Problem("Cannot read parameter file " + argument + ": " +
                                   ReadFailureCause(failure)));
        }
    }
    if (const char* missing = CheckRequiredSettings(settings)) return Failure(Problem(missing));
    return Train(settings);
}

}  // namespace

// Whatever escapes the run ends here: one line, status 1.
int RunKestran(int argc, char** argv) {
    try {
        return Run(argc, argv);
    } catch (const std::bad_alloc&) {
        return Failure(Problem("Not enough memory"));
    } catch (const TKQstructure::Error& error) {
        std::ostringstream text;
        Print(error.GetTree(), text);
        return Failure(Problem("Unexpected error: " + text.str()));
    } catch (const std::exception& error) {
        return Failure(Problem(std::string("Unexpected error: ") + error.what()));
    } catch (...) {
        return Failure(Problem("Unexpected error of unknown kind"));
    }
}
