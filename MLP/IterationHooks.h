#ifndef MLP_ITERATIONHOOKS_H
#define MLP_ITERATIONHOOKS_H

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "MLP/ProgressFile.h"

class FileTools;
class TBasicNetwork;
class TEarlyStopping;
class TProcessGroup;

// A network written before the run ends (a checkpoint) or instead of its
// last point (the one early stopping kept) says what it is in a remark on
// its first line, which readers skip:
//   /* KESTRAN checkpoint: iteration 25, error 3.22104, validation error
//      1.83819, written 2026-12-13 17:40:02 UTC */
// what names the network ("checkpoint", "kept network"); validationError
// may be null. The time is the system's clock in UTC.
std::string NetworkRemark(const char* what, int iteration, double error,
                          const double* validationError);

// Writes network to path as WriteNetwork does (the same safe write and
// failures), with remark before it.
void WriteNetworkWithRemark(FileTools& tools, const std::string& path, TBasicNetwork* network,
                            const std::string& remark);

// One concern of a run that acts after every iteration's progress line,
// while the network holds the point that iteration ended on. Its answer:
// whether the run may go on.
class TIterationHook {
public:
    virtual ~TIterationHook() = default;
    virtual bool AfterIteration(int iteration, double error) = 0;
};

// The hooks of a run, in the order they run after every iteration: early
// stopping (TEarlyStopping: the validation error, the kept point), the
// progress file's line, the checkpoint, the group's stop vote. Every hook
// runs each time; the run goes on only when all of them say so. The list
// does not own its hooks.
class TIterationHooks {
public:
    void Add(TIterationHook* hook) { hooks.push_back(hook); }
    bool Empty() const { return hooks.empty(); }
    bool AfterIteration(int iteration, double error);

private:
    std::vector<TIterationHook*> hooks;
};

// The progress file's line of every iteration: its number, the training
// error, the validation error of early stopping (none without it) and the
// seconds since the hook was made. Creating the hook creates the file. The
// file is a diagnostic: when a line cannot be written (a full disk, say),
// standard error says so once, the file is given up and training goes on.
class TProgressHook final : public TIterationHook {
public:
    // earlyStopping: null without a validation set; not owned.
    TProgressHook(const std::string& path, const TEarlyStopping* earlyStopping);
    bool AfterIteration(int iteration, double error) override;

private:
    TProgressFile file;
    const TEarlyStopping* earlyStopping;
    std::chrono::steady_clock::time_point started;
    bool givenUp = false;
};

// Every `every`-th iteration's point goes to the destination through the
// same safe write as the final network, so that a run that is killed leaves
// the last checkpoint whole; with early stopping it is the kept point, the
// lowest validation error so far. Says so on standard error. A checkpoint
// that cannot be written leaves the last one written as it was: standard
// error says so, and training goes on. A first interrupt that arrives
// while a checkpoint is written waits until the write is done
// (TCheckpointWriteHold).
class TCheckpointHook final : public TIterationHook {
public:
    // Nothing is owned; earlyStopping may be null; interrupt is the
    // interrupt handler's stop flag.
    TCheckpointHook(int every, const std::string& destination, TBasicNetwork* network,
                    FileTools& tools, TEarlyStopping* earlyStopping,
                    const std::atomic<bool>* interrupt);
    bool AfterIteration(int iteration, double error) override;

private:
    int every;
    std::string destination;
    TBasicNetwork* network;
    FileTools& tools;
    TEarlyStopping* earlyStopping;
    const std::atomic<bool>* interrupt;
    int lastWritten = 0;  // the iteration of the last checkpoint written
};

// The first time the training error, the validation error (with early
// stopping) or the gradient is not finite, standard error says so, each
// once: the progress lines and the kept network would otherwise show it
// without a word.
class TFiniteWatchHook final : public TIterationHook {
public:
    // earlyStopping may be null; gradientNotFinite answers whether a
    // gradient so far was not finite.
    TFiniteWatchHook(const TEarlyStopping* earlyStopping, std::function<bool()> gradientNotFinite)
        : earlyStopping(earlyStopping), gradientNotFinite(std::move(gradientNotFinite)) {}
    bool AfterIteration(int iteration, double error) override;

private:
    const TEarlyStopping* earlyStopping;
    std::function<bool()> gradientNotFinite;
    bool errorSaid = false;
    bool validationSaid = false;
    bool gradientSaid = false;
};

// The processes of a shared run stop together: at the end of the iteration
// in which any of them was interrupted (collective: every process runs it).
class TStopVoteHook final : public TIterationHook {
public:
    TStopVoteHook(TProcessGroup* group, const std::atomic<bool>* interrupt)
        : group(group), interrupt(interrupt) {}
    bool AfterIteration(int iteration, double error) override;
    // Whether the group stopped because a process was interrupted.
    bool Stopped() const { return stopped; }

private:
    TProcessGroup* group;
    const std::atomic<bool>* interrupt;
    bool stopped = false;
};

#endif
