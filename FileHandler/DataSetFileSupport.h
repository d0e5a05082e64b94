#ifndef FILEHANDLER_DATASETFILESUPPORT_H
#define FILEHANDLER_DATASETFILESUPPORT_H

#include <fstream>

#include "FileHandler/ParseTools.h"

// Helpers shared by the data set file operations that open a file.

// Opens a file for reading in binary mode, so that stream positions are
// exact byte offsets, and starts the line count of tools at 1. False when
// the file cannot be opened or is not a regular file (OpenInputFile).
bool OpenDataSetFile(FileTools& tools, const char* fileName, std::ifstream& in);

#endif
