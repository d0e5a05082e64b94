#ifndef FILEHANDLER_DATASETIDENTIFY_H
#define FILEHANDLER_DATASETIDENTIFY_H

// Class library only: part of the library's interface for its users; no
// program calls it.

#include "FileHandler/ParseTools.h"

class TKQstructure;

// What a file holds, from its first statement (and the header of a data set
// file): a tree "data" with the integer entries "rows", "inputs",
// "actual-outputs", "calc-outputs" and "errors" (Labels as -1), a tree
// "network", or an error tree of type "file-read-error", "bad-header" or
// "unknown-header" (with "header" naming the keyword found). The caller owns
// the tree. A parse error in the header throws FileTools::Error.
TKQstructure* IdentifyFile(FileTools& tools, const char* fileName);

#endif
