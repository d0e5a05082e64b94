// The plain program: a group of one process.

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <string>

#include "Distributed/Processes.h"

namespace {

// The variables that MPI launchers (mpirun, mpiexec, srun with PMI) give each
// process they start: the number of processes, or this one's number among
// them.
constexpr const char* kSizeVariables[] = {"OMPI_COMM_WORLD_SIZE", "PMI_SIZE", "MV2_COMM_WORLD_SIZE",
                                          "PMIX_SIZE"};
constexpr const char* kRankVariables[] = {"OMPI_COMM_WORLD_RANK", "PMI_RANK", "MV2_COMM_WORLD_RANK",
                                          "PMIX_RANK"};

// The value of a variable that holds a whole number, or -1.
long NumberIn(const char* variable) {
    const char* text = std::getenv(variable);
    if (text == nullptr || *text == '\0') return -1;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    return *end == '\0' && value >= 0 ? value : -1;
}

// The plain program started by a launcher as one of several processes would
// train the same network in each and write the same file: it refuses, in
// one line from the first process (or from each when none says its number).
void RefuseSeveralProcesses() {
    long size = -1;
    long rank = -1;
    for (const char* variable : kSizeVariables) size = std::max(size, NumberIn(variable));
    for (const char* variable : kRankVariables) rank = std::max(rank, NumberIn(variable));
    if (size <= 1 && rank <= 0) return;
    if (rank <= 0) {
        std::cerr << "KESTRAN was started as one of "
                  << (size > 1 ? std::to_string(size) + " processes"
                               : std::string("several processes"))
                  << " (by mpirun or a like launcher), but this build trains alone: build the "
                     "distributed program with make mpi and start that one"
                  << std::endl;
    }
    std::exit(1);
}

class TSingleProcess final : public TProcessGroup {
public:
    int Rank() const override { return 0; }
    int Size() const override { return 1; }
    void AllGather(const std::vector<double>& mine,
                   std::vector<std::vector<double>>* all) override {
        all->assign(1, mine);
    }
    bool Any(bool mine) override { return mine; }
    std::string FirstText(const std::string& mine) override { return mine; }
};

}  // namespace

std::unique_ptr<TProcessGroup> StartProcesses(int*, char***) {
    RefuseSeveralProcesses();
    return std::make_unique<TSingleProcess>();
}

void EndProcesses(std::unique_ptr<TProcessGroup>, int, bool) {}
