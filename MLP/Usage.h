#ifndef MLP_USAGE_H
#define MLP_USAGE_H

// The text KESTRAN --help prints.
const char* KestranHelp();

#endif
