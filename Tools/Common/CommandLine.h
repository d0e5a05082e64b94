#ifndef TOOLS_COMMON_COMMANDLINE_H
#define TOOLS_COMMON_COMMANDLINE_H

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "ProgramSupport/ProgramError.h"

// The command line of the companion programs: OUT and IN files as
// positional arguments, options with two dashes. Every refusal is a
// ProgramError; numbers are read with ScanToolInteger and ScanToolReal
// (KQmessage/NumberText.h).

// One option a program accepts, written with its two dashes.
struct OptionSpec {
    const char* name;
    bool takesValue;
};

// A command line after reading: the arguments that are not options, in
// order, and the options given with their values ("" for a flag).
class CommandLine {
public:
    bool Has(const std::string& option) const { return values.count(option) != 0; }
    // The option's value, or fallback when the option was not given.
    std::string Get(const std::string& option, const std::string& fallback = "") const;

    std::vector<std::string> positionals;
    std::map<std::string, std::string> values;
};

// A program's identity and help text.
struct ToolInfo {
    const char* name;                 // the program's file name, used in messages
    const char* help;                 // the whole --help text
    std::vector<OptionSpec> options;  // besides --help and --version
};

// Reads argv. An option's value follows it as the next argument or after
// "=" ("--seed 3", "--seed=3"); "--" ends the options. Throws ProgramError
// for an unknown option (a word of two or more characters starting with
// "-" before "--"; "-" alone is a positional argument), a missing value, a
// value given to a flag and an option given twice.
CommandLine ReadCommandLine(const ToolInfo& info, int argc, char** argv);

// The body of a program's main: answers --help, -h and --version
// (anywhere before "--"; StandardOptions.h); otherwise reads the command line, runs
// body and returns its status. A ProgramError (or a lack of memory) is
// written to standard error and gives status 1. A write beyond the file-size
// limit fails as any failed write (FailWritesBeyondTheFileSizeLimit).
int RunTool(const ToolInfo& info, int argc, char** argv, int (*body)(const CommandLine&));

// An option's value as ScanToolReal and ScanToolInteger read it; a bad value
// throws ProgramError naming the option and what it accepts.
double RealOption(const ToolInfo& info, const std::string& option, const std::string& text);
long long IntegerOption(const ToolInfo& info, const std::string& option, const std::string& text,
                        long long min, long long max);

// --seed S: the state of the library's random generator (SetRandomState),
// 0 to 2^32 - 1, by default 1, so that a run can be repeated on any machine.
uint32_t SeedOption(const ToolInfo& info, const CommandLine& line);

// Blanks and tabs removed at both ends.
std::string_view Trim(std::string_view text);

#endif
