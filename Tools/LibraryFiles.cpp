#include "Tools/LibraryFiles.h"

#include "DataObject/Data.h"
#include "FileHandler/Filer.h"
#include "FileHandler/NetworkFile.h"
#include "NeuralNets/TBasicNetwork.h"
#include "Tools/CommandLine.h"

namespace {

[[noreturn]] void Reject(const std::string& path, const FileTools::Error& error) {
    const std::string line = error.GetLine() > 0 ? ":" + std::to_string(error.GetLine()) : "";
    throw ToolError(path + line + ": " + error.GetMessage());
}

}  // namespace

std::unique_ptr<TBasicNetwork> ReadNetworkFile(const std::string& path) {
    std::unique_ptr<TBasicNetwork> network;
    try {
        FileTools tools;
        network.reset(ReadNetwork(tools, path.c_str(), nullptr));
    } catch (const FileTools::Error& error) {
        Reject(path, error);
    }
    if (!network) throw ToolError("Network file " + path + " holds no network");
    return network;
}

std::unique_ptr<Data> ReadDataSetFile(const std::string& path) {
    Data* raw = nullptr;
    int code = SUCCESS;
    try {
        FileTools tools;
        code = ReadDataSet(tools, path.c_str(), &raw);
    } catch (const FileTools::Error& error) {
        Reject(path, error);
    }
    std::unique_ptr<Data> data(raw);
    if (code == FILE_OPEN_ERROR) throw ToolError("Unable to open data file " + path);
    if (code != SUCCESS) {
        throw ToolError("Data file " + path +
                        " holds generated outputs or errors; expected inputs and expected "
                        "outputs only");
    }
    if (!data) throw ToolError("Data file " + path + " declares no input or output columns");
    return data;
}
