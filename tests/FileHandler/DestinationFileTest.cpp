#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "FileHandler/DestinationFile.h"
#include "FileHandler/ParseTools.h"

namespace fs = std::filesystem;

namespace {

class DestinationFile : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "kestran-dest-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern + "/";
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string Path(const std::string& name) const { return dir + name; }
    void Put(const std::string& name, const std::string& text) const {
        std::ofstream(Path(name), std::ios::binary) << text;
    }
    std::string Get(const std::string& name) const {
        std::ifstream in(Path(name), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // The names in the directory, sorted: temporary files show up here.
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    static void Write(const std::string& path, const std::string& text) {
        WriteFileSafely(path, "Cannot write network file", [&](std::ostream& out) { out << text; });
    }
    // The kind ("open: ", "write: "), message and cause of the error that
    // writing text to path throws.
    static std::string Failure(const std::string& path, const std::string& text) {
        try {
            Write(path, text);
        } catch (const FileTools::Error& error) {
            const char* kind = error.GetKind() == FileTools::Error::Kind::kOpen    ? "open: "
                               : error.GetKind() == FileTools::Error::Kind::kWrite ? "write: "
                                                                                   : "other: ";
            return kind + std::string(error.GetMessage()) + ": " + error.GetCause();
        }
        return "no error";
    }

    std::string dir;
};

// Runs body in a child process; returns its wait status.
template <class Body>
int InChild(Body body) {
    pid_t pid = fork();
    if (pid == 0) {
        body();
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

// What body returns, computed as an ordinary user: permissions do not bind
// the superuser, so a superuser runs it in a child that gives up its rights.
template <class Body>
std::string AsOrdinaryUser(Body body) {
    if (geteuid() != 0) return body();
    int channel[2];
    if (pipe(channel) != 0) return "no pipe";
    pid_t pid = fork();
    if (pid == 0) {
        close(channel[0]);
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(126);
        const std::string text = body();
        const ssize_t written = write(channel[1], text.data(), text.size());
        _exit(written == static_cast<ssize_t>(text.size()) ? 0 : 1);
    }
    close(channel[1]);
    std::string text;
    char buffer[256];
    for (ssize_t got; (got = read(channel[0], buffer, sizeof buffer)) > 0;) {
        text.append(buffer, static_cast<size_t>(got));
    }
    close(channel[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? text : "child failed";
}

}  // namespace

TEST_F(DestinationFile, ReplacesTheFileWholeAndKeepsItsMode) {
    Put("net.wgt", "old");
    chmod(Path("net.wgt").c_str(), 0640);
    Write(Path("net.wgt"), "new text");
    EXPECT_EQ(Get("net.wgt"), "new text");
    struct stat info;
    ASSERT_EQ(stat(Path("net.wgt").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(Names(), std::vector<std::string>{"net.wgt"});

    // A new file gets the mode the umask allows.
    mode_t mask = umask(022);
    Write(Path("fresh.wgt"), "x");
    umask(mask);
    ASSERT_EQ(stat(Path("fresh.wgt").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0644u);
}

TEST_F(DestinationFile, SymbolicLinksAreWrittenThroughAndStayLinks) {
    fs::create_directory(Path("elsewhere"));
    Put("elsewhere/target.wgt", "old");
    fs::create_symlink("elsewhere/target.wgt", Path("link.wgt"));
    fs::create_symlink("link.wgt", Path("link2.wgt"));
    Write(Path("link2.wgt"), "through two links");
    EXPECT_TRUE(fs::is_symlink(Path("link.wgt")));
    EXPECT_TRUE(fs::is_symlink(Path("link2.wgt")));
    EXPECT_EQ(Get("elsewhere/target.wgt"), "through two links");
    // A dangling link creates its target.
    fs::create_symlink(Path("elsewhere/new.wgt"), Path("dangling.wgt"));
    Write(Path("dangling.wgt"), "created");
    EXPECT_TRUE(fs::is_symlink(Path("dangling.wgt")));
    EXPECT_EQ(Get("elsewhere/new.wgt"), "created");
    EXPECT_EQ(Names(),
              (std::vector<std::string>{"dangling.wgt", "elsewhere", "link.wgt", "link2.wgt"}));
}

TEST_F(DestinationFile, LongestLegalNameWorks) {
    const std::string name(255, 'n');
    Write(Path(name), "long");
    EXPECT_EQ(Get(name), "long");
    EXPECT_EQ(CheckDestination(Path(name), {}), "");
}

TEST_F(DestinationFile, RefusesWhatIsNoRegularFileAndLeavesNothingBehind) {
    fs::create_directory(Path("folder"));
    ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
    fs::create_symlink("folder", Path("to-folder"));
    fs::create_symlink("loop", Path("loop"));
    Put("data.dat", "rows");
    fs::create_hard_link(Path("data.dat"), Path("alias.dat"));
    struct Case {
        std::string path;
        std::string check;  // CheckDestination
        std::string write;  // WriteFileSafely
    } cases[] = {
        {Path("folder"), "Is a directory", "open: Error on File Open: Is a directory"},
        {Path("to-folder"), "Is a directory", "open: Error on File Open: Is a directory"},
        {Path("fifo"), "Is a FIFO, not a regular file",
         "open: Error on File Open: Is a FIFO, not a regular file"},
        {"/dev/null", "Is a device, not a regular file",
         "open: Error on File Open: Is a device, not a regular file"},
        {Path("loop"), "Too many levels of symbolic links",
         "open: Error on File Open: Too many levels of symbolic links"},
        {Path("missing/net.wgt"), "No such file or directory",
         "open: Error on File Open: No such file or directory"},
        {Path("data.dat/net.wgt"), "Not a directory", "open: Error on File Open: Not a directory"},
        {"", "No such file or directory", "open: Error on File Open: No such file or directory"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CheckDestination(c.path, {}), c.check) << c.path;
        EXPECT_EQ(Failure(c.path, "text"), c.write) << c.path;
    }
    // The protected files, by any name.
    const std::vector<TProtectedFile> protect = {{"training file", Path("data.dat")},
                                                 {"parameter file", Path("run.par")}};
    EXPECT_EQ(CheckDestination(Path("alias.dat"), protect),
              "Is the training file " + Path("data.dat"));
    EXPECT_EQ(CheckDestination(dir + "./data.dat", protect),
              "Is the training file " + Path("data.dat"));
    EXPECT_EQ(CheckDestination(Path("net.wgt"), protect), "");
    EXPECT_EQ(Get("data.dat"), "rows");
    EXPECT_EQ(Names(), (std::vector<std::string>{"alias.dat", "data.dat", "fifo", "folder", "loop",
                                                 "to-folder"}));
}

TEST_F(DestinationFile, UnwritablePlacesAreRefusedBeforehand) {
    chmod(dir.c_str(), 0755);  // open to the ordinary user, who must meet the modes below
    fs::create_directory(Path("locked"));
    Put("readonly.wgt", "keep");
    chmod(Path("readonly.wgt").c_str(), 0444);
    chmod(Path("locked").c_str(), 0555);
    const std::string found = AsOrdinaryUser([&] {
        return CheckDestination(Path("locked/net.wgt"), {}) + "|" +
               CheckDestination(Path("readonly.wgt"), {}) + "|" +
               Failure(Path("locked/net.wgt"), "x");
    });
    EXPECT_EQ(found,
              "Permission denied|Permission denied|open: Error on File Open: Permission denied");
    EXPECT_EQ(Get("readonly.wgt"), "keep");
    chmod(Path("locked").c_str(), 0755);
    EXPECT_TRUE(fs::is_empty(Path("locked")));
}

TEST_F(DestinationFile, WriteFailuresNameTheirCause) {
    Put("net.wgt", "old");
    // A file size limit makes the write fail as a full disk would, whether
    // the program ignores SIGXFSZ or not.
    for (auto action : {SIG_IGN, SIG_DFL}) {
        int status = InChild([&] {
            signal(SIGXFSZ, action);
            struct rlimit limit = {1000, 1000};
            setrlimit(RLIMIT_FSIZE, &limit);
            _exit(Failure(Path("net.wgt"), std::string(200000, 'w')) ==
                          "write: Cannot write network file: File too large"
                      ? 0
                      : 1);
        });
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_EQ(Get("net.wgt"), "old");
        EXPECT_EQ(Names(), std::vector<std::string>{"net.wgt"});
    }

    // An error of the writer itself passes through, and nothing is left.
    try {
        WriteFileSafely(Path("net.wgt"), "Cannot write network file", [](std::ostream& out) {
            out << "half";
            throw FileTools::Error(FileTools::Error::Kind::kFormat, "Illegal number of bias nodes",
                                   nullptr, &out, 0);
        });
        ADD_FAILURE() << "no error";
    } catch (const FileTools::Error& error) {
        EXPECT_EQ(error.GetKind(), FileTools::Error::Kind::kFormat);
        EXPECT_STREQ(error.GetMessage(), "Illegal number of bias nodes");
        EXPECT_EQ(error.GetOutputStream(), nullptr);
    }
    EXPECT_EQ(Get("net.wgt"), "old");
    EXPECT_EQ(Names(), std::vector<std::string>{"net.wgt"});
}

TEST_F(DestinationFile, SignalDuringTheWriteRemovesTheTemporaryFile) {
    Put("net.wgt", "old");
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        int status = InChild([&] {
            Write(Path("net.wgt"), "");  // the handlers are gone after a write
            WriteFileSafely(Path("net.wgt"), "Cannot write network file", [&](std::ostream& out) {
                out << std::string(100000, 'x');
                out.flush();
                raise(signal);
            });
        });
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << signal;
        EXPECT_EQ(Get("net.wgt"), "");
        EXPECT_EQ(Names(), std::vector<std::string>{"net.wgt"});
    }
}

// Under a hold the first signal waits for the end of the write and then
// reaches the program's own handler; a second one ends the write at once.
namespace {
volatile sig_atomic_t caught = 0;
extern "C" void Record(int number) { caught = number; }
}  // namespace

TEST_F(DestinationFile, AHeldSignalWaitsForTheEndOfTheWrite) {
    for (int signals : {1, 2}) {
        Put("net.wgt", "old");
        int status = InChild([&] {
            signal(SIGINT, Record);
            THeldWriteSignal hold;
            WriteFileSafely(Path("net.wgt"), "Cannot write network file", [&](std::ostream& out) {
                out << std::string(100000, 'x');
                out.flush();
                for (int k = 0; k < signals; ++k) raise(SIGINT);
                if (caught != 0) _exit(3);  // not before the write is done
                out << "end";
            });
            _exit(caught == SIGINT ? 0 : 4);
        });
        if (signals == 1) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
            EXPECT_EQ(Get("net.wgt"), std::string(100000, 'x') + "end");
        } else {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
            EXPECT_EQ(Get("net.wgt"), "old");
        }
        EXPECT_EQ(Names(), std::vector<std::string>{"net.wgt"});
    }
}

TEST_F(DestinationFile, ConcurrentWritersNeverLeaveATornFile) {
    const std::string a(300000, 'a');
    const std::string b(200000, 'b');
    Write(Path("net.wgt"), a);
    std::vector<pid_t> writers;
    for (const std::string* text : {&a, &b}) {
        pid_t pid = fork();
        if (pid == 0) {
            for (int i = 0; i < 50; ++i) Write(Path("net.wgt"), *text);
            _exit(0);
        }
        writers.push_back(pid);
    }
    // Whatever a reader sees meanwhile is one whole text.
    int torn = 0;
    for (int i = 0; i < 200; ++i) {
        std::string seen = Get("net.wgt");
        if (seen != a && seen != b) ++torn;
    }
    for (pid_t pid : writers) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_EQ(torn, 0);
    std::string last = Get("net.wgt");
    EXPECT_TRUE(last == a || last == b);
    EXPECT_EQ(Names(), std::vector<std::string>{"net.wgt"});
}
