/*
 * Turns a run's problems, result and stop reason into the lines the user reads. CaughtProblem maps
 * the exception being handled to a TRunProblem, which Failure or PrintProblem then writes to the
 * streams. PrintResult, PrintStop and PrintSharingCost report the end of training. TSilence swaps
 * the buffers of std::cout and std::cerr for one that discards everything, and restores them when
 * it dies, so a process that must not print can run the same code.
 */
#include "MLP/RunReport.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <new>
#include <sstream>
#include <stdexcept>
#include <string>

#include "KQmessage/KQML.h"
#include "MLP/EarlyStopping.h"
#include "NeuralNets/Support/MemoryBudget.h"
#include "NeuralNets/Support/ProcessGroup.h"

namespace {

// The lines of a TException: its message, its type and its location.
TRunProblem ExceptionProblem(const TException& exception) {
    // A null field becomes an empty line instead of being handed to std::string.
    auto text = [](const char* s) { return s != nullptr ? s : ""; };
    return Problem(std::string(text(exception.GetMessage())) + "\n" + text(exception.GetType()) +
                   "\n" + text(exception.GetLocation()));
}

// Why the minimiser stopped, as the user reads it.
const char* StopReasonText(StopReason reason) {
    // Any reason not named below reads as the iteration limit.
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

}  // namespace

void PrintProblem(const TRunProblem& problem, const char* kind) {
    // The process prefix goes only to standard error; a file-layer message also goes to standard
    // output without it.
    if (problem.process > 0) std::cerr << "Process " << problem.process << ": ";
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

int Failure(const TRunProblem& problem) {
    PrintProblem(problem);
    return 1;
}

TRunProblem CaughtProblem(bool training) {
    try {
        // Rethrows the active exception so that the clauses below can sort it by type; called
        // outside a catch block, a bare throw calls std::terminate.
        throw;
    } catch (const ProgramError& error) {
        return Problem(error);
    } catch (const FileTools::Error& error) {
        return Problem(error);
    } catch (const TException& exception) {
        return ExceptionProblem(exception);
    } catch (const TKQstructure::Error& error) {
        // The error carries a tree, which KQML's Print renders into the message text.
        std::ostringstream text;
        Print(error.GetTree(), text);
        return Problem("Unexpected error: " + text.str());
    } catch (const std::length_error& error) {
        if (!training) return Problem(std::string("Unexpected error: ") + error.what());
        return Problem(std::string("Not enough memory to train: ") + error.what());
    } catch (const std::bad_alloc&) {
        if (!training) return Problem("Not enough memory");
        return Problem("Not enough memory to train this network on this data set");
    } catch (const std::exception& error) {
        return Problem(std::string("Unexpected error: ") + error.what());
    } catch (...) {
        return Problem("Unexpected error of unknown kind");
    }
}

void PrintResult(int iterations, double error) {
    // Single precision holds the error unless it lies beyond its range: a
    // magnitude above the largest float, or a nonzero one that would round
    // to 0; such an error is printed as the double it is.
    const double magnitude = std::fabs(error);
    // Example: an error of 1e-50 is nonzero and below FLT_TRUE_MIN (about 1.4e-45), so it is
    // printed as the double 1e-50. An error of 0.0123456789 is in range, so it goes through float
    // and prints as 0.0123457. A NaN passes both tests and stays a NaN.
    const bool inRange =
        !(magnitude > FLT_MAX) && (magnitude == 0.0 || !(magnitude < FLT_TRUE_MIN));
    const double held = inRange ? static_cast<double>(static_cast<float>(error)) : error;
    char line[64];
    // %g prints six significant digits, and 64 bytes hold an int, a space and any %g output.
    std::snprintf(line, sizeof line, "%d %g", iterations, held);
    std::cout << line << std::endl;
}

void PrintStop(StopReason reason, const TEarlyStopping* earlyStopping, double seconds,
               bool interruptedTogether) {
    char stopped[160];
    // A group-wide interruption overrides whatever reason this process's minimiser gave.
    if (interruptedTogether) reason = StopReason::kInterrupted;
    // The patience message needs both conditions: early stopping ran out of patience and the
    // minimiser says its caller stopped it. Any other pairing prints the reason's own text.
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

void PrintSharingCost(const TProcessGroup& group, int iterations) {
    // Divides by iterations, so the count must be positive; the unsigned division truncates the
    // per-iteration average.
    std::cerr << group.Size() << " processes; process 0 sent "
              << FormatBytes(group.BytesSent() / static_cast<unsigned long long>(iterations))
              << " per iteration" << std::endl;
}

TSilence::TSilence(bool silent) {
    if (!silent) return;
    // rdbuf returns the buffer it replaces; both are kept so the destructor can put them back.
    formerOut = std::cout.rdbuf(&nothing);
    formerErr = std::cerr.rdbuf(&nothing);
}

TSilence::~TSilence() {
    // A null former buffer means the object was not silent, so there is nothing to restore.
    if (formerOut != nullptr) std::cout.rdbuf(formerOut);
    if (formerErr != nullptr) std::cerr.rdbuf(formerErr);
}
