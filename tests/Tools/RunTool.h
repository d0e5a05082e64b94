#ifndef TESTS_TOOLS_RUNTOOL_H
#define TESTS_TOOLS_RUNTOOL_H

#include <functional>
#include <string>
#include <vector>

// Runs one of the built programs in a directory, as a user would, and keeps
// what it printed on each stream and its exit status.
struct ToolRun {
    int status = -1;
    std::string out;
    std::string err;
};

// inChild, when given, runs in the child just before the program starts
// (to set a resource limit, say).
ToolRun RunTool(const std::string& executable, const std::vector<std::string>& arguments,
                const std::string& directory, const std::function<void()>& inChild = nullptr);

// A scratch directory for one test, removed with the object.
class ScratchDirectory {
public:
    ScratchDirectory();
    ~ScratchDirectory();
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;

    const std::string& Path() const { return path; }
    std::string operator/(const std::string& name) const { return path + "/" + name; }
    void Write(const std::string& name, const std::string& text) const;
    std::string Read(const std::string& name) const;
    bool Exists(const std::string& name) const;

private:
    std::string path;
};

#endif
