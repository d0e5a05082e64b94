#include <algorithm>
#include <climits>
#include <fstream>
#include <ios>
#include <istream>
#include <new>
#include <stdexcept>

#include "DataObject/TDataColumns.h"
#include "FileHandler/DataColumnsFile.h"
#include "FileHandler/InputFile.h"
#include "FileHandler/NetworkFile.h"
#include "FileHandler/NetworkFileReader.h"
#include "KQmessage/TKQstructure.h"
#include "NeuralNets/NetworkMemory.h"
#include "NeuralNets/Support/MemoryBudget.h"
#include "NeuralNets/TBasicNetwork.h"
#include "NeuralNets/TConnectedNetwork.h"
#include "NeuralNets/TMLPNetwork.h"

using KQ::Is;

namespace {

// The bytes of in from its position to its end, or 0 when the stream cannot
// tell (a pipe); the position is kept. Asked of the buffer, so that the
// stream's state never changes.
unsigned long long StreamBytesLeft(std::istream& in) {
    std::streambuf* buffer = in.rdbuf();
    if (buffer == nullptr || !in.good()) return 0;
    const std::streampos here = buffer->pubseekoff(0, std::ios::cur, std::ios::in);
    if (here == std::streampos(-1)) return 0;
    const std::streampos end = buffer->pubseekoff(0, std::ios::end, std::ios::in);
    buffer->pubseekpos(here, std::ios::in);
    if (end == std::streampos(-1) || end < here) return 0;
    return static_cast<unsigned long long>(end - here);
}

}  // namespace

TBasicNetwork* ReadNetwork(FileTools& tools, const char* fileName, TKQstructure* reply) {
    delete reply;
    tools.SetLine(1);
    std::ifstream in;
    std::string cause;
    // The stream dies with this function, so no error leaving it names it.
    // A file that cannot be opened has no line to show.
    if (!OpenInputFile(fileName, in, &cause)) {
        throw FileTools::Error(FileTools::Error::Kind::kOpen, "Error on File Open", nullptr,
                               nullptr, 0, cause, fileName);
    }
    try {
        return ReadNetwork(tools, in, nullptr);
    } catch (const FileTools::Error& error) {
        throw error.Closed(fileName);
    } catch (const std::ios_base::failure& failure) {
        throw tools.ReadFailure(fileName, failure);
    }
}

TBasicNetwork* ReadNetwork(FileTools& tools, std::istream& in, TKQstructure* reply) {
    delete reply;
    tools.SetLine(1);
    // A file may declare sizes that the machine cannot hold; the network
    // built so far is freed on the way out.
    try {
        TNetworkFileReader reader(tools, in);
        return reader.Read().release();
    } catch (const std::bad_alloc&) {
        tools.Fail(in, "Not enough memory for the network");
    } catch (const std::length_error&) {
        tools.Fail(in, "Not enough memory for the network");
    }
}

TNetworkFileReader::TNetworkFileReader(FileTools& fileTools, std::istream& input)
    : tools(fileTools), in(input), available(AvailableMemory()) {
    fileBytes = StreamBytesLeft(in);
}

void TNetworkFileReader::Commit(unsigned long long bytes, const std::string& what) {
    unsigned long long total = committed + bytes < committed ? ULLONG_MAX : committed + bytes;
    if (total > available) {
        Fail(("Not enough memory for " + what + ": the network would need " + FormatBytes(total) +
              ", " + FormatBytes(available) + " available")
                 .c_str());
    }
    const unsigned long long described =
        fileBytes == 0
            ? ULLONG_MAX
            : kFreeNetworkBytes + std::min(fileBytes, ULLONG_MAX / 128) * kNetworkBytesPerFileByte;
    if (total > described) {
        Fail(("Too large for its file: " + what + " would make the network need " +
              FormatBytes(total) + ", more than the " + FormatBytes(described) +
              " a network file of " + FormatBytes(fileBytes) + " may declare")
                 .c_str());
    }
    committed = total;
}

void TNetworkFileReader::FailAt(int line, const char* message) const {
    throw FileTools::Error(FileTools::Error::Kind::kFormat, message, &in, nullptr, line);
}

std::unique_ptr<TBasicNetwork> TNetworkFileReader::Read() {
    std::string networkName =
        tools.ExpectBlockStart(tools.ReadStatement(in, nullptr, false), in, "NEURALNETWORK");
    std::string type =
        tools.ExpectString(tools.ReadStatement(in, nullptr, false), in, "NETWORKTYPE", nullptr);
    std::string informationName =
        tools.ExpectBlockStart(tools.ReadStatement(in, nullptr, false), in, "NETWORKINFORMATION");
    ReadInformation(informationName);
    CheckInformation();
    BuildNetwork(type);

    Statement record = Next(networkName);
    while (record.kind == KeyValue && Is(record.keyword, "LAYER")) {
        record = ReadLayer(record, networkName);
    }
    // Connection layers follow the layer blocks: every layer must be there.
    CheckAllLayers();
    while (record.kind == KeywordOnly && Is(record.keyword, "CONNECTIONLAYER")) {
        record = ReadConnectionLayer(record.keyword, networkName);
    }
    if (record.kind == KeywordOnly && Is(record.keyword, "DATACOLUMNS")) {
        record = ReadColumns(record.keyword, networkName);
    }
    tools.ExpectEndTag(record, in);
    // Only blanks and comments may follow the network.
    if (tools.ReadStatement(in, nullptr, false).kind != EndOfBlock) Fail("End Tag expected");
    return std::move(network);
}

Statement TNetworkFileReader::ReadColumns(const std::string& blockName,
                                          const std::string& networkName) {
    const int line = tools.GetLine();
    auto columns = std::make_unique<TDataColumns>(ReadDataColumns(tools, in, blockName));
    // The description must fit the network it describes (where it describes
    // the inputs, and the outputs).
    const TBasicLayer* input = network->GetLayer(network->GetInLayer());
    const TBasicLayer* output = network->GetLayer(network->GetOutLayer());
    if (!columns->inputs.empty() && columns->NumInputs() != input->GetNumNeurons()) {
        FailAt(line, "The data columns give another number of inputs than the input layer has");
    }
    if (columns->NumOutputs() > 0 && columns->NumOutputs() != output->GetNumNeurons()) {
        FailAt(line, "The data columns give another number of outputs than the output layer has");
    }
    network->SetDataColumns(std::move(columns));
    return Next(networkName);
}

void TNetworkFileReader::ReadInformation(const std::string& blockName) {
    Statement record = Next(blockName);
    while (record.kind == KeyValue) {
        if (record.open) Fail("Too complicated statement");
        // The value is parsed first: a non-integer fails even under an
        // unknown keyword.
        int value = tools.ParseInteger(in, record.value.c_str());
        if (Is(record.keyword, "NUMBEROFLAYERS")) {
            info.numLayers = value;
        } else if (Is(record.keyword, "INPUTLAYER")) {
            info.inLayer = value;
        } else if (Is(record.keyword, "OUTPUTLAYER")) {
            info.outLayer = value;
        } else if (Is(record.keyword, "NUMBEROFINPUTS")) {
            info.inputs = value;
        } else if (Is(record.keyword, "NUMBEROFOUTPUTS")) {
            info.outputs = value;
        } else if (Is(record.keyword, "BIASLAYER")) {
            info.biasLayer = value;
        } else {
            Fail("Unknown keyword");
        }
        record = Next(blockName);
    }
    tools.ExpectEndTag(record, in);
}

void TNetworkFileReader::CheckInformation() {
    if (info.numLayers < 0) Fail("Must specify number of layers");
    if (info.numLayers > kMaxLayers) Fail("Too many layers");
    if (info.outLayer < 0) info.outLayer = info.numLayers - 1;
    if (info.inLayer < 0 || info.inLayer >= info.numLayers) Fail("Input layer out of range");
    if (info.outLayer >= info.numLayers) Fail("Output layer out of range");
}

void TNetworkFileReader::BuildNetwork(const std::string& type) {
    // One block object per ordered pair of layers, made at once.
    Commit(BlockMatrixBytes(info.numLayers),
           "the " + std::to_string(info.numLayers) + " layers' matrix of connection blocks");
    if (Is(type, "BASIC")) {
        network = std::make_unique<TBasicNetwork>(info.numLayers);
    } else if (Is(type, "CONNECTED")) {
        network = std::make_unique<TConnectedNetwork>(info.numLayers);
    } else if (Is(type, "MLP")) {
        // The MLP counts its layers without the bias layer 0.
        network = std::make_unique<TMLPNetwork>(info.numLayers - 1, info.biasLayer > 0);
    } else {
        Fail("Unknown network type");
    }
    network->SetInLayer(info.inLayer);
    network->SetOutLayer(info.outLayer);
}

void TNetworkFileReader::CheckAllLayers() const {
    for (int i = 0; i < info.numLayers; ++i) {
        if (network->GetLayer(i) == nullptr) Fail("Layer not defined");
    }
}

Statement TNetworkFileReader::ReadLayer(const Statement& start, const std::string& networkName) {
    TLayerState state;
    state.number = tools.ParseInteger(in, start.value.c_str());
    if (state.number < 0 || state.number >= info.numLayers) Fail("Layer number out of range");
    if (network->GetLayer(state.number) != nullptr) Fail("Layer already defined");
    const std::string& layerName = start.keyword;

    // The header: [keyword = value] or [ALL keyword = value], one pair each.
    Statement record = Next(layerName);
    while (record.kind == KeyValue || (record.kind == KeywordOnly && Is(record.keyword, "ALL"))) {
        if (record.kind == KeywordOnly) {
            if (!record.open) Fail("[ALL] is incomplete statment");
            record = NextItem(layerName);
            if (record.kind != KeyValue) Fail("Required syntax is [ALL <keyword>=<val>]");
        }
        if (record.open) Fail("Too complicated statement");
        ReadLayerHeader(state, record);
        if (state.layer == nullptr && state.count >= 0 && !state.type.empty()) CreateLayer(state);
        record = Next(layerName);
    }
    if (state.layer == nullptr) Fail("Layer type or number of neurons missing");
    if (state.function != nullptr) {
        CheckFunction(state, state.function, state.functionLine);
        state.layer->SetActFunction(state.function);
    }

    if (record.kind == KeywordOnly && Is(record.keyword, "NEURONS")) {
        record = ReadNeurons(state, record.keyword, layerName);
    } else {
        // Without a neurons block every parameter needs a layer-wide value.
        for (bool given : state.headerGiven) {
            if (!given) Fail("Incomplete Layer information");
        }
        if (!state.params.empty()) {
            for (int i = 0; i < state.count; ++i) {
                state.layer->GetNeuron(i)->SetParameters(state.params.data());
            }
        }
        // Neurons that nothing gave a function could not be evaluated (an
        // input layer holds the linear function from its creation). Without
        // a neurons block every neuron holds what neuron 0 holds.
        if (state.count > 0 && state.layer->GetNeuron(0)->GetActFunction() == ActError) {
            Fail("No activation function defined");
        }
    }
    tools.ExpectEndTag(record, in);
    return Next(networkName);
}

void TNetworkFileReader::ReadLayerHeader(TLayerState& state, const Statement& record) {
    if (Is(record.keyword, "LAYERTYPE")) {
        if (state.layer != nullptr && !Is(record.value, state.layer->GetLayerType())) {
            Fail("Layer type changed after the layer was created");
        }
        state.type = record.value;
    } else if (Is(record.keyword, "NUMBEROFNEURONS")) {
        int count = tools.ParseInteger(in, record.value.c_str());
        if (count < 0) Fail("Negative number of neurons");
        if (state.layer != nullptr && count != state.count) {
            Fail("Number of neurons changed after the layer was created");
        }
        state.count = count;
    } else if (Is(record.keyword, "ACTIVATIONFUNCTION")) {
        state.function = LookUpFunction(record.value);
        state.functionLine = tools.GetLine();
    } else {
        // Any other keyword names a neuron parameter, for every neuron.
        if (state.layer == nullptr) Fail("Neuron parameter before the layer is created");
        int i = state.count > 0 ? FindParameter(state, 0, record.keyword) : -1;
        if (i < 0) Fail("Unknown neuron parameter");
        state.params[static_cast<size_t>(i)] = tools.ParseNumber(in, record.value.c_str());
        state.headerGiven[static_cast<size_t>(i)] = true;
    }
}

void TNetworkFileReader::CreateLayer(TLayerState& state) {
    if (state.number == info.inLayer && info.inputs >= 0 && info.inputs != state.count) {
        Fail("wrong number inputs in header");
    }
    if (state.number == info.outLayer && info.outputs >= 0 && info.outputs != state.count) {
        Fail("wrong number outputs in header");
    }
    bool simple = Is(state.type, "SIMPLE");
    bool input = Is(state.type, "INPUT");
    bool gain = Is(state.type, "GAIN");
    bool softmax = Is(state.type, "SOFTMAX");
    if (!simple && !input && !gain && !softmax) Fail("Unknown layer type");
    if (softmax) {
        // The softmax turns the net inputs of the output layer into class
        // probabilities; it is no layer to compute with further.
        if (state.number == info.inLayer) Fail("The input layer cannot be a Softmax layer");
        if (state.number != info.outLayer) Fail("A Softmax layer must be the output layer");
        if (state.count == 0) Fail("A Softmax layer needs neurons");
    }
    if (totalNeurons + state.count > kMaxNeurons) Fail("Too many neurons");
    // A softmax layer keeps its net inputs beside its values: a double per
    // neuron, as much as a gain neuron's gain.
    Commit(
        LayerBytes(state.count, gain || softmax),
        "layer " + std::to_string(state.number) + " (" + std::to_string(state.count) + " neurons)");

    TBasicNetwork* owner = network.get();
    TBasicLayer* layer = nullptr;
    if (simple) {
        layer = new TSimpleLayer(owner, state.number, state.count);
    } else if (input) {
        layer = new TSimpleInputLayer(owner, state.number, state.count);
    } else if (softmax) {
        layer = new TSoftmaxLayer(owner, state.number, state.count);
    } else {
        layer = new TGainLayer(owner, state.number, state.count, 1.0);
    }
    network->SetLayer(state.number, layer);
    state.layer = layer;
    totalNeurons += state.count;

    // A layer's neurons are all of one class: neuron 0 speaks for them.
    int numParams = state.count > 0 ? layer->GetNeuron(0)->GetNumParameters() : 0;
    state.params.assign(static_cast<size_t>(numParams), 0.0);
    state.headerGiven.assign(static_cast<size_t>(numParams), false);
    state.defined.assign(static_cast<size_t>(state.count), false);
}

int TNetworkFileReader::FindParameter(TLayerState& state, int neuron, const std::string& name) {
    TBasicNeuron* n = state.layer->GetNeuron(neuron);
    int limit = std::min(static_cast<int>(state.params.size()), n->GetNumParameters());
    for (int i = 0; i < limit; ++i) {
        if (Is(name, n->GetParameterName(i))) return i;
    }
    return -1;
}

ActFunction TNetworkFileReader::LookUpFunction(const std::string& name) const {
    ActFunction fn = network->GetRegistry()->GetFunction(name.c_str());
    if (fn == nullptr) Fail("Unknown activation function");
    return fn;
}

void TNetworkFileReader::CheckFunction(const TLayerState& state, ActFunction fn, int line) const {
    // The neurons of a softmax layer pass their net input on: the layer
    // forms the softmax of the net inputs.
    if (state.layer->GetLayerKind() == LayerKind::kSoftmax && fn != ActLinear) {
        FailAt(line, "A Softmax layer's activation function must be linear");
    }
    if (IsGainFunction(fn) && !state.layer->HasGainNeurons()) {
        FailAt(line, "Activation function needs gain neurons");
    }
    // "error" marks a neuron without a function and "null" an empty layer:
    // neither can be evaluated.
    if (state.count > 0 && (fn == ActError || fn == ActNull)) {
        FailAt(line, "Activation function not usable on neurons");
    }
}

Statement TNetworkFileReader::ReadNeurons(TLayerState& state, const std::string& neuronsName,
                                          const std::string& layerName) {
    Statement record = Next(neuronsName);
    while (record.kind == KeyValue && Is(record.keyword, "NEURON")) {
        int index = tools.ParseInteger(in, record.value.c_str());
        if (index < 0 || index >= state.count) Fail("Neuron index out of range");
        if (state.defined[static_cast<size_t>(index)]) Fail("repeated neuron");
        TBasicNeuron* neuron = state.layer->GetNeuron(index);
        ActFunction own = nullptr;
        while (record.open) {
            record = NextItem(neuronsName);
            if (record.kind != KeyValue) Fail("Equals clause expected in neuron parameter");
            if (Is(record.keyword, "ACTIVATIONFUNCTION")) {
                own = LookUpFunction(record.value);
            } else {
                int i = FindParameter(state, index, record.keyword);
                if (i < 0) Fail("Unknown neuron parameter");
                state.params[static_cast<size_t>(i)] = tools.ParseNumber(in, record.value.c_str());
            }
        }
        // The values stay in force for the neurons that follow.
        if (!state.params.empty()) neuron->SetParameters(state.params.data());
        // A layer-wide function wins over the neuron's own; a softmax layer
        // refuses any other function than linear wherever it stands.
        if (state.function == nullptr) {
            if (own == nullptr) Fail("No activation function defined");
            CheckFunction(state, own, tools.GetLine());
            neuron->SetActFunction(own);
        } else if (own != nullptr && state.layer->GetLayerKind() == LayerKind::kSoftmax) {
            CheckFunction(state, own, tools.GetLine());
        }
        state.defined[static_cast<size_t>(index)] = true;
        record = Next(neuronsName);
    }
    tools.ExpectEndTag(record, in);
    for (bool defined : state.defined) {
        if (!defined) Fail("Neuron not defined");
    }
    return Next(layerName);
}
