#ifndef FILEHANDLER_NETWORKFILEREADER_H
#define FILEHANDLER_NETWORKFILEREADER_H

#include <climits>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "FileHandler/ParseTools.h"
#include "NeuralNets/ActFunctions.h"

class TBasicConnections;
class TBasicLayer;
class TBasicNetwork;

// The reader of one network file (NetworkFileReader.cpp: the network and
// its layers; NetworkFileReaderBlocks.cpp: the connection layers and their
// weights).
//
// The network is built under a unique_ptr, so every throw frees it. Every
// number taken from the file is checked here before it reaches the network
// model, whose preconditions are assertions: layer numbers against the number
// of layers, neuron indexes against their layer, sizes against the limits
// below, and the memory each declared part will take against the memory
// available.
class TNetworkFileReader {
public:
    // Limits on what a file may declare, checked before anything is built.
    //
    // The network holds one block object per ordered pair of layers, made
    // before any layer is read: a slip in the layer count must not ask for
    // gigabytes of empty blocks. kMaxLayers layers (a million blocks) are
    // far beyond any layered network.
    static constexpr int kMaxLayers = 1024;
    // A block stores every possible weight: a few words of a file must not
    // commit gigabytes that the machine then cannot keep. kMaxBlockWeights
    // weights (2 GiB of weights and a quarter of that in flags) in one block
    // are far beyond any network this program can train.
    static constexpr long long kMaxBlockWeights = 1LL << 28;
    // The network numbers its neurons across all layers, and the weight
    // vector its weights across all blocks, with an int.
    static constexpr long long kMaxNeurons = INT_MAX;
    static constexpr long long kMaxWeights = INT_MAX;
    // A [Matrix] statement lists at most this many columns (WEIGHTS and
    // TRAINABLEINFO, repeats allowed): the format's own bound.
    static constexpr int kMaxMatrixColumns = 9;
    // The memory of a network stands for the content of its file. A file may
    // declare a layer in one statement and leave a block's weights out (zeros,
    // or none for a prunable block), so a small network needs no content:
    // kFreeNetworkBytes. Beyond that, each byte of the file may stand for
    // kNetworkBytesPerFileByte bytes of network, far more than a file of
    // written weights needs (a weight written "0 " is 2 bytes of file and 9
    // of network), so that a few words of a file cannot claim most of the
    // machine before the file is even read to its end.
    static constexpr unsigned long long kFreeNetworkBytes = 64ULL << 20;
    static constexpr unsigned long long kNetworkBytesPerFileByte = 64;

    TNetworkFileReader(FileTools& tools, std::istream& in);

    // Reads the whole file; the network is complete (every layer stored).
    std::unique_ptr<TBasicNetwork> Read();

private:
    // The [NetworkInformation] values; -1 where a statement is missing.
    struct TInformation {
        int numLayers = -1;
        int inLayer = 1;
        int outLayer = -1;
        int biasLayer = -1;
        int inputs = -1;
        int outputs = -1;
    };

    // One layer block while it is read. The layer exists once both its type
    // and its number of neurons are known. params holds the value of every
    // neuron parameter (layer-wide or carried over from the last neuron that
    // gave one); headerGiven marks the parameters a layer-wide statement set.
    struct TLayerState {
        int number = 0;
        int count = -1;
        std::string type;
        TBasicLayer* layer = nullptr;
        ActFunction function = nullptr;
        int functionLine = 0;
        std::vector<double> params;
        std::vector<bool> headerGiven;
        std::vector<bool> defined;
    };

    Statement Next(const std::string& blockName) {
        return tools.ReadStatement(in, blockName.c_str(), false);
    }
    // The next item of an open statement. The enclosing block's name makes
    // the end of input inside the statement "Unexpected end of file".
    Statement NextItem(const std::string& blockName) {
        return tools.ReadStatement(in, blockName.c_str(), true);
    }
    [[noreturn]] void Fail(const char* message) const { tools.Fail(in, message); }
    // For a fault found later than the statement that holds it.
    [[noreturn]] void FailAt(int line, const char* message) const;

    void ReadInformation(const std::string& blockName);
    void CheckInformation();
    void BuildNetwork(const std::string& type);

    Statement ReadLayer(const Statement& start, const std::string& networkName);
    void ReadLayerHeader(TLayerState& state, const Statement& record);
    void CreateLayer(TLayerState& state);
    // The index of the parameter of neuron called name, -1 when it has none.
    int FindParameter(TLayerState& state, int neuron, const std::string& name);
    // Checks fn (given on line) for the neurons of state's layer.
    void CheckFunction(const TLayerState& state, ActFunction fn, int line) const;
    ActFunction LookUpFunction(const std::string& name) const;
    Statement ReadNeurons(TLayerState& state, const std::string& neuronsName,
                          const std::string& layerName);
    void CheckAllLayers() const;
    // The [DataColumns] section after the connection layers; its numbers of
    // inputs and outputs must be the network's.
    Statement ReadColumns(const std::string& blockName, const std::string& networkName);

    Statement ReadConnectionLayer(const std::string& blockName, const std::string& networkName);
    TBasicConnections* CreateBlock(int from, int to, const std::string& type);
    void ReadMatrix(TBasicConnections* block, bool masks, const Statement& start);
    void ReadWeightList(TBasicConnections* block, bool masks, const std::string& listName);
    int CheckNeuron(int layer, int index) const;
    // Counts bytes (an estimate of what a part of the network will hold)
    // against the memory available and against what the file's size can
    // stand for, failing with what before anything is allocated when the
    // network would not fit or the file is far too small for it.
    void Commit(unsigned long long bytes, const std::string& what);

    FileTools& tools;
    std::istream& in;
    TInformation info;
    std::unique_ptr<TBasicNetwork> network;
    long long totalNeurons = 0;        // over the layers created so far
    long long totalWeights = 0;        // over the blocks created so far
    unsigned long long available = 0;  // memory, taken when the read starts
    unsigned long long committed = 0;  // estimated bytes of the network so far
    unsigned long long fileBytes = 0;  // the stream's size from where it starts; 0: unknown
};

#endif
