#ifndef TOOLS_LIBRARYFILES_H
#define TOOLS_LIBRARYFILES_H

#include <memory>
#include <string>

class Data;
class TBasicNetwork;

// Network and data set files read with the library's readers for a program:
// every failure becomes a ToolError line that names the file (and the line
// where the reader found the problem).

// The network of a network file; the caller owns it.
std::unique_ptr<TBasicNetwork> ReadNetworkFile(const std::string& path);

// The data set of a data set file that holds inputs and expected outputs
// only (as KESTRAN's training files do); never null.
std::unique_ptr<Data> ReadDataSetFile(const std::string& path);

#endif
