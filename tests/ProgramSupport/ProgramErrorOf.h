#ifndef TESTS_PROGRAMSUPPORT_PROGRAMERROROF_H
#define TESTS_PROGRAMSUPPORT_PROGRAMERROROF_H

#include <string>

#include "ProgramSupport/ProgramError.h"

// The line of the ProgramError that fn throws, or "" when it throws none.
template <class F>
std::string ProgramErrorOf(F fn) {
    try {
        fn();
    } catch (const ProgramError& error) {
        return error.what();
    }
    return "";
}

#endif
