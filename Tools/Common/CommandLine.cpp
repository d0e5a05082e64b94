/*
 * Reads and checks the command line of the companion programs and runs a program's body under one
 * error handler. RunTool first looks for the standard options, then passes the result of
 * ReadCommandLine to the body. Every refusal made here through Refuse is a ProgramError, and so is
 * every refusal from RealOption, IntegerOption and SeedOption. RunTool turns it into a message on
 * standard error and status 1.
 */
#include "Tools/Common/CommandLine.h"

#include <iostream>
#include <new>
#include <stdexcept>

#include "KQmessage/KeywordText.h"
#include "KQmessage/NumberText.h"
#include "KQmessage/TException.h"
#include "ProgramSupport/ProgramFiles.h"
#include "ProgramSupport/StandardOptions.h"

namespace {

// A linear search by exact name, dashes included. Null means the program does not accept the name,
// which ReadCommandLine turns into a refusal.
const OptionSpec* FindOption(const ToolInfo& info, const std::string& name) {
    for (const OptionSpec& option : info.options) {
        if (name == option.name) return &option;
    }
    return nullptr;
}

// Every refusal names the program and points at its help, e.g. "kestran-create: --skip takes no
// value (see kestran-create --help)".
[[noreturn]] void Refuse(const ToolInfo& info, const std::string& what) {
    throw ProgramError(std::string(info.name) + ": " + what + " (see " + info.name + " --help)");
}

}  // namespace

// A flag that was given has the value "", so Get returns "" rather than fallback for it; use Has
// to tell a given flag from an absent one.
std::string CommandLine::Get(const std::string& option, const std::string& fallback) const {
    auto found = values.find(option);
    return found == values.end() ? fallback : found->second;
}

CommandLine ReadCommandLine(const ToolInfo& info, int argc, char** argv) {
    CommandLine line;
    bool optionsEnded = false;
    // Starts at 1 because argv[0] is the program itself.
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        // A word that starts with one dash is a mistyped option far more
        // often than a file name (which "--" or "./" lets through).
        if (!optionsEnded && argument.size() >= 2 && argument[0] == '-' && argument[1] != '-') {
            Refuse(info, "unknown option " + argument);
        }
        // After "--", and for "-" alone or any word not starting with "--", the argument is
        // positional and keeps its place in order. This runs after the single-dash check, so "-x"
        // is positional only after "--".
        if (optionsEnded || argument.size() < 2 || argument.compare(0, 2, "--") != 0) {
            line.positionals.push_back(argument);
            continue;
        }
        // The first "--" is consumed and not kept; a later "--" is positional, because
        // optionsEnded is already set.
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        // The name is the part before "=", or the whole argument when there is none: "--seed=3"
        // gives "--seed" and "3", and "--seed=" gives an empty value.
        const size_t equals = argument.find('=');
        const std::string name = argument.substr(0, equals);
        const OptionSpec* option = FindOption(info, name);
        if (option == nullptr) Refuse(info, "unknown option " + name);
        // Checked before the value is read, so "--seed 1 --seed 2" is refused even though both
        // values are good.
        if (line.Has(name)) Refuse(info, name + " is given twice");
        std::string value;
        if (equals != std::string::npos) {
            if (!option->takesValue) Refuse(info, name + " takes no value");
            value = argument.substr(equals + 1);
        } else if (option->takesValue) {
            if (i + 1 >= argc) Refuse(info, name + " needs a value");
            value = argv[++i];
        }
        line.values[name] = value;
    }
    return line;
}

// The body is called only when no standard option was answered. Exceptions other than the four
// caught kinds pass out of RunTool.
int RunTool(const ToolInfo& info, int argc, char** argv, int (*body)(const CommandLine&)) {
    // Set before anything can be written, so that a write beyond the limit fails like any other
    // failed write.
    FailWritesBeyondTheFileSizeLimit();
    try {
        // This scan runs before the full parse, so --help is answered even when the rest of the
        // line would be refused. It stops at "--", so a file named "--help" after it is not taken
        // for the option.
        for (int i = 1; i < argc; ++i) {
            const std::string argument = argv[i];
            if (argument == "--") break;
            if (AnswerStandardOption(argument, info.name, info.help)) return 0;
        }
        return body(ReadCommandLine(info, argc, argv));
    } catch (const ProgramError& error) {
        std::cerr << error.what() << std::endl;
    } catch (const TException& exception) {
        // The library's own report of a failed operation.
        const char* message = exception.GetMessage();
        // GetMessage may give null, in which case "failed" is written.
        std::cerr << info.name << ": " << (message != nullptr ? message : "failed") << std::endl;
    } catch (const std::bad_alloc&) {
        std::cerr << info.name << ": not enough memory" << std::endl;
    } catch (const std::length_error&) {
        // A length_error from string or vector growth is reported as a lack of memory too.
        std::cerr << info.name << ": not enough memory" << std::endl;
    }
    return 1;
}

// Empty or all-blank text gives an empty view. The result points into the caller's characters, so
// it is valid only as long as they are: "  a b\t" gives "a b".
std::string_view Trim(std::string_view text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return std::string_view();
    const size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

double RealOption(const ToolInfo& info, const std::string& option, const std::string& text) {
    double value = 0.0;
    if (!ScanToolReal(text, &value))
        Refuse(info, option + " needs a number, not " + QuotedWord(text));
    return value;
}

// The message states the accepted range, e.g. "--seed needs a whole number from 0 to 4294967295,
// not ...".
long long IntegerOption(const ToolInfo& info, const std::string& option, const std::string& text,
                        long long min, long long max) {
    long long value = 0;
    if (!ScanToolInteger(text, min, max, &value)) {
        Refuse(info, option + " needs a whole number from " + std::to_string(min) + " to " +
                         std::to_string(max) + ", not " + QuotedWord(text));
    }
    return value;
}

uint32_t SeedOption(const ToolInfo& info, const CommandLine& line) {
    // The default "1" goes through the same scan as a given value; the range is exactly that of
    // uint32_t, so the cast keeps the value.
    return static_cast<uint32_t>(
        IntegerOption(info, "--seed", line.Get("--seed", "1"), 0, 4294967295LL));
}
