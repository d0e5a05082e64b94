#ifndef TOOLS_LIBRARYFILES_H
#define TOOLS_LIBRARYFILES_H

#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "FileHandler/DestinationFile.h"

class Data;
class TBasicNetwork;

// The files a program reads and writes, through the library's readers and
// with the checks KESTRAN itself makes: only regular files are read, and a
// written file is checked before the work that produces it and then
// replaced whole. Every failure becomes a ToolError line that names the file
// (and the line where a reader found the problem) and the cause.

// Opens a file the program reads as text of its own (CSV, progress lines).
// A missing, unreadable or non-regular file throws "Cannot open <kind> file
// <path>: <cause>".
void OpenToolInput(const std::string& path, const char* kind, std::ifstream& in);

// Throws "Cannot write <kind> file <path>: <cause>" when path cannot take
// the file: a directory, device or FIFO, one of the protected files, or a
// place where no file can be made (see CheckDestination).
void CheckToolOutput(const std::string& path, const char* kind,
                     const std::vector<TProtectedFile>& protect);

// Writes path whole (see WriteFileSafely); a failure throws "Cannot write
// <kind> file <path>: <cause>" and leaves path as it was.
void WriteToolOutput(const std::string& path, const char* kind,
                     const std::function<void(std::ostream&)>& write);

// The network of a network file; the caller owns it.
std::unique_ptr<TBasicNetwork> ReadNetworkFile(const std::string& path);

// The data set of a data set file that holds inputs and expected outputs
// only (as KESTRAN's training files do); never null.
std::unique_ptr<Data> ReadDataSetFile(const std::string& path);

#endif
