#ifndef TOOLS_COMMANDLINE_H
#define TOOLS_COMMANDLINE_H

#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// What the companion programs share: their failure type, their command-line
// reading and the version they report. Their numbers are read with
// ScanToolInteger and ScanToolReal (KQmessage/NumberText.h).

// A reported failure: one line (no line end) for standard error, naming the
// file (and line) or the option concerned. The program ends with status 1.
class ToolError : public std::runtime_error {
public:
    explicit ToolError(const std::string& line) : std::runtime_error(line) {}
};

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
// "=" ("--seed 3", "--seed=3"); "--" ends the options. Throws ToolError for
// an unknown option, a missing value, a value given to a flag and an option
// given twice.
CommandLine ReadCommandLine(const ToolInfo& info, int argc, char** argv);

// The body of a program's main: answers --help and --version on standard
// output; otherwise reads the command line, runs body and returns its
// status. A ToolError (or a lack of memory) is written to standard error and
// gives status 1.
int RunTool(const ToolInfo& info, int argc, char** argv, int (*body)(const CommandLine&));

// The version all the programs report.
const char* KestranVersion();

// An option's value as ScanToolReal and ScanToolInteger read it; a bad value
// throws ToolError naming the option and what it accepts.
double RealOption(const ToolInfo& info, const std::string& option, const std::string& text);
long long IntegerOption(const ToolInfo& info, const std::string& option, const std::string& text,
                        long long min, long long max);

// Blanks and tabs removed at both ends.
std::string_view Trim(std::string_view text);

#endif
