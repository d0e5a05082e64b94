#ifndef TESTS_TOOLS_TOOLERROROF_H
#define TESTS_TOOLS_TOOLERROROF_H

#include <string>

#include "Tools/CommandLine.h"

// The line of the ToolError that fn throws, or "" when it throws none.
template <class F>
std::string ToolErrorOf(F fn) {
    try {
        fn();
    } catch (const ToolError& error) {
        return error.what();
    }
    return "";
}

#endif
