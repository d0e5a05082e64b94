#include "MLP/Driver.h"

#include <chrono>
#include <cmath>
#include <csignal>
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
#include "Distributed/Processes.h"
#include "FileHandler/Filer.h"
#include "FileHandler/InputFile.h"
#include "FileHandler/NetworkFile.h"
#include "KQmessage/KQML.h"
#include "MLP/EarlyStopping.h"
#include "MLP/Interrupt.h"
#include "MLP/ParamFile.h"
#include "MLP/ProgressFile.h"
#include "MLP/RunProblem.h"
#include "MLP/Usage.h"
#include "NeuralNets/Support/MemoryBudget.h"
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
// target outside [0, 1] makes the error unbounded below. The problem of the
// first target outside, in row (counted from 0 among rows rows) and column.
TRunProblem TargetProblem(const char* role, const std::string& path, long long row, long long rows,
                          int column, int outputs, double t) {
    return ProblemIn(role, path, 0,
                     "cross-entropy needs targets between 0 and 1, but row " +
                         std::to_string(row + 1) + " of " + std::to_string(rows) + " has " +
                         RoundTripText(t) + " in output column " + std::to_string(column + 1) +
                         " of " + std::to_string(outputs));
}

bool CrossEntropy(const TRunSettings& settings) {
    return ErrorFunctionMode(settings.errorFunction.c_str()) == kCrossEntropy;
}

// The rows are checked in the order training reads them (the data file's
// order); a problem names the file as role and path.
std::optional<TRunProblem> CheckCrossEntropyTargets(const TRunSettings& settings, const Data& data,
                                                    const char* role, const std::string& path) {
    if (!CrossEntropy(settings)) return std::nullopt;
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
            return TargetProblem(role, path, row, rows, column, outputs, t);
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
                                         Data* data, const TRowShare* share) {
    TrainingCheckSubject subject = TrainingCheckSubject::kNone;
    const TTrainingOptions options = OptionsOf(settings);
    std::string problem = CheckTrainingSetup(network, data, settings.errorFunction.c_str(),
                                             &subject, options.minimizer, options.memory,
                                             share != nullptr ? share->totalRows : -1);
    // A share's targets were checked while every row was read.
    if (problem.empty()) {
        if (share != nullptr) return std::nullopt;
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
// With several processes every one measures and decides alike; process 0
// (the writer) alone writes, and all stop together at the end of the
// iteration in which any of them was interrupted.
struct TIterationWork {
    const TRunSettings& settings;
    TBasicNetwork* network;
    FileTools& networkTools;
    TEarlyStopping* earlyStopping;  // null: no validation set
    TProgressFile* progress;        // null: no progress file (or not the writer)
    std::chrono::steady_clock::time_point started;
    bool writer;
    TProcessGroup* shared;  // null: one process
    const std::atomic<bool>* interrupt;
    bool* interruptedTogether;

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
        if (writer && settings.checkpoint > 0 && iteration % settings.checkpoint == 0) {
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
        if (shared != nullptr && shared->Any(interrupt->load())) {
            *interruptedTogether = true;
            goOn = false;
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
void PrintStop(StopReason reason, const TEarlyStopping* earlyStopping, double seconds,
               bool interruptedTogether) {
    char stopped[160];
    if (interruptedTogether) reason = StopReason::kInterrupted;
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

// A problem as one text, to travel from one process to another, and back.
constexpr char kField = '\x1f';

std::string Flatten(const TRunProblem& problem) {
    return problem.file + kField + std::to_string(problem.line) + kField + problem.message +
           kField + (problem.fileLayer ? "1" : "0") + kField + problem.cause;
}

TRunProblem Unflatten(const std::string& text) {
    std::vector<std::string> fields(1);
    for (char c : text) {
        if (c == kField) {
            fields.emplace_back();
        } else {
            fields.back().push_back(c);
        }
    }
    fields.resize(5);
    TRunProblem problem;
    problem.file = fields[0];
    problem.line = fields[1].empty() ? 0 : std::stoi(fields[1]);
    problem.message = fields[2];
    problem.fileLayer = fields[3] == "1";
    problem.cause = fields[4];
    return problem;
}

// The processes agree whether the run goes on: any process's problem stops
// all of them, and process 0 (the one that prints) learns the problem of the
// lowest-ranked process that has one. Called by every process at the same
// point.
std::optional<TRunProblem> Agree(TProcessGroup* group, std::optional<TRunProblem> problem) {
    if (group->Size() == 1) return problem;
    const std::string first = group->FirstText(problem ? Flatten(*problem) : std::string());
    if (first.empty()) return std::nullopt;
    if (group->Rank() == 0) return Unflatten(first);
    return Problem("");  // printed by process 0
}

// The lines of a TException: its message, its type and its location.
TRunProblem ExceptionProblem(const TException& exception) {
    auto text = [](const char* s) { return s != nullptr ? s : ""; };
    return Problem(std::string(text(exception.GetMessage())) + "\n" + text(exception.GetType()) +
                   "\n" + text(exception.GetLocation()));
}

// What a run reads and checks before training, for one process: the network
// and the process's rows. Any problem is returned, not printed.
struct TPrepared {
    std::unique_ptr<TBasicNetwork> network;
    std::unique_ptr<Data> data;
    std::unique_ptr<Data> validation;  // every row, on every process; null: none
    TDistribution distribution;        // group null: one process holds every row
};

std::optional<TRunProblem> Prepare(const TRunSettings& settings, TProcessGroup* group,
                                   TPrepared* run) {
    const bool shared = group->Size() > 1;
    try {
        // The trained network must have somewhere to go before any work is
        // done (the network file itself may be replaced); process 0 writes it.
        if (group->Rank() == 0) {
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
                    return ProblemIn("Progress file", settings.progressFile, 0,
                                     "Is the destination file " + settings.destinationFile);
                }
                CheckProgramOutput(settings.progressFile, "Progress file", inputs);
            }
        }
        run->network = ReadNetworkFile(settings.weightFile);
        if (shared) {
            SummationOrder order = SummationOrder::kSequential;
            SummationOrderOf(settings.summation.c_str(), &order);
            if (order != SummationOrder::kTree) {
                return ParameterProblem(
                    settings, 0,
                    std::to_string(group->Size()) +
                        " processes share the rows only with Summation : Tree (the sums of "
                        "Summation : Sequential run through every row in one order)");
            }
        }
        std::optional<TRunProblem> targets;
        if (!shared) {
            run->data = ReadDataSetFile(settings.trainingFile);
        } else {
            // Every process reads every row, keeps its share and checks the
            // targets of all of them, so that each finds the same first
            // problem as one process would.
            TRowSelection selection;
            selection.share = [&](int rows, int* first, int* count) {
                run->distribution.share = ShareOfRows(rows, group->Rank(), group->Size());
                *first = static_cast<int>(run->distribution.share.FirstRow());
                *count = static_cast<int>(run->distribution.share.Rows());
            };
            selection.visit = [&](int row, const double* target, int outputs) {
                if (targets || !CrossEntropy(settings)) return;
                for (int column = 0; column < outputs; ++column) {
                    const double t = target[column];
                    if (t >= 0.0 && t <= 1.0) continue;
                    targets = TargetProblem("Data file", settings.trainingFile, row,
                                            run->distribution.share.totalRows, column, outputs, t);
                    return;
                }
            };
            run->data = ReadDataSetShareFile(settings.trainingFile, selection);
            run->distribution.group = group;
        }
        if (settings.featureCount != 0) {
            if (auto problem = CheckFeatures(settings, *run->data)) return problem;
            run->data->SetInputFeatures(settings.featureCount, settings.features.data());
        }
        if (auto problem = CheckTraining(settings, run->network.get(), run->data.get(),
                                         shared ? &run->distribution.share : nullptr)) {
            return problem;
        }
        if (targets) return targets;
        std::optional<TRunProblem> validationProblem;
        run->validation =
            ReadValidationSet(settings, run->network.get(), run->data.get(), &validationProblem);
        return validationProblem;
    } catch (const ProgramError& error) {
        return Problem(error);
    } catch (const FileTools::Error& error) {
        return Problem(error);
    } catch (const TException& exception) {
        return ExceptionProblem(exception);
    } catch (const std::length_error& error) {
        return Problem(std::string("Not enough memory to train: ") + error.what());
    } catch (const std::bad_alloc&) {
        return Problem("Not enough memory to train this network on this data set");
    }
}

// Steps 1 to 9 of a run: read, check, train, report, write. With several
// processes each holds its share of the rows and trains alike; process 0
// alone prints (the others' streams are silent) and writes. *together
// becomes false while a failure of one process would leave the others
// waiting.
int Train(const TRunSettings& settings, TProcessGroup* group, bool* together) {
    TPrepared run;
    if (auto problem = Agree(group, Prepare(settings, group, &run))) return Failure(*problem);
    const bool writer = group->Rank() == 0;
    const bool shared = group->Size() > 1;
    FileTools networkTools;  // writes the trained network
    *together = !shared;
    try {
        TBasicNetwork* network = run.network.get();
        Data* data = run.data.get();
        TBFGSModule trainer(network);
        if (shared) trainer.SetDistribution(&run.distribution);
        TKQstructure params("Params");
        FillParameters(settings, &params);

        double start = trainer.CalcError(data, &params);
        if (!std::isfinite(start)) {
            *together = true;  // every process has the same start error
            return Failure(Problem("The error at the start weights of network file " +
                                   settings.weightFile + " is not finite (" +
                                   std::to_string(start) + ")"));
        }

        std::unique_ptr<TEarlyStopping> earlyStopping;
        if (run.validation != nullptr) {
            // Every process measures every validation row itself.
            earlyStopping = std::make_unique<TEarlyStopping>(
                network,
                ValidationMeasure(trainer.MakeObjective(run.validation.get(),
                                                        ReadTrainingOptions(&params), false)),
                settings.patience);
        }

        // From here on an interrupt stops training after the current
        // iteration and the run still reports and writes what it has. The
        // processes of a shared run stop together: at the end of the
        // iteration in which any of them was interrupted.
        TInterruptHandler interrupt;
        if (!shared) trainer.SetStopFlag(interrupt.StopFlag());
        std::unique_ptr<TProgressFile> progress;
        if (writer && !settings.progressFile.empty()) {
            progress = std::make_unique<TProgressFile>(settings.progressFile);
        }
        const auto started = std::chrono::steady_clock::now();
        bool interruptedTogether = false;
        if (earlyStopping != nullptr || progress != nullptr || settings.checkpoint > 0 || shared) {
            trainer.SetAfterIteration(TIterationWork{
                settings, network, networkTools, earlyStopping.get(), progress.get(), started,
                writer, shared ? group : nullptr, interrupt.StopFlag(), &interruptedTogether});
        }
        int count = settings.epochs;
        double error = trainer.Train(data, &params, &count);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
        *together = true;
        PrintResult(count, error);
        PrintStop(trainer.GetStopReason(), earlyStopping.get(), took.count(), interruptedTogether);
        if (shared && count > 0) {
            // What sharing the rows cost in messages.
            std::cerr << group->Size() << " processes; process 0 sent "
                      << FormatBytes(group->BytesSent() / static_cast<unsigned long long>(count))
                      << " per iteration" << std::endl;
        }
        if (earlyStopping != nullptr && earlyStopping->HasKept()) {
            // Whatever ended the run, the destination receives the point
            // of the lowest validation error.
            earlyStopping->LoadKept();
        }
        if (writer) WriteNetwork(networkTools, settings.destinationFile.c_str(), network, nullptr);
        // An interrupted run is reported as the shell reports a program
        // that a signal ended, though its result is complete.
        const int signal = interrupt.FirstSignal();
        if (signal != 0) return 128 + signal;
        return interruptedTogether ? 128 + SIGINT : 0;
    } catch (const ProgramError& error) {
        return Failure(Problem(error));
    } catch (const FileTools::Error& error) {
        return Failure(Problem(error));
    } catch (const TException& exception) {
        return Failure(ExceptionProblem(exception));
    } catch (const std::length_error& error) {
        return Failure(Problem(std::string("Not enough memory to train: ") + error.what()));
    } catch (const std::bad_alloc&) {
        return Failure(Problem("Not enough memory to train this network on this data set"));
    }
}

int Run(int argc, char** argv, TProcessGroup* group, bool* together) {
    if (argc != 2) return Failure(Problem("Usage: KESTRAN parameter.file"));
    const std::string argument = argv[1];
    if (AnswerStandardOption(argument, "KESTRAN", KestranHelp())) return 0;

    TRunSettings settings;
    settings.parameterFile = argv[1];
    std::optional<TRunProblem> problem;
    {
        std::ifstream parameters;
        try {
            OpenProgramInput(argument, "parameter", parameters);
            TRunProblem found;
            std::vector<TRunProblem> warnings;
            const bool read = ReadParameterFile(parameters, &settings, &found, &warnings);
            for (const TRunProblem& warning : warnings) Print(warning, "warning: ");
            if (!read) problem = found;
        } catch (const ProgramError& error) {
            problem = Problem(error);
        } catch (const std::ios_base::failure& failure) {
            problem = Problem("Cannot read parameter file " + argument + ": " +
                              ReadFailureCause(failure));
        }
    }
    if (!problem) {
        if (const char* missing = CheckRequiredSettings(settings)) problem = Problem(missing);
    }
    if (auto agreed = Agree(group, problem)) return Failure(*agreed);
    return Train(settings, group, together);
}

// Standard output and standard error of a process that does not print: off
// while it lives.
class TSilence {
public:
    explicit TSilence(bool silent) {
        if (!silent) return;
        formerOut = std::cout.rdbuf(&nothing);
        formerErr = std::cerr.rdbuf(&nothing);
    }
    ~TSilence() {
        if (formerOut != nullptr) std::cout.rdbuf(formerOut);
        if (formerErr != nullptr) std::cerr.rdbuf(formerErr);
    }
    TSilence(const TSilence&) = delete;
    TSilence& operator=(const TSilence&) = delete;

private:
    struct Nothing : std::streambuf {
        int overflow(int c) override { return c == EOF ? 0 : c; }
    } nothing;
    std::streambuf* formerOut = nullptr;
    std::streambuf* formerErr = nullptr;
};

}  // namespace

// Whatever escapes the run ends here: one line, status 1.
int RunKestran(int argc, char** argv, TProcessGroup* group, bool* together) {
    *together = true;
    TSilence silence(group->Rank() != 0);
    try {
        return Run(argc, argv, group, together);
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

int RunKestran(int argc, char** argv) {
    std::unique_ptr<TProcessGroup> group = StartProcesses(&argc, &argv);
    bool together = true;
    const int status = RunKestran(argc, argv, group.get(), &together);
    EndProcesses(std::move(group), status, together);
    return status;
}
