/*
 * Runs the program under test as a forked child inside a given directory and collects its exit
 * status, peak resident memory and everything it wrote to standard output and standard error. The
 * child's two streams are redirected to hidden files in that directory, and FinishProgram rebuilds
 * the same paths from the directory it is given. A StartProgram call must therefore be finished
 * with the same directory, and two runs at once need separate directories. RunProgram just chains
 * the two steps; the other helpers handle temporary directories, whole-file reads and writes, and
 * splitting a network text or a standard error text.
 */
#include "RunProgram.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

pid_t StartProgram(const std::vector<std::string>& arguments, const std::string& directory,
                   const std::function<void()>& inChild) {
    std::string outPath = directory + "/.stdout";
    std::string errPath = directory + "/.stderr";
    pid_t pid = fork();
    if (pid == 0) {
        // Every setup failure in the child exits with 127, the same status used when execv fails,
        // so the parent sees one kind of failed start.
        if (chdir(directory.c_str()) != 0) _exit(127);
        if (!freopen(outPath.c_str(), "w", stdout) || !freopen(errPath.c_str(), "w", stderr)) {
            _exit(127);
        }
        // inChild runs after the chdir and the redirection, so a resource limit it sets is
        // inherited by the executed program and anything it prints lands in the captured files.
        if (inChild) inChild();
        std::vector<char*> argv;
        // argv[0] is the executable path and the list ends with a null pointer; the const_casts
        // only satisfy execv's char* signature.
        argv.push_back(const_cast<char*>(KESTRAN_EXE));
        for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(KESTRAN_EXE, argv.data());
        // execv returns only on failure.
        _exit(127);
    }
    return pid;
}

ProgramRun FinishProgram(pid_t pid, const std::string& directory) {
    std::string outPath = directory + "/.stdout";
    std::string errPath = directory + "/.stderr";
    int wstatus = 0;
    struct rusage usage = {};
    wait4(pid, &wstatus, 0, &usage);
    ProgramRun run;
    // A child killed by a signal is reported as 128 plus the signal number, as a shell reports it:
    // SIGKILL (9) gives 137.
    run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    run.peakKilobytes = usage.ru_maxrss;
    run.out = ReadTextFile(outPath);
    run.err = ReadTextFile(errPath);
    // The capture files are deleted once read, so the directory keeps only what the program itself
    // wrote.
    std::filesystem::remove(outPath);
    std::filesystem::remove(errPath);
    return run;
}

ProgramRun RunProgram(const std::vector<std::string>& arguments, const std::string& directory,
                      const std::function<void()>& inChild) {
    return FinishProgram(StartProgram(arguments, directory, inChild), directory);
}

std::string MakeTempDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kestran-test-XXXXXX").string();
    // mkdtemp replaces the trailing XXXXXX in the pattern's own buffer; on failure the result is
    // an empty string.
    char* made = mkdtemp(pattern.data());
    return made ? std::string(made) : std::string();
}

void WriteTextFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

std::string ReadTextFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool FileExists(const std::string& path) { return std::filesystem::exists(path); }

std::string WithoutRemark(const std::string& text) {
    // rfind from position 0 is a prefix test.
    if (text.rfind("/* KESTRAN ", 0) != 0) return text;
    const size_t end = text.find(" */\n");
    return end == std::string::npos ? text : text.substr(end + 4);
}

StopReport SplitStopLine(const std::string& err) {
    // The stop line must start the text or follow a newline, give the seconds with exactly two
    // decimals and end with a newline.
    static const std::regex kLine("(^|\n)Stopped: ([^\n]+) after [0-9]+\\.[0-9][0-9] s\n");
    std::smatch match;
    if (!std::regex_search(err, match, kLine)) return {err, "", ""};
    // The start skips the newline captured by group 1, so "3 0.5\nStopped: x after 1.25 s\nrest"
    // gives before "3 0.5\n", reason "x" and after "rest".
    const size_t start = static_cast<size_t>(match.position(0)) + match.length(1);
    return {err.substr(0, start), match.str(2),
            err.substr(static_cast<size_t>(match.position(0) + match.length(0)))};
}
