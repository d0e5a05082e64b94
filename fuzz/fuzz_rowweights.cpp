// Fuzz target: the row-weight file reader. The first byte is the number of
// rows the weights are for, the rest the file's text.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "FileHandler/RowWeightFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const long long rows = data[0];
    std::istringstream in(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
    std::vector<double> weights;
    TRowWeightProblem problem;
    const bool read = ReadRowWeights(in, rows, "training file t.dat", &weights, &problem);
    // Never more weights than rows; a file read holds one finite weight,
    // 0 or more, per row; a refusal says why.
    if (static_cast<long long>(weights.size()) > rows) __builtin_trap();
    if (read) {
        if (static_cast<long long>(weights.size()) != rows) __builtin_trap();
        for (double w : weights) {
            if (!std::isfinite(w) || w < 0.0) __builtin_trap();
        }
    } else if (problem.message.empty()) {
        __builtin_trap();
    }
    return 0;
}
