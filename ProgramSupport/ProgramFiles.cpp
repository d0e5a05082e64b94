/*
 * Wraps the library's file readers and writers so that every failure becomes a ProgramError with
 * one wording for each fault. Each read runs in a fresh FileTools. A FileTools::Error thrown by a
 * read is rethrown inside a ProgramError that keeps it, and a null result gets its own message.
 * The two data set readers share TakeDataSet to turn a status code into that wording. An output
 * path is checked with CheckProgramOutput before the work, then written whole with
 * WriteProgramOutput.
 */
#include "ProgramSupport/ProgramFiles.h"

#include <csignal>
#include <cstring>

#include "DataObject/Data.h"
#include "FileHandler/Filer.h"
#include "FileHandler/InputFile.h"
#include "FileHandler/NetworkFile.h"
#include "NeuralNets/TBasicNetwork.h"
#include "ProgramSupport/ProgramError.h"

namespace {

std::string WithCause(const std::string& text, const std::string& cause) {
    return cause.empty() ? text : text + ": " + cause;
}

}  // namespace

void OpenProgramInput(const std::string& path, const char* kind, std::ifstream& in) {
    std::string cause;
    // The cause filled in by OpenInputFile is appended after a colon, and it is left out when
    // OpenInputFile gives none.
    if (!OpenInputFile(path.c_str(), in, &cause)) {
        throw ProgramError(WithCause(std::string("Cannot open ") + kind + " file " + path, cause));
    }
}

std::unique_ptr<TBasicNetwork> ReadNetworkFile(const std::string& path) {
    std::unique_ptr<TBasicNetwork> network;
    try {
        FileTools tools;
        network.reset(ReadNetwork(tools, path.c_str(), nullptr));
    } catch (const FileTools::Error& error) {
        // Building the ProgramError from the error keeps the file layer's "path:line: message:
        // cause" line and lets GetFileError return the error.
        throw ProgramError(error);
    }
    // ReadNetwork can return null without throwing, so callers are handed a network or an
    // exception, never null.
    if (!network) throw ProgramError("Network file " + path + " holds no network");
    return network;
}

namespace {

// The data set a reader gave, or the error of its code, in one wording.
std::unique_ptr<Data> TakeDataSet(const std::string& path, int code, Data* raw) {
    // The set is owned before either check, so a set the reader did return is released when one of
    // the checks below throws.
    std::unique_ptr<Data> data(raw);
    if (code != SUCCESS) {
        const std::string cause =
            code == HEADER_ERROR
                ? "it declares generated outputs or errors, which training data cannot hold"
                : InputFileProblem(path.c_str());
        throw ProgramError(WithCause("Unable to open data file " + path, cause));
    }
    // A code of SUCCESS with no set is reported as a file without columns.
    if (!data) throw ProgramError("Data file " + path + " declares no input or output columns");
    return data;
}

}  // namespace

std::unique_ptr<Data> ReadDataSetFile(const std::string& path) {
    Data* raw = nullptr;
    int code = SUCCESS;
    try {
        FileTools tools;
        code = ReadDataSet(tools, path.c_str(), &raw);
    } catch (const FileTools::Error& error) {
        throw ProgramError(error);
    }
    return TakeDataSet(path, code, raw);
}

std::unique_ptr<Data> ReadDataSetShareFile(const std::string& path,
                                           const TRowSelection& selection) {
    Data* raw = nullptr;
    int code = SUCCESS;
    try {
        FileTools tools;
        code = ReadDataSetShare(tools, path.c_str(), &raw, selection);
    } catch (const FileTools::Error& error) {
        throw ProgramError(error);
    }
    return TakeDataSet(path, code, raw);
}

std::string CannotWrite(const char* kind) { return std::string("Cannot write ") + kind + " file"; }

void CheckProgramOutput(const std::string& path, const std::string& naming,
                        const std::vector<TProtectedFile>& protect) {
    // An empty problem means that path can take the file.
    const std::string problem = CheckDestination(path, protect);
    if (!problem.empty()) throw ProgramError(naming + " " + path + ": " + problem);
}

void WriteProgramOutput(const std::string& path, const std::string& naming,
                        const std::function<void(std::ostream&)>& write) {
    try {
        WriteFileSafely(path, naming.c_str(), write);
    } catch (const FileTools::Error& error) {
        const FileTools::Error::Kind kind = error.GetKind();
        // Failures to open or write are worded with the caller's naming, e.g. "Destination file
        // out.net: <cause>"; any other kind keeps the file layer's message after the path.
        if (kind == FileTools::Error::Kind::kOpen || kind == FileTools::Error::Kind::kWrite) {
            throw ProgramError(WithCause(naming + " " + path, error.GetCause()));
        }
        throw ProgramError(WithCause(path + ": " + error.GetMessage(), error.GetCause()));
    }
}

void FailWritesBeyondTheFileSizeLimit() {
    // With SIGXFSZ ignored, a write past the limit fails with EFBIG instead of killing the
    // process; the zeroed flags and the empty mask leave no other signal handling changed.
    struct sigaction ignore;
    std::memset(&ignore, 0, sizeof ignore);
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGXFSZ, &ignore, nullptr);
}
