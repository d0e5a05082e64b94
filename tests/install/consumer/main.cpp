// Reads a network file with the installed library and prints its size.

#include <cstdio>
#include <memory>

#include "FileHandler/NetworkFile.h"
#include "NeuralNets/TBasicNetwork.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    try {
        FileTools tools;
        std::unique_ptr<TBasicNetwork> network(ReadNetwork(tools, argv[1], nullptr));
        std::printf("layers %d, weights %d\n", network->GetNumLayers(), network->GetNumWeights(0));
    } catch (const FileTools::Error& error) {
        std::fprintf(stderr, "%s: %s\n", argv[1], error.GetMessage());
        return 1;
    }
    return 0;
}
