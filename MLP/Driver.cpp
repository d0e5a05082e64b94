#include "MLP/Driver.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <new>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "DataObject/Data.h"
#include "FileHandler/DestinationFile.h"
#include "FileHandler/Filer.h"
#include "FileHandler/InputFile.h"
#include "FileHandler/NetworkFile.h"
#include "KQmessage/KQML.h"
#include "MLP/Interrupt.h"
#include "MLP/ParamFile.h"
#include "MLP/Usage.h"
#include "NeuralNets/TBFGSModule.h"
#include "NeuralNets/TrainParams.h"
#include "NeuralNets/TrainingChecks.h"

namespace {

// Reports one failure line on standard error; the exit status of every
// reported failure is 1.
int Failure(const std::string& line) {
    std::cerr << line << std::endl;
    return 1;
}

// The result line: the iteration count and the final error, held in single
// precision and printed with six significant digits ("37 0.0123457").
void PrintResult(int iterations, double error) {
    char line[64];
    std::snprintf(line, sizeof line, "%d %g", iterations, static_cast<double>(static_cast<float>(error)));
    std::cout << line << std::endl;
}

// The place in the parameter file a statement stands, as a prefix.
std::string ParameterPlace(const TRunSettings& settings, int line) {
    std::string place = "Parameter file " + settings.parameterFile;
    if (line > 0) place += ", line " + std::to_string(line);
    return place + ": ";
}

// Selected feature columns must name input columns of the data set, and
// a selection holds at most as many columns as the data set has inputs.
std::string CheckFeatures(const TRunSettings& settings, const Data& data) {
    if (settings.featureCount > data.GetNumInputs()) {
        return ParameterPlace(settings, settings.featureCountLine) + "#Features " +
               std::to_string(settings.featureCount) + " selects more columns than data file " +
               settings.trainingFile + " has inputs (" + std::to_string(data.GetNumInputs()) + ")";
    }
    for (int column : settings.features) {
        if (column < 0 || column >= data.GetNumInputs()) {
            return ParameterPlace(settings, settings.featuresLine) + "Feature column " +
                   std::to_string(column) + " is not an input column of data file " +
                   settings.trainingFile + " (it has " + std::to_string(data.GetNumInputs()) +
                   " inputs, numbered from 0)";
        }
    }
    return std::string();
}

// Cross-entropy compares each output with its target as a probability: a
// target outside [0, 1] makes the error unbounded below. The rows are
// checked in the order training reads them (the data file's order).
std::string CheckCrossEntropyTargets(const TRunSettings& settings, const Data& data) {
    if (ErrorFunctionMode(settings.errorFunction.c_str()) != kCrossEntropy) return std::string();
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
            // The shortest text that reads back as the same number.
            char value[32];
            for (int digits = 6; digits <= 17; ++digits) {
                std::snprintf(value, sizeof value, "%.*g", digits, t);
                if (std::strtod(value, nullptr) == t) break;
            }
            return "Data file " + settings.trainingFile + ": cross-entropy needs targets between 0 "
                   "and 1, but row " + std::to_string(row + 1) + " of " + std::to_string(rows) +
                   " has " + value + " in output column " + std::to_string(column + 1) + " of " +
                   std::to_string(outputs);
        }
    }
    return std::string();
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

// The file a problem found before training comes from, as a prefix.
std::string Where(TrainingCheckSubject subject, const TRunSettings& settings) {
    switch (subject) {
        case TrainingCheckSubject::kErrorFunction:
            return ParameterPlace(settings, settings.errorFunctionLine);
        case TrainingCheckSubject::kNetwork:
            return "Network file " + settings.weightFile + ": ";
        case TrainingCheckSubject::kDataSet:
            return "Data file " + settings.trainingFile + ": ";
        case TrainingCheckSubject::kNetworkAndDataSet:
            return "Network file " + settings.weightFile + " and data file " + settings.trainingFile + ": ";
        default:
            return std::string();
    }
}

// Steps 1 to 9 of a run: read, check, train, report, write.
int Train(const TRunSettings& settings) {
    FileTools networkTools;  // reads the network file and writes the trained one
    FileTools dataTools;
    // The trained network must have somewhere to go before any work is
    // done; the network file itself may be replaced.
    std::string destinationProblem = CheckDestination(
        settings.destinationFile,
        {{"training file", settings.trainingFile}, {"parameter file", settings.parameterFile}});
    if (!destinationProblem.empty()) {
        return Failure("Destination file " + settings.destinationFile + ": " + destinationProblem);
    }
    try {
        std::unique_ptr<TBasicNetwork> network(
            ReadNetwork(networkTools, settings.weightFile.c_str(), nullptr));
        if (!network) return Failure("Network file " + settings.weightFile + " holds no network");

        Data* rawData = nullptr;
        int code = ReadDataSet(dataTools, settings.trainingFile.c_str(), &rawData);
        std::unique_ptr<Data> data(rawData);
        if (code != SUCCESS) {
            std::string cause = code == HEADER_ERROR
                                    ? "it declares generated outputs or errors, which training "
                                      "data cannot hold"
                                    : InputFileProblem(settings.trainingFile.c_str());
            return Failure("Unable to open data file " + settings.trainingFile +
                           (cause.empty() ? "" : ": " + cause));
        }
        if (!data) {
            return Failure("Data file " + settings.trainingFile + " declares no input or output columns");
        }

        if (settings.featureCount != 0) {
            std::string problem = CheckFeatures(settings, *data);
            if (!problem.empty()) return Failure(problem);
            data->SetInputFeatures(settings.featureCount, settings.features.data());
        }

        TrainingCheckSubject subject = TrainingCheckSubject::kNone;
        std::string problem = CheckTrainingSetup(network.get(), data.get(),
                                                 settings.errorFunction.c_str(), &subject);
        if (!problem.empty()) return Failure(Where(subject, settings) + problem);
        problem = CheckCrossEntropyTargets(settings, *data);
        if (!problem.empty()) return Failure(problem);

        TBFGSModule trainer(network.get());
        TKQstructure params("Params");
        FillParameters(settings, &params);

        double start = trainer.CalcError(data.get(), &params);
        if (!std::isfinite(start)) {
            return Failure("The error at the start weights of network file " + settings.weightFile +
                           " is not finite (" + std::to_string(start) + ")");
        }

        // From here on an interrupt stops training after the current
        // iteration and the run still reports and writes what it has.
        TInterruptHandler interrupt;
        trainer.SetStopFlag(interrupt.StopFlag());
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
    } catch (const FileTools::Error& error) {
        // Standard output carries the message alone; standard error says
        // where it was found.
        std::cout << error.GetMessage() << std::endl;
        std::cerr << error.GetFile();
        if (error.GetLine() > 0) std::cerr << ":" << error.GetLine();
        std::cerr << ": " << error.GetMessage();
        if (!error.GetCause().empty()) std::cerr << ": " << error.GetCause();
        std::cerr << std::endl;
        return 1;
    } catch (const TException& exception) {
        auto text = [](const char* s) { return s != nullptr ? s : ""; };
        std::cerr << text(exception.GetMessage()) << std::endl
                  << text(exception.GetType()) << std::endl
                  << text(exception.GetLocation()) << std::endl;
        return 1;
    } catch (const std::length_error& error) {
        return Failure(std::string("Not enough memory to train: ") + error.what());
    } catch (const std::bad_alloc&) {
        return Failure("Not enough memory to train this network on this data set");
    }
}

int Run(int argc, char** argv) {
    if (argc != 2) return Failure("Usage: KESTRAN parameter.file");
    const std::string argument = argv[1];
    if (argument == "--help") {
        std::cout << KestranHelp() << std::flush;
        return 0;
    }
    if (argument == "--version") {
        std::cout << KestranVersionLine() << std::flush;
        return 0;
    }

    TRunSettings settings;
    settings.parameterFile = argv[1];
    {
        std::ifstream parameters;
        std::string cause;
        if (!OpenInputFile(argv[1], parameters, &cause)) {
            return Failure(std::string("Cannot open parameter file ") + argv[1] + ": " + cause);
        }
        std::string message;
        int line = 0;
        std::vector<TParameterWarning> warnings;
        try {
            const bool read = ReadParameterFile(parameters, &settings, &message, &line, &warnings);
            for (const TParameterWarning& warning : warnings) {
                std::cerr << ParameterPlace(settings, warning.line) << "warning: "
                          << warning.message << std::endl;
            }
            if (!read) return Failure(ParameterPlace(settings, line) + message);
        } catch (const std::ios_base::failure& failure) {
            return Failure(std::string("Cannot read parameter file ") + argv[1] + ": " +
                           ReadFailureCause(failure));
        }
    }
    if (const char* missing = CheckRequiredSettings(settings)) return Failure(missing);
    return Train(settings);
}

}  // namespace

// Whatever escapes the run ends here: one line, status 1.
int RunKestran(int argc, char** argv) {
    try {
        return Run(argc, argv);
    } catch (const std::bad_alloc&) {
        return Failure("Not enough memory");
    } catch (const TKQstructure::Error& error) {
        std::ostringstream text;
        Print(error.GetTree(), text);
        return Failure("Unexpected error: " + text.str());
    } catch (const std::exception& error) {
        return Failure(std::string("Unexpected error: ") + error.what());
    } catch (...) {
        return Failure("Unexpected error of unknown kind");
    }
}
