/*
 * Answers --help, -h and --version for every program by printing on standard output, and builds
 * the version line that names the suite.
 */
#include "ProgramSupport/StandardOptions.h"

#include <cstring>
#include <iostream>

bool AnswerStandardOption(const std::string& argument, const char* program, const char* help) {
    if (argument == "--help" || argument == "-h") {
        std::cout << help << std::flush;
        return true;
    }
    if (argument == "--version") {
        std::cout << VersionLine(program) << std::flush;
        return true;
    }
    return false;
}

std::string VersionLine(const char* program) {
    const char* suite = "KESTRAN";
    // KESTRAN_VERSION is joined to the literal at compile time; the suite itself prints "KESTRAN
    // <version>" and any other program "<program> (KESTRAN) <version>".
    if (std::strcmp(program, suite) == 0) return std::string(suite) + " " KESTRAN_VERSION "\n";
    return std::string(program) + " (" + suite + ") " KESTRAN_VERSION "\n";
}
