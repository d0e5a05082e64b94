/*
 * Runs the concerns that act after each training iteration. TIterationHooks calls every registered
 * hook in turn and combines their answers. TProgressHook appends a line to the progress file.
 * TCheckpointHook writes the network every `every` iterations through NetworkRemark and
 * WriteNetworkWithRemark. TFiniteWatchHook warns about values that are not finite. TStopVoteHook
 * makes the processes of the group agree on stopping. Only the stop vote ever answers false; the
 * other hooks report their failures as warnings and let training go on.
 */
#include "MLP/IterationHooks.h"

#include <cmath>
#include <ctime>
#include <iostream>
#include <sstream>

#include "FileHandler/DestinationFile.h"
#include "FileHandler/NetworkFile.h"
#include "MLP/EarlyStopping.h"
#include "MLP/Interrupt.h"
#include "MLP/RunReport.h"
#include "NeuralNets/Support/ProcessGroup.h"
#include "ProgramSupport/ProgramError.h"
#include "ProgramSupport/RoundTripText.h"

std::string NetworkRemark(const char* what, int iteration, double error,
                          const double* validationError) {
    char when[32] = "";
    const std::time_t now = std::time(nullptr);
    std::tm utc;
    if (gmtime_r(&now, &utc) != nullptr) {
        std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S UTC", &utc);
    }
    std::ostringstream remark;
    remark << "/* KESTRAN " << what << ": iteration " << iteration << ", error " << error;
    if (validationError != nullptr) remark << ", validation error " << *validationError;
    remark << ", written " << when << " */\n";
    return remark.str();
}

void WriteNetworkWithRemark(FileTools& tools, const std::string& path, TBasicNetwork* network,
                            const std::string& remark) {
    // The remark goes into the same stream before the network, so it becomes the file's first line
    // inside the one safe write.
    WriteFileSafely(path, "Cannot write network file", [&](std::ostream& out) {
        out << remark;
        WriteNetwork(tools, out, network, nullptr);
    });
}

bool TIterationHooks::AfterIteration(int iteration, double error) {
    bool goOn = true;
    // The loop never breaks early, so a later hook still runs after an earlier one says stop. The
    // collective stop vote needs this: every process must reach it each iteration.
    for (TIterationHook* hook : hooks) {
        if (!hook->AfterIteration(iteration, error)) goOn = false;
    }
    return goOn;
}

TProgressHook::TProgressHook(const std::string& path, const TEarlyStopping* earlyStopping)
    : file(path), earlyStopping(earlyStopping), started(std::chrono::steady_clock::now()) {}

bool TProgressHook::AfterIteration(int iteration, double error) {
    // Once the file has been given up, the hook does nothing and never stops the run.
    if (givenUp) return true;
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - started;
    // The 0.0 only gives the pointer something to point at; without early stopping, null is passed
    // instead and no validation column is written.
    const double validationError =
        earlyStopping != nullptr ? earlyStopping->LastValidationError() : 0.0;
    try {
        file.Write(iteration, error, earlyStopping != nullptr ? &validationError : nullptr,
                   seconds.count());
    } catch (const ProgramError& error) {
        givenUp = true;
        PrintProblem(Problem(std::string(error.what()) + "; no more progress lines are written, "
                                                         "training goes on"),
                     "warning: ");
    }
    return true;
}

TCheckpointHook::TCheckpointHook(int every, const std::string& destination, TBasicNetwork* network,
                                 FileTools& tools, TEarlyStopping* earlyStopping,
                                 const std::atomic<bool>* interrupt)
    : every(every),
      destination(destination),
      network(network),
      tools(tools),
      earlyStopping(earlyStopping),
      interrupt(interrupt) {}

bool TCheckpointHook::AfterIteration(int iteration, double error) {
    // every is at least 1, so the modulo is defined. For example, with every 25, iterations 25,
    // 50, 75 and so on are written and all others return at once.
    if (iteration % every != 0) return true;
    // The trainer restores the network's weights after the hooks.
    int written = iteration;
    std::string remark = NetworkRemark("checkpoint", iteration, error, nullptr);
    if (earlyStopping != nullptr) {
        // With early stopping, what is written is the kept point: its iteration, error and
        // validation error replace the current ones in both the remark and the message.
        earlyStopping->LoadKept();
        written = earlyStopping->KeptIteration();
        const double validationError = earlyStopping->KeptValidationError();
        remark = NetworkRemark("checkpoint", written, earlyStopping->KeptError(), &validationError);
    }
    try {
        // The hold ends with the try block, so a held first signal is taken before any warning or
        // success line is printed.
        TCheckpointWriteHold hold(interrupt);
        WriteNetworkWithRemark(tools, destination, network, remark);
    } catch (const FileTools::Error& error) {
        // lastWritten is 0 until a checkpoint succeeds in this run, so the warning then says the
        // destination keeps whatever it held before.
        const std::string kept = lastWritten > 0
                                     ? "the checkpoint of iteration " + std::to_string(lastWritten)
                                     : std::string("its former content");
        PrintProblem(Problem("Checkpoint of iteration " + std::to_string(written) +
                             " not written (" + FileErrorLine(error) + "); " + destination +
                             " keeps " + kept + ", training goes on"),
                     "warning: ");
        return true;
    }
    // lastWritten changes only after a successful write, so a failed checkpoint never counts as
    // the one the file keeps.
    lastWritten = written;
    std::cerr << "Checkpoint: the network of iteration " << written
              << (earlyStopping != nullptr ? " (the lowest validation error so far)" : "")
              << " written to " << destination << std::endl;
    return true;
}

bool TFiniteWatchHook::AfterIteration(int iteration, double error) {
    auto say = [iteration](const std::string& what, double value) {
        PrintProblem(Problem("the " + what + " of iteration " + std::to_string(iteration) +
                             " is not finite (" + RoundTripText(value) + ")"),
                     "warning: ");
    };
    // Each of the three flags is set on its first report and never cleared, so each kind of
    // warning appears at most once per hook.
    if (!errorSaid && !std::isfinite(error)) {
        errorSaid = true;
        say("training error", error);
    }
    if (earlyStopping != nullptr && !validationSaid &&
        !std::isfinite(earlyStopping->LastValidationError())) {
        validationSaid = true;
        say("validation error", earlyStopping->LastValidationError());
    }
    // gradientNotFinite may be an empty function; it is called only when it is set.
    if (!gradientSaid && gradientNotFinite && gradientNotFinite()) {
        gradientSaid = true;
        PrintProblem(Problem("a gradient evaluated up to iteration " + std::to_string(iteration) +
                             " has a component that is not finite"),
                     "warning: ");
    }
    return true;
}

bool TStopVoteHook::AfterIteration(int, double) {
    // Any runs on every process every iteration and is true when any process's flag is set;
    // stopped is never reset.
    if (!group->Any(interrupt->load())) return true;
    stopped = true;
    return false;
}
