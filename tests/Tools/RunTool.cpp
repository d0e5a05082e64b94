/*
 * Runs a program in a forked child, with the given directory as its working directory and its
 * stdout and stderr sent to two hidden files there. It waits for the child, then reads both files
 * into a ToolRun and deletes them. ScratchDirectory makes a fresh temporary directory and removes
 * it, with its contents, on destruction.
 */
#include "RunTool.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// A file that cannot be opened gives an empty string.
std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

ToolRun RunTool(const std::string& executable, const std::vector<std::string>& arguments,
                const std::string& directory, const std::function<void()>& inChild) {
    const std::string outPath = directory + "/.tool-stdout";
    const std::string errPath = directory + "/.tool-stderr";
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(executable.c_str()));
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    // execv needs the argument array to end with a null pointer.
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        // A failed chdir or redirect exits with 127, the same status as a failed execv.
        if (chdir(directory.c_str()) != 0 || !freopen(outPath.c_str(), "w", stdout) ||
            !freopen(errPath.c_str(), "w", stderr)) {
            _exit(127);
        }
        if (inChild) inChild();
        execv(executable.c_str(), argv.data());
        _exit(127);
    }
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    ToolRun run;
    // A child killed by a signal reports 128 plus the signal number, so SIGKILL (9) gives 137.
    run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    run.out = Slurp(outPath);
    run.err = Slurp(errPath);
    std::filesystem::remove(outPath);
    std::filesystem::remove(errPath);
    return run;
}

ScratchDirectory::ScratchDirectory() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "kestran-tools-XXXXXX").string();
    // mkdtemp fills in the XXXXXX in place; if it fails, path stays empty and the destructor
    // removes nothing.
    if (mkdtemp(pattern.data()) != nullptr) path = pattern;
}

ScratchDirectory::~ScratchDirectory() {
    std::error_code ignored;
    // The error_code overload keeps the destructor from throwing.
    if (!path.empty()) std::filesystem::remove_all(path, ignored);
}

void ScratchDirectory::Write(const std::string& name, const std::string& text) const {
    std::ofstream out(*this / name, std::ios::binary);
    out << text;
}

std::string ScratchDirectory::Read(const std::string& name) const { return Slurp(*this / name); }

bool ScratchDirectory::Exists(const std::string& name) const {
    return std::filesystem::exists(*this / name);
}
