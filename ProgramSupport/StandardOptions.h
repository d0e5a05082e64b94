#ifndef PROGRAMSUPPORT_STANDARDOPTIONS_H
#define PROGRAMSUPPORT_STANDARDOPTIONS_H

#include <string>

// The options every program answers by itself, before it reads anything:
// --help (or -h) prints the program's help text, --version its version
// line, both on standard output; the program then ends with status 0. Where an option
// may stand is the program's affair (KESTRAN: as its only argument; a
// companion program: anywhere before "--").

// Answers argument when it is --help, -h or --version: true when it was
// one of them.
bool AnswerStandardOption(const std::string& argument, const char* program, const char* help);

// What --version prints, with its line end: "KESTRAN 1.0.0" for KESTRAN,
// "<program> (KESTRAN) 1.0.0" for a companion program.
std::string VersionLine(const char* program);

#endif
