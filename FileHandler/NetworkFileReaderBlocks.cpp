// The connection layers of a network file: one weight block per layer pair,
// its header, and its weights as matrices or weight lists.

#include <iostream>

#include "FileHandler/NetworkFileReader.h"
#include "KQmessage/KeywordText.h"
#include "NeuralNets/NetworkMemory.h"
#include "NeuralNets/Support/MemoryBudget.h"
#include "NeuralNets/TBasicNetwork.h"
#include "NeuralNets/TConnectedConnections.h"
#include "NeuralNets/TPrunedConnections.h"

using KQ::Is;

// Reads the header statements first: LAYERFROM, LAYERTO and CONNECTIONTYPE as closed key-value
// statements, and an ATTRIBUTES statement whose items are skipped until it closes. It then creates
// the block and reads any number of MATRIX or WEIGHTLIST sections. The first record that fits
// neither loop must be this block's end tag. The returned statement is the one after that end tag,
// read within networkName, so the caller's loop continues with it.
Statement TNetworkFileReader::ReadConnectionLayer(const std::string& blockName,
                                                  const std::string& networkName) {
    // -1 means "not given". A file that writes -1 explicitly is treated as if the value were
    // missing, and both fail at the check below.
    int from = -1;
    int to = -1;
    std::string type;
    Statement record = Next(blockName);
    while (record.kind == KeyValue ||
           (record.kind == KeywordOnly && Is(record.keyword, "ATTRIBUTES"))) {
        if (record.kind == KeywordOnly) {
            // The attributes describe the block kind; they are read and ignored.
            while (record.open) record = NextItem(blockName);
        } else {
            // A header key-value statement must close right after its value, for example
            // [LayerFrom = 0]; further items before ']' are rejected.
            if (record.open) Fail("Too complicated statement");
            if (Is(record.keyword, "LAYERFROM")) {
                from = tools.ParseInteger(in, record.value.c_str());
            } else if (Is(record.keyword, "LAYERTO")) {
                to = tools.ParseInteger(in, record.value.c_str());
            } else if (Is(record.keyword, "CONNECTIONTYPE")) {
                type = record.value;
            } else {
                Fail("Unknown keyword in connections");
            }
        }
        record = Next(blockName);
    }
    if (from == -1 || to == -1 || type.empty()) Fail("Insufficient information to construct layer");
    // info.numLayers comes from the network information read earlier. Checking the range here
    // means the GetLayer calls in CreateBlock and below get valid indexes.
    if (from < 0 || from >= info.numLayers || to < 0 || to >= info.numLayers) {
        Fail("Layer number out of range");
    }
    // CreateBlock rejects any type other than the two known ones, and rejects a second block for
    // the same pair of layers.
    TBasicConnections* block = CreateBlock(from, to, type);

    // A block with flags starts without weights: the file lists those that
    // exist. A fully connected block has every weight, 0.0 and trainable.
    bool masks = KQ::strcasecmp(block->GetConnectionsNType(), "FullyConnected") != 0;
    // Pruning every weight first means that only the weights the file lists will exist. For
    // example, in a 3x2 pruneable block whose weight list names only (0,1), the other five weights
    // stay pruned.
    if (masks) {
        int numFrom = network->GetLayer(from)->GetNumNeurons();
        int numTo = network->GetLayer(to)->GetNumNeurons();
        for (int i = 0; i < numFrom; ++i) {
            for (int j = 0; j < numTo; ++j) block->Prune(i, j);
        }
    }

    // Sections may repeat, and each one works on the same block, so a later section overwrites
    // weights that an earlier one set.
    while (record.kind == KeywordOnly &&
           (Is(record.keyword, "MATRIX") || Is(record.keyword, "WEIGHTLIST"))) {
        if (Is(record.keyword, "MATRIX")) {
            // The whole record is passed because its open flag tells ReadMatrix whether column
            // items follow the Matrix keyword.
            ReadMatrix(block, masks, record);
        } else {
            ReadWeightList(block, masks, record.keyword);
        }
        record = Next(blockName);
    }
    tools.ExpectEndTag(record, in);
    // This reads the enclosing network block's next statement, which the caller then handles.
    return Next(networkName);
}

// Checks the type, duplicates and size limits, then charges the memory budget before allocating.
// It installs the new block in the network and adds its size to the running weight total only
// after it is installed.
TBasicConnections* TNetworkFileReader::CreateBlock(int from, int to, const std::string& type) {
    bool full = Is(type, "FULLYCONNECTED");
    if (!full && !Is(type, "PRUNEABLE")) Fail("Insufficient information to construct layer");
    // GetConnections is dereferenced without a check, so every valid pair of layers is expected to
    // yield an object; an unconnected pair reports IsConnected() false.
    if (network->GetConnections(from, to)->IsConnected()) Fail("Connections already defined");
    // Layers exist (all layer blocks come first), so their sizes are known.
    const TBasicLayer* fromLayer = network->GetLayer(from);
    const TBasicLayer* toLayer = network->GetLayer(to);
    if (fromLayer == nullptr || toLayer == nullptr) Fail("Layer not defined");
    // A block stores every possible weight.
    long long size = static_cast<long long>(fromLayer->GetNumNeurons()) * toLayer->GetNumNeurons();
    // There are two limits: one on a single block, and one on the total across all blocks read so
    // far.
    if (size > kMaxBlockWeights || totalWeights + size > kMaxWeights) {
        Fail("Connection block too large");
    }
    // Commit runs before the block object is constructed.
    Commit(BlockBytes(fromLayer->GetNumNeurons(), toLayer->GetNumNeurons()),
           "the connection block from layer " + std::to_string(from) + " to layer " +
               std::to_string(to) + " (" + std::to_string(size) + " weights)");

    TBasicNetwork* owner = network.get();
    TBasicConnections* block = nullptr;
    if (full) {
        block = new TConnectedConnections(owner, from, to);
    } else {
        block = new TPrunedConnections(owner, from, to);
    }
    network->ReplaceConnections(from, to, block);
    // totalWeights only grows, so the total limit counts every block of this file.
    totalWeights += size;
    return block;
}

// Fails when index is outside [0, neurons of layer). Otherwise it returns the index unchanged.
int TNetworkFileReader::CheckNeuron(int layer, int index) const {
    if (index < 0 || index >= network->GetLayer(layer)->GetNumNeurons()) {
        Fail("Neuron index out of range");
    }
    return index;
}

// [Matrix column ...] then one token per source neuron i (outer), destination
// neuron j and column (inner), in the order the columns are listed: a later
// column acts after an earlier one on the same weight.
void TNetworkFileReader::ReadMatrix(TBasicConnections* block, bool masks, const Statement& start) {
    // The keyword also names the end tag that closes the matrix data.
    const std::string& matrixName = start.keyword;
    std::vector<bool> weightColumn;  // true: WEIGHTS, false: TRAINABLEINFO
    // The column list comes from the items of the opening statement. For example, [Matrix Weights
    // TrainableInfo] gives {true, false}, which means two tokens per weight.
    bool open = start.open;
    while (open) {
        Statement item = NextItem(matrixName);
        if (item.kind != KeywordOnly) Fail("Keyword expected in matrix parameter");
        if (Is(item.keyword, "WEIGHTS")) {
            weightColumn.push_back(true);
        } else if (Is(item.keyword, "TRAINABLEINFO")) {
            weightColumn.push_back(false);
        } else {
            Fail("Unknown matrix attribute");
        }
        if (static_cast<int>(weightColumn.size()) > kMaxMatrixColumns) {
            Fail("Too many matrix columns");
        }
        open = item.open;
    }

    int numFrom = network->GetLayer(block->GetFromLayer())->GetNumNeurons();
    int numTo = network->GetLayer(block->GetToLayer())->GetNumNeurons();
    Statement record = Next(matrixName);
    // With no columns the loops read nothing, so the next record must already be the end tag. A
    // 2x3 block with two columns reads 12 tokens.
    for (int i = 0; i < numFrom && !weightColumn.empty(); ++i) {
        for (int j = 0; j < numTo; ++j) {
            // The columns apply in listed order for each weight. So with [Matrix TrainableInfo
            // Weights], the trainable token is checked against whether the weight existed before
            // its own weight token is read.
            for (bool weights : weightColumn) {
                if (record.kind != Token) Fail("Token Expected");
                const std::string& token = record.keyword;
                if (weights) {
                    // "-" removes the weight. This is allowed only for blocks with flags, because
                    // a fully connected block keeps every weight.
                    if (token == "-") {
                        if (!masks) Fail("Weight cannot be removed from a fully connected block");
                        block->Prune(i, j);
                    } else {
                        // Restore comes before the assignment because, in a block with flags,
                        // every weight starts pruned.
                        block->Restore(i, j);
                        *block->GetWeight(i, j) = tools.ParseNumber(in, token.c_str());
                    }
                } else if (Is(token, "T")) {
                    block->SetTrainable(i, j);
                } else if (Is(token, "F")) {
                    if (!masks) Fail("Weight cannot be frozen in a fully connected block");
                    block->SetUntrainable(i, j);
                } else if (block->Exists(i, j)) {
                    // Any other entry may only mark a weight that does not exist.
                    Fail("Trainable entry must be T or F");
                }
                // After the last token of the last weight, this record must be the end tag.
                record = Next(matrixName);
            }
        }
    }
    tools.ExpectEndTag(record, in);
}

// [WeightList] then one statement per weight: items FROM, TO, WEIGHT (0.0 by
// default) and TRAINABLE or UNTRAINABLE (trainable by default), in any order.
void TNetworkFileReader::ReadWeightList(TBasicConnections* block, bool masks,
                                        const std::string& listName) {
    // Each statement of the outer loop describes one weight. The inner loop gathers its items
    // until the statement closes, and the defaults reset for every weight.
    Statement record = Next(listName);
    while (record.kind == KeywordOnly || record.kind == KeyValue) {
        int from = -1;
        int to = -1;
        double weight = 0.0;
        bool trainable = true;
        for (;;) {
            if (record.kind == KeyValue) {
                if (Is(record.keyword, "FROM")) {
                    from = tools.ParseInteger(in, record.value.c_str());
                } else if (Is(record.keyword, "TO")) {
                    to = tools.ParseInteger(in, record.value.c_str());
                } else if (Is(record.keyword, "WEIGHT")) {
                    weight = tools.ParseNumber(in, record.value.c_str());
                } else {
                    Fail("Unknown keyword in weights list");
                }
            } else if (Is(record.keyword, "TRAINABLE")) {
                trainable = true;
            } else if (Is(record.keyword, "UNTRAINABLE")) {
                trainable = false;
            } else {
                std::cout << record.keyword << std::endl;
                Fail("Unknown keyword in weights list");
            }
            // A closed item ends this weight's statement.
            if (!record.open) break;
            record = NextItem(listName);
        }
        // FROM and TO are required; WEIGHT and the trainable flag fall back to 0.0 and trainable.
        if (from == -1 || to == -1) Fail("Insufficient information in weights list");
        // Both indexes are checked against the block's own layers before any weight is touched.
        CheckNeuron(block->GetFromLayer(), from);
        CheckNeuron(block->GetToLayer(), to);
        if (!trainable && !masks) Fail("Weight cannot be frozen in a fully connected block");
        // Restore makes a weight that was pruned at the start exist. Listing the same pair twice
        // leaves the values from the later statement.
        block->Restore(from, to);
        if (trainable) {
            block->SetTrainable(from, to);
        } else {
            block->SetUntrainable(from, to);
        }
        *block->GetWeight(from, to) = weight;
        record = Next(listName);
    }
    tools.ExpectEndTag(record, in);
}
