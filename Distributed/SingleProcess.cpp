// The plain program: a group of one process.

#include "Distributed/Processes.h"

namespace {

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
    return std::make_unique<TSingleProcess>();
}

void EndProcesses(std::unique_ptr<TProcessGroup>, int, bool) {}
