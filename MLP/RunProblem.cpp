/*
 * Builds TRunProblem values from a role and path, from a bare message, or from the errors that the
 * file layer and the shared file operations throw, so that every source reports through one
 * struct.
 */
#include "MLP/RunProblem.h"

#include <utility>

TRunProblem ProblemIn(const char* role, const std::string& path, int line, std::string message) {
    TRunProblem problem;
    problem.file = std::string(role) + " " + path;
    problem.line = line;
    problem.message = std::move(message);
    return problem;
}

TRunProblem Problem(std::string message) {
    TRunProblem problem;
    problem.message = std::move(message);
    return problem;
}

TRunProblem Problem(const FileTools::Error& error) {
    TRunProblem problem;
    problem.file = error.GetFile();
    problem.line = error.GetLine();
    problem.message = error.GetMessage();
    // This flag makes PrintProblem write the "path:line: message: cause" form and repeat the
    // message on standard output.
    problem.fileLayer = true;
    problem.cause = error.GetCause();
    return problem;
}

TRunProblem Problem(const ProgramError& error) {
    // A ProgramError that wraps a file-layer error keeps that error's file, line and cause;
    // otherwise only its what() text is kept.
    if (const FileTools::Error* fileError = error.GetFileError()) return Problem(*fileError);
    return Problem(std::string(error.what()));
}
