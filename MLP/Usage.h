#ifndef MLP_USAGE_H
#define MLP_USAGE_H

// The texts KESTRAN --help and KESTRAN --version print.
const char* KestranHelp();
const char* KestranVersionLine();

#endif
