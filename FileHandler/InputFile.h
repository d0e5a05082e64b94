#ifndef FILEHANDLER_INPUTFILE_H
#define FILEHANDLER_INPUTFILE_H

#include <fstream>
#include <ios>
#include <string>

// Opening the files the program reads (parameter, network and data set
// files). Only regular files are read: a directory fails on its first read,
// a device such as /dev/zero never ends, and a FIFO blocks the opening until
// someone writes to it. Symbolic links are followed.

// Opens path for reading in binary mode. On failure returns false and sets
// *cause to why, in a few words ("No such file or directory", "Is a
// directory", "Is a device, not a regular file", "Permission denied").
bool OpenInputFile(const char* path, std::ifstream& in, std::string* cause);

// Why a file of this kind (a stat mode) is not read or written as a regular
// file: "Is a directory", "Is a device, not a regular file", ...; null for
// a regular file.
const char* NonRegularCause(unsigned long mode);

// Why path cannot be opened for reading, or "" when it can (nothing is
// left open).
std::string InputFileProblem(const char* path);

// The cause of a failed read (an I/O error, a file that vanished from
// under a network share, ...) as carried by the stream's exception.
std::string ReadFailureCause(const std::ios_base::failure& failure);

#endif
