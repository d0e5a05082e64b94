#ifndef MLP_RUNPROBLEM_H
#define MLP_RUNPROBLEM_H

#include <string>

#include "FileHandler/ParseTools.h"
#include "ProgramSupport/ProgramError.h"

// What stops a training run (or, as a warning, does not), as the user reads
// it: the file it concerns, the line there when known, and what is wrong.
// The parameter-file reader, the checks before training and the file
// operations all report one; the driver prints it in one place.
struct TRunProblem {
    // The file as the report names it: its role and path ("Data file
    // iris.dat"), or the path alone for an error the file layer found. Empty
    // when the message names its file itself or concerns none.
    std::string file;
    int line = 0;  // the line in the file; 0 when not known
    std::string message;
    // An error the file layer found in a file's text, or while opening,
    // reading or writing it: written "path:line: message: cause", with its
    // message alone on standard output as well.
    bool fileLayer = false;
    std::string cause;  // the system's reason ("Permission denied"), when there is one
    // The process of a group that found it, when not the first: its line
    // begins "Process N: ".
    int process = 0;
};

// A problem of the file with this role ("Parameter file", "Network file",
// "Data file", "Destination file") and path.
TRunProblem ProblemIn(const char* role, const std::string& path, int line, std::string message);

// A problem whose message says all.
TRunProblem Problem(std::string message);

// An error of the file layer, with the file it names.
TRunProblem Problem(const FileTools::Error& error);

// A failure of the shared file operations: an error of the file layer as
// above, or a problem whose line says all.
TRunProblem Problem(const ProgramError& error);

#endif
