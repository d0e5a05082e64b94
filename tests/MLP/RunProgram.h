#ifndef TESTS_MLP_RUNPROGRAM_H
#define TESTS_MLP_RUNPROGRAM_H

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

// Runs the real KESTRAN executable in a directory and captures what it
// printed on each stream and its exit status.
struct ProgramRun {
    int status;
    std::string out;
    std::string err;
    long peakKilobytes;  // the most memory the program held (resident set)
};

// inChild, when given, runs in the child process just before the program
// starts (to set a resource limit, say).
ProgramRun RunProgram(const std::vector<std::string>& arguments, const std::string& directory,
                      const std::function<void()>& inChild = nullptr);

// The same in two steps, so that several programs can run at once (each in
// a directory of its own: the captured streams are kept there).
pid_t StartProgram(const std::vector<std::string>& arguments, const std::string& directory,
                   const std::function<void()>& inChild = nullptr);
ProgramRun FinishProgram(pid_t pid, const std::string& directory);

// Standard error of a run that trained, taken apart: the line
// "Stopped: <reason> after <seconds> s" that follows the result, the text
// before it and the text after it. reason is "" when there is no such line.
struct StopReport {
    std::string before;
    std::string reason;
    std::string after;
};
StopReport SplitStopLine(const std::string& err);

// A fresh empty directory for one test.
std::string MakeTempDirectory();
void WriteTextFile(const std::string& path, const std::string& text);
std::string ReadTextFile(const std::string& path);
bool FileExists(const std::string& path);

// A network file's text without the remark a checkpoint or a kept network
// carries on its first line ("/* KESTRAN ... */"); text as it is without one.
std::string WithoutRemark(const std::string& text);

#endif
