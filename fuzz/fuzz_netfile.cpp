// Fuzz target: the network file reader, and the writer on what it read.
// Every input either fails with FileTools::Error or gives a network whose
// written text reads back into a network that writes the same text again.
//
// A file may declare sizes no machine holds. The reader's own memory checks
// get a budget of 32 MB here, so that they meet such sizes (and refuse
// them) instead of the allocator; libFuzzer's -malloc_limit_mb and
// -rss_limit_mb report any allocation that slips past them.

#include <cstddef>
#include <cstdint>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "FileHandler/NetworkFile.h"
#include "NeuralNets/Support/MemoryBudget.h"
#include "NeuralNets/TBasicNetwork.h"

extern "C" unsigned long long KestranMemoryCeiling() { return 32ULL << 20; }

namespace {

// Null when the reader rejects text; traps when a network's text does not
// read back.
std::unique_ptr<TBasicNetwork> Read(const std::string& text, bool mustRead) {
    std::istringstream in(text);
    FileTools tools;
    try {
        return std::unique_ptr<TBasicNetwork>(ReadNetwork(tools, in, nullptr));
    } catch (const FileTools::Error&) {
        if (mustRead) __builtin_trap();
    }
    return nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    // Unknown weight-list keywords are echoed on standard output: keep the
    // fuzzer's output readable.
    std::cout.setstate(std::ios::badbit);
    std::unique_ptr<TBasicNetwork> network =
        Read(std::string(reinterpret_cast<const char*>(data), size), false);
    if (network == nullptr) return 0;

    FileTools tools;
    std::ostringstream first;
    try {
        WriteNetwork(tools, first, network.get(), nullptr);
    } catch (const FileTools::Error&) {
        return 0;  // a bias layer of several neurons cannot be written
    }
    std::unique_ptr<TBasicNetwork> copy = Read(first.str(), true);
    std::ostringstream second;
    WriteNetwork(tools, second, copy.get(), nullptr);
    if (second.str() != first.str()) __builtin_trap();
    return 0;
}
