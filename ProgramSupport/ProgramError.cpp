/*
 * Builds the one-line messages of program failures, and keeps the file layer's error whenever that
 * error caused the failure.
 */
#include "ProgramSupport/ProgramError.h"

ProgramError::ProgramError(const std::string& line) : std::runtime_error(line) {}

ProgramError::ProgramError(const FileTools::Error& error)
    : std::runtime_error(FileErrorLine(error)), fileError(error) {}

std::string FileErrorLine(const std::string& path, int line, const std::string& message,
                          const std::string& cause) {
    std::string text = path;
    // A line of 0 or below counts as unknown and is left out: ("a.txt", 0, "bad", "") gives
    // "a.txt: bad".
    if (line > 0) text += ":" + std::to_string(line);
    text += ": " + message;
    if (!cause.empty()) text += ": " + cause;
    return text;
}

std::string FileErrorLine(const FileTools::Error& error) {
    return FileErrorLine(error.GetFile(), error.GetLine(), error.GetMessage(), error.GetCause());
}
