#include "MLP/GroupAgreement.h"

#include <cstdlib>
#include <vector>

#include "NeuralNets/Support/ProcessGroup.h"

namespace {

// Separates the fields of a flattened problem.
constexpr char kField = '\x1f';

}  // namespace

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
    problem.line = static_cast<int>(std::strtol(fields[1].c_str(), nullptr, 10));
    problem.message = fields[2];
    problem.fileLayer = fields[3] == "1";
    problem.cause = fields[4];
    return problem;
}

std::optional<TRunProblem> Agree(TProcessGroup* group, std::optional<TRunProblem> problem) {
    if (group->Size() == 1) return problem;
    const std::string first = group->FirstText(problem ? Flatten(*problem) : std::string());
    if (first.empty()) return std::nullopt;
    if (group->Rank() == 0) return Unflatten(first);
    return Problem("");  // printed by process 0
}
