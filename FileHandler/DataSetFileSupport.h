#ifndef FILEHANDLER_DATASETFILESUPPORT_H
#define FILEHANDLER_DATASETFILESUPPORT_H

#include <fstream>
#include <ios>
#include <string>

#include "FileHandler/ParseTools.h"

// Helpers shared by the data set file operations that open a file.

// Opens a file for reading in binary mode, so that stream positions are
// exact byte offsets, and starts the line count of tools at 1. False when
// the file cannot be opened or is not a regular file (OpenInputFile).
bool OpenDataSetFile(FileTools& tools, const char* fileName, std::ifstream& in);

// Rethrows a reader error without its input stream: the stream belongs to
// the file that closes while the error travels to the caller.
[[noreturn]] void RethrowClosed(const FileTools::Error& error);
// A read that failed in the system (an I/O error) as a FileTools::Error
// "Error reading file" with the cause, at the line the reader stood on.
[[noreturn]] void ThrowReadFailure(const FileTools& tools, const std::ios_base::failure& failure);

#endif
