#include "MLP/Driver.h"

#include <chrono>
#include <cmath>
#include <cstdio>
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
#include "MLP/Interrupt.h"
#include "MLP/ParamFile.h"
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
// checked in the order training reads them (the data file's order).
std::optional<TRunProblem> CheckCrossEntropyTargets(const TRunSettings& settings,
                                                    const Data& data) {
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
            return ProblemIn("Data file", settings.trainingFile, 0,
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
    if (problem.empty()) return CheckCrossEntropyTargets(settings, *data);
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
    if (!settings.summation.empty()) params->SetString("Summation", settings.summation.c_str());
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

// Steps 1 to 9 of a run: read, check, train, report, write.
int Train(const TRunSettings& settings) {
    FileTools networkTools;  // writes the trained network
    // The trained network must have somewhere to go before any work is
    // done; the network file itself may be replaced.
    try {
        CheckProgramOutput(
            settings.destinationFile, "Destination file",
            {{"training file", settings.trainingFile}, {"parameter file", settings.parameterFile}});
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

        TBFGSModule trainer(network.get());
        TKQstructure params("Params");
        FillParameters(settings, &params);

        double start = trainer.CalcError(data.get(), &params);
        if (!std::isfinite(start)) {
            return Failure(Problem("The error at the start weights of network file " +
                                   settings.weightFile + " is not finite (" +
                                   std::to_string(start) + ")"));
        }

        // From here on an interrupt stops training after the current
        // iteration and the run still reports and writes what it has.
        TInterruptHandler interrupt;
        trainer.SetStopFlag(interrupt.StopFlag());
        if (settings.checkpoint > 0) {
            // Every K-th iteration's point goes to the destination through the
            // same safe write as the final network: a run that is killed
            // leaves the last checkpoint whole.
            trainer.SetAfterIteration([&](int iteration, double) {
                if (iteration % settings.checkpoint != 0) return true;
                WriteNetwork(networkTools, settings.destinationFile.c_str(), network.get(),
                             nullptr);
                std::cerr << "Checkpoint: the network of iteration " << iteration << " written to "
                          << settings.destinationFile << std::endl;
                return true;
            });
        }
        int count = settings.epochs;
        const auto started = std::chrono::steady_clock::now();
        double error = trainer.Train(data.get(), &params, &count);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
        PrintResult(count, error);
        char stopped[160];
        std::snprintf(stopped, sizeof stopped, "Stopped: %s after %.2f s",
                      StopReasonText(trainer.GetStopReason()), took.count());
        std::cerr << stopped << std::endl;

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
