/*
 * Writes a network as bracketed keyword text in a fixed order: the format version and
 * NeuralNetwork header, the NetworkInformation block, every layer, every connected block, the
 * optional data columns, and the closing tag. TNetworkFileWriter holds the tools, the stream and
 * the network, and Write drives its private writers in that order. Each connection block goes out
 * either as a matrix or, when few of its weights exist, as a weight list produced by the
 * TIterateObjSaveWeights visitor. The stream form of WriteNetwork first resets the stream's
 * formatting, and after flushing it raises a write error if the stream has failed.
 */
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iomanip>
#include <ostream>
#include <string>
#include <vector>

#include "FileHandler/DataColumnsFile.h"
#include "FileHandler/DestinationFile.h"
#include "FileHandler/NetworkFile.h"
#include "KQmessage/KAssert.h"
#include "KQmessage/TKQstructure.h"
#include "NeuralNets/TBasicNetwork.h"

namespace {

// Neuron parameters and weight-list weights: decimals in fixed notation.
const int Decimals = 15;
// Weight matrices: significant digits in general notation, right-aligned in
// fields of MatrixField characters.
const int MatrixPrecision = 15;
const int MatrixField = 20;
// A block of which fewer than 35 % of the weights exist is written as a
// list: existing * ListDenominator < possible * ListNumerator.
const long long ListNumerator = 7;
// The test uses integers and so avoids floating rounding. For example, with 100 possible weights,
// 34 existing gives 34*20 = 680 < 700, so a list is written; 35 existing gives 700, which is not <
// 700, so a matrix is written.
const long long ListDenominator = 20;
// The head of the column line of a matrix.
const char* const MatrixHead = "/* To->";

// The vector is resized to the neuron's parameter count. A neuron with no parameters leaves it
// empty, and GetParameters is not called.
void ReadParameters(TBasicNeuron* neuron, std::vector<double>& into) {
    into.resize(static_cast<size_t>(neuron->GetNumParameters()));
    if (!into.empty()) neuron->GetParameters(into.data());
}

// Writes one network; tools and out are the writing context.
class TNetworkFileWriter {
public:
    // Only references and a pointer are kept, so the tools, the stream and the network must
    // outlive the writer.
    TNetworkFileWriter(FileTools& fileTools, std::ostream& output, TBasicNetwork* net)
        : tools(fileTools), out(output), network(net) {}

    void Write();

private:
    void WriteInformation();
    void WriteLayer(int number);
    void WriteNeurons(TBasicLayer* layer, ActFunction common, const std::vector<bool>& isCommon);
    void WriteBlock(TBasicConnections* block);
    void WriteMatrix(TBasicConnections* block, bool masks);
    // Asserts that each layer index the writer uses has a layer.
    TBasicLayer* Layer(int number) const {
        TBasicLayer* layer = network->GetLayer(number);
        KASSERT(layer != nullptr);
        return layer;
    }

    FileTools& tools;
    std::ostream& out;
    TBasicNetwork* network;
};

void TNetworkFileWriter::Write() {
    tools.WriteFormatVersion(out);
    tools.WriteKeyword(out, "NeuralNetwork", true);
    tools.WriteString(out, "NetworkType", network->GetNetworkType(), true);
    tools.WriteNewLine(out);
    WriteInformation();
    // Layers are written before blocks, because the reader sizes each block from layers it has
    // already read.
    for (int i = 0; i < network->GetNumLayers(); ++i) WriteLayer(i);
    // Visits every (from, to) pair in row-major order and skips pairs whose block is not
    // connected.
    for (int from = 0; from < network->GetNumLayers(); ++from) {
        for (int to = 0; to < network->GetNumLayers(); ++to) {
            TBasicConnections* block = network->GetConnections(from, to);
            if (block->IsConnected()) WriteBlock(block);
        }
    }
    if (network->GetDataColumns() != nullptr) {
        tools.WriteNewLine(out);
        WriteDataColumns(tools, out, *network->GetDataColumns());
    }
    tools.WriteNewLine(out);
    tools.WriteEndTag(out, "NeuralNetwork");
}

void TNetworkFileWriter::WriteInformation() {
    tools.WriteKeyword(out, "NetworkInformation", true);
    tools.WriteInteger(out, "NumberOfLayers", network->GetNumLayers(), true);
    tools.WriteInteger(out, "InputLayer", network->GetInLayer(), true);
    tools.WriteInteger(out, "OutputLayer", network->GetOutLayer(), true);
    tools.WriteInteger(out, "NumberOfInputs", Layer(network->GetInLayer())->GetNumNeurons(), true);
    tools.WriteInteger(out, "NumberOfOutputs", Layer(network->GetOutLayer())->GetNumNeurons(),
                       true);
    // A bias layer is one whose common function is the registry's "bias". Empty ones are skipped,
    // a nonempty one must have exactly one neuron, and each qualifying layer gets its own
    // BiasLayer line.
    ActFunction bias = network->GetRegistry()->GetFunction("bias");
    for (int i = 0; i < network->GetNumLayers(); ++i) {
        TBasicLayer* layer = Layer(i);
        if (layer->GetActFunction() != bias || layer->GetNumNeurons() == 0) continue;
        if (layer->GetNumNeurons() != 1) {
            tools.FailWriting(out, FileTools::Error::Kind::kFormat, "Illegal number of bias nodes");
        }
        tools.WriteInteger(out, "BiasLayer", i, true);
    }
    tools.WriteEndTag(out, "NetworkInformation");
}

void TNetworkFileWriter::WriteLayer(int number) {
    TBasicLayer* layer = Layer(number);
    int n = layer->GetNumNeurons();
    tools.WriteNewLine(out);
    tools.WriteInteger(out, "Layer", number, true);
    tools.WriteString(out, "LayerType", layer->GetLayerType(), true);
    tools.WriteInteger(out, "NumberOfNeurons", n, true);
    // A non-null common function means the whole layer shares one function, written once as [All
    // ActivationFunction = name].
    ActFunction common = layer->GetActFunction();
    if (common != nullptr) {
        tools.WriteOpenBracket(out, true);
        tools.WriteKeyword(out, "All", false);
        tools.WriteString(out, "ActivationFunction", network->GetRegistry()->GetName(common),
                          false);
        tools.WriteCloseBracket(out, true, true);
    }
    if (n > 0) {
        // A parameter is common when every neuron has neuron 0's name and
        // value for it (compared exactly).
        TBasicNeuron* first = layer->GetNeuron(0);
        int numParams = first->GetNumParameters();
        std::vector<double> values;
        std::vector<double> other;
        ReadParameters(first, values);
        std::vector<bool> isCommon(values.size(), true);
        for (int j = 1; j < n; ++j) {
            TBasicNeuron* neuron = layer->GetNeuron(j);
            ReadParameters(neuron, other);
            for (int i = 0; i < numParams; ++i) {
                size_t k = static_cast<size_t>(i);
                // A parameter stops being common if another neuron lacks it, has a different
                // value, or names it differently. For example, if neuron 0 has gain 1.0 and neuron
                // 3 has gain 0.5, gain is written per neuron.
                if (k >= other.size() || other[k] != values[k] ||
                    KQ::strcasecmp(neuron->GetParameterName(i), first->GetParameterName(i)) != 0) {
                    isCommon[k] = false;
                }
            }
        }
        // allCommon stays true only if every parameter of neuron 0 is written as an [All ...]
        // line.
        bool allCommon = true;
        for (int i = 0; i < numParams; ++i) {
            if (!isCommon[static_cast<size_t>(i)]) {
                allCommon = false;
                continue;
            }
            tools.WriteOpenBracket(out, true);
            tools.WriteKeyword(out, "All", false);
            tools.WriteNumber(out, first->GetParameterName(i), values[static_cast<size_t>(i)],
                              Decimals, false);
            tools.WriteCloseBracket(out, true, true);
        }
        // The per-neuron section is needed when the layer has no common function or some parameter
        // differs; otherwise the [All ...] lines describe every neuron.
        if (common == nullptr || !allCommon) WriteNeurons(layer, common, isCommon);
    }
    tools.WriteEndTag(out, "Layer");
}

// One line per neuron: its function when the layer has no common one, and
// its parameters that are not common.
void TNetworkFileWriter::WriteNeurons(TBasicLayer* layer, ActFunction common,
                                      const std::vector<bool>& isCommon) {
    tools.WriteKeyword(out, "Neurons", true);
    std::vector<double> values;
    for (int j = 0; j < layer->GetNumNeurons(); ++j) {
        TBasicNeuron* neuron = layer->GetNeuron(j);
        tools.WriteOpenBracket(out, true);
        tools.WriteInteger(out, "Neuron", j, false);
        if (common == nullptr) {
            tools.WriteString(out, "ActivationFunction",
                              network->GetRegistry()->GetName(neuron->GetActFunction()), false);
        }
        ReadParameters(neuron, values);
        // Limiting the count to isCommon's size stops the index from passing its end. Parameters
        // past neuron 0's count are therefore not written.
        int count = static_cast<int>(std::min(values.size(), isCommon.size()));
        for (int i = 0; i < count; ++i) {
            if (isCommon[static_cast<size_t>(i)]) continue;
            tools.WriteNumber(out, neuron->GetParameterName(i), values[static_cast<size_t>(i)],
                              Decimals, false);
        }
        tools.WriteCloseBracket(out, true, true);
    }
    tools.WriteEndTag(out, "Neurons");
}

void TNetworkFileWriter::WriteBlock(TBasicConnections* block) {
    const char* type = block->GetConnectionsNType();
    // Uses the same test as the reader: every type except FullyConnected has pruning and trainable
    // flags.
    bool masks = KQ::strcasecmp(type, "FullyConnected") != 0;
    tools.WriteNewLine(out);
    tools.WriteKeyword(out, "ConnectionLayer", true);
    tools.WriteInteger(out, "LayerFrom", block->GetFromLayer(), true);
    tools.WriteInteger(out, "LayerTo", block->GetToLayer(), true);
    tools.WriteString(out, "ConnectionType", type, true);
    tools.WriteOpenBracket(out, true);
    tools.WriteKeyword(out, "Attributes", false);
    tools.WriteKeyword(out, masks ? "Pruneable" : "UnPrunable", false);
    tools.WriteKeyword(out, masks ? "Freezable" : "UnFreezable", false);
    tools.WriteCloseBracket(out, true, true);

    // Counts the existing weights by visiting the block with FMaskExists.
    TIterateObjCount counter;
    block->Iterate(&counter, FMaskExists);
    long long possible = static_cast<long long>(Layer(block->GetFromLayer())->GetNumNeurons()) *
                         Layer(block->GetToLayer())->GetNumNeurons();
    if (counter.count * ListDenominator < possible * ListNumerator) {
        tools.WriteKeyword(out, "WeightList", true);
        // masks is passed as withTrainable, so the list writes Trainable or UnTrainable only for
        // blocks with flags.
        TIterateObjSaveWeights saver(&out, &tools, masks, Decimals);
        block->Iterate(&saver, FMaskExists);
        tools.WriteEndTag(out, "WeightList");
    } else {
        WriteMatrix(block, masks);
    }
    tools.WriteEndTag(out, "ConnectionLayer");
}

// Rows are source neurons, columns destination neurons, each closed by a
// comment naming it, so that the numbers line up under their column heads:
//   /* To->            0                    1  From */
//                    0.5                -0.25  /* 0 */
void TNetworkFileWriter::WriteMatrix(TBasicConnections* block, bool masks) {
    int rows = Layer(block->GetFromLayer())->GetNumNeurons();
    int columns = Layer(block->GetToLayer())->GetNumNeurons();
    tools.WriteOpenBracket(out, true);
    tools.WriteKeyword(out, "Matrix", false);
    tools.WriteKeyword(out, "Weights", false);
    if (masks) tools.WriteKeyword(out, "TrainableInfo", false);
    tools.WriteCloseBracket(out, true, true);

    // A column of a row line is the number field, a blank and, with masks,
    // the trainable flag and a blank. Each column head ends under the last
    // character of its column's number field, or of the flag after it.
    const int flag = masks ? 2 : 0;
    // With flags each column is 20 + 1 + 2 = 23 characters wide; without them it is 21.
    const int width = MatrixField + 1 + flag;
    // MatrixHead is 7 characters, so with flags the first head is set in 20 + 2 − 7 = 15
    // characters and ends at character 22, the flag of column 0. Each later head adds 23 and ends
    // at 45, 68, and so on. Without flags the first head ends at 20, the last character of the
    // number.
    const int firstWidth = MatrixField + flag - static_cast<int>(std::strlen(MatrixHead));
    out << MatrixHead;
    for (int t = 0; t < columns; ++t) out << std::setw(t == 0 ? firstWidth : width) << t;
    out << "  From */";
    tools.WriteNewLine(out);
    for (int s = 0; s < rows; ++s) {
        for (int t = 0; t < columns; ++t) {
            bool exists = block->Exists(s, t);
            if (exists) {
                // The number uses the precision that WriteNetwork set: 15 significant digits in
                // general notation.
                out << std::setw(MatrixField) << *block->GetWeight(s, t);
            } else {
                out << std::setw(MatrixField) << "-";
            }
            out << ' ';
            // "-" marks a missing weight in the flag column, just as in the number field.
            if (masks) out << (!exists ? "- " : block->IsTrainable(s, t) ? "T " : "F ");
        }
        out << " /* " << s << " */";
        tools.WriteNewLine(out);
    }
    tools.WriteEndTag(out, "Matrix");
}

}  // namespace

// Counts one for each visited weight.
void TIterateObjCount::Visit() { ++count; }

TIterateObjSaveWeights::TIterateObjSaveWeights(std::ostream* output, FileTools* fileTools,
                                               bool trainableKeyword, int decimals)
    : stream(output), tools(fileTools), withTrainable(trainableKeyword), precision(decimals) {}

// Writes the current weight as one closed [From To Weight] statement, adding the trainable keyword
// only when withTrainable was set.
void TIterateObjSaveWeights::Visit() {
    tools->WriteOpenBracket(*stream, true);
    tools->WriteInteger(*stream, "From", fromNode, false);
    tools->WriteInteger(*stream, "To", toNode, false);
    tools->WriteNumber(*stream, "Weight", *weight, precision, false);
    if (withTrainable) tools->WriteKeyword(*stream, trainable ? "Trainable" : "UnTrainable", false);
    tools->WriteCloseBracket(*stream, true, true);
}

void WriteNetwork(FileTools& tools, std::ostream& out, TBasicNetwork* network,
                  TKQstructure* reply) {
    delete reply;
    KASSERT(network != nullptr);
    // The text must not depend on what the caller did to the stream before:
    // decimal integers, general notation, right-aligned fields.
    out.flags(std::ios::dec | std::ios::skipws);
    out.fill(' ');
    out.precision(MatrixPrecision);
    // The writer is a temporary that lives only for this call.
    TNetworkFileWriter(tools, out, network).Write();
    out.flush();
    // The check comes after the flush, so failures in buffered output are caught too.
    if (!out) tools.FailWriting(out, FileTools::Error::Kind::kWrite, "Cannot write network file");
}

void WriteNetwork(FileTools& tools, const char* fileName, TBasicNetwork* network,
                  TKQstructure* reply) {
    delete reply;
    // The file form delegates to the stream form with a null reply, because this reply has already
    // been deleted.
    WriteFileSafely(fileName, "Cannot write network file",
                    [&](std::ostream& out) { WriteNetwork(tools, out, network, nullptr); });
}
