/*
 * Wraps the library's network, data set and file readers and writers so that every failure leaves
 * the program as one ToolError. A FileTools::Error is turned into "path[:line]: message: cause" by
 * Reject. An open failure or a bad return code gets its own wording. The readers hand back owning
 * pointers that are never null, and WriteToolOutput separates failures of the file itself from the
 * writer's own complaints.
 */
#include "Tools/LibraryFiles.h"

#include "DataObject/Data.h"
#include "FileHandler/Filer.h"
#include "FileHandler/InputFile.h"
#include "FileHandler/NetworkFile.h"
#include "NeuralNets/TBasicNetwork.h"
#include "Tools/CommandLine.h"

namespace {

// The cause is added after ": " only when there is one, so an empty cause leaves the text
// unchanged.
std::string WithCause(const std::string& text, const std::string& cause) {
    return cause.empty() ? text : text + ": " + cause;
}

[[noreturn]] void Reject(const std::string& path, const FileTools::Error& error) {
    // A line number is shown only when the reader gave one above 0; for example, "net.txt:12:
    // <message>: <cause>", or "net.txt: <message>" without line or cause.
    const std::string line = error.GetLine() > 0 ? ":" + std::to_string(error.GetLine()) : "";
    throw ToolError(WithCause(path + line + ": " + error.GetMessage(), error.GetCause()));
}

}  // namespace

std::unique_ptr<TBasicNetwork> ReadNetworkFile(const std::string& path) {
    std::unique_ptr<TBasicNetwork> network;
    try {
        // Each call builds its own FileTools, so no reader state is shared between files.
        FileTools tools;
        network.reset(ReadNetwork(tools, path.c_str(), nullptr));
    } catch (const FileTools::Error& error) {
        Reject(path, error);
    }
    // A reader that returns without throwing but gives no network is also refused, so the pointer
    // handed back is never null.
    if (!network) throw ToolError("Network file " + path + " holds no network");
    return network;
}

std::unique_ptr<Data> ReadDataSetFile(const std::string& path) {
    // The reader's return code and the Data it allocates are kept apart; code stays SUCCESS only
    // if ReadDataSet says so.
    Data* raw = nullptr;
    int code = SUCCESS;
    try {
        FileTools tools;
        code = ReadDataSet(tools, path.c_str(), &raw);
    } catch (const FileTools::Error& error) {
        Reject(path, error);
    }
    // Taken into a unique_ptr before the checks below, so the throws that follow free the data
    // set.
    std::unique_ptr<Data> data(raw);
    // Only an open failure gets the "Unable to open" wording, with InputFileProblem's description
    // of why as the cause.
    if (code == FILE_OPEN_ERROR) {
        throw ToolError(
            WithCause("Unable to open data file " + path, InputFileProblem(path.c_str())));
    }
    // Any other code that is not SUCCESS is reported as a file holding more than inputs and
    // expected outputs.
    if (code != SUCCESS) {
        throw ToolError("Data file " + path +
                        " holds generated outputs or errors; expected inputs and expected "
                        "outputs only");
    }
    // A SUCCESS code with no data set means the file named no columns.
    if (!data) throw ToolError("Data file " + path + " declares no input or output columns");
    return data;
}

void OpenToolInput(const std::string& path, const char* kind, std::ifstream& in) {
    std::string cause;
    // OpenInputFile fills cause when it refuses the file, and that cause ends the message.
    if (!OpenInputFile(path.c_str(), in, &cause)) {
        throw ToolError(WithCause(std::string("Cannot open ") + kind + " file " + path, cause));
    }
}

void CheckToolOutput(const std::string& path, const char* kind,
                     const std::vector<TProtectedFile>& protect) {
    // CheckDestination returns an empty text when path can take the file; any other text is the
    // reason it cannot.
    const std::string problem = CheckDestination(path, protect);
    if (!problem.empty()) {
        throw ToolError(std::string("Cannot write ") + kind + " file " + path + ": " + problem);
    }
}

void WriteToolOutput(const std::string& path, const char* kind,
                     const std::function<void(std::ostream&)>& write) {
    // The same "Cannot write <kind> file" text is handed to WriteFileSafely and used for the
    // messages below.
    const std::string failure = std::string("Cannot write ") + kind + " file";
    try {
        WriteFileSafely(path, failure.c_str(), write);
    } catch (const FileTools::Error& error) {
        // The file could not be made or written, or the writer itself found
        // something it cannot write.
        const FileTools::Error::Kind what = error.GetKind();
        // Open and write failures are about the file, so they read "Cannot write <kind> file
        // <path>: <cause>"; any other kind comes from the writer and keeps its own message after
        // the path.
        if (what == FileTools::Error::Kind::kOpen || what == FileTools::Error::Kind::kWrite) {
            throw ToolError(WithCause(failure + " " + path, error.GetCause()));
        }
        throw ToolError(WithCause(path + ": " + error.GetMessage(), error.GetCause()));
    }
}
