#ifndef PROGRAMSUPPORT_PROGRAMERROR_H
#define PROGRAMSUPPORT_PROGRAMERROR_H

#include <optional>
#include <stdexcept>
#include <string>

#include "FileHandler/ParseTools.h"

// A failure that ends a program (KESTRAN or a companion program) with
// status 1: one line for standard error, naming the file (and the line
// there) or the option concerned.
//
// A failure that the file layer found keeps its FileTools::Error, whose
// line is written "path:line: message: cause" (FileErrorLine); KESTRAN also
// writes that error's bare message on standard output.
class ProgramError : public std::runtime_error {
public:
    explicit ProgramError(const std::string& line);
    explicit ProgramError(const FileTools::Error& error);

    // The file layer's error behind this failure, or null.
    const FileTools::Error* GetFileError() const { return fileError ? &*fileError : nullptr; }

private:
    std::optional<FileTools::Error> fileError;
};

// The line of an error the file layer found in the file path: "path:line:
// message: cause", the line only when it is known (above 0), the cause only
// when there is one.
std::string FileErrorLine(const std::string& path, int line, const std::string& message,
                          const std::string& cause);
// The same for the error's own file, line, message and cause.
std::string FileErrorLine(const FileTools::Error& error);

#endif
