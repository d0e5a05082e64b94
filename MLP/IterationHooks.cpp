#include "MLP/IterationHooks.h"

#include <iostream>

#include "FileHandler/NetworkFile.h"
#include "MLP/EarlyStopping.h"
#include "NeuralNets/Support/ProcessGroup.h"

bool TIterationHooks::AfterIteration(int iteration, double error) {
    bool goOn = true;
    for (TIterationHook* hook : hooks) {
        if (!hook->AfterIteration(iteration, error)) goOn = false;
    }
    return goOn;
}

TProgressHook::TProgressHook(const std::string& path, const TEarlyStopping* earlyStopping)
    : file(path), earlyStopping(earlyStopping), started(std::chrono::steady_clock::now()) {}

bool TProgressHook::AfterIteration(int iteration, double error) {
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - started;
    const double validationError =
        earlyStopping != nullptr ? earlyStopping->LastValidationError() : 0.0;
    file.Write(iteration, error, earlyStopping != nullptr ? &validationError : nullptr,
               seconds.count());
    return true;
}

TCheckpointHook::TCheckpointHook(int every, const std::string& destination, TBasicNetwork* network,
                                 FileTools& tools, TEarlyStopping* earlyStopping)
    : every(every),
      destination(destination),
      network(network),
      tools(tools),
      earlyStopping(earlyStopping) {}

bool TCheckpointHook::AfterIteration(int iteration, double) {
    if (iteration % every != 0) return true;
    // The trainer restores the network's weights after the hooks.
    int written = iteration;
    if (earlyStopping != nullptr) {
        earlyStopping->LoadKept();
        written = earlyStopping->KeptIteration();
    }
    WriteNetwork(tools, destination.c_str(), network, nullptr);
    std::cerr << "Checkpoint: the network of iteration " << written
              << (earlyStopping != nullptr ? " (the lowest validation error so far)" : "")
              << " written to " << destination << std::endl;
    return true;
}

bool TStopVoteHook::AfterIteration(int, double) {
    if (!group->Any(interrupt->load())) return true;
    stopped = true;
    return false;
}
