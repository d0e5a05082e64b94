#include "FileHandler/DestinationFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <ostream>
#include <streambuf>

#include "FileHandler/InputFile.h"
#include "FileHandler/ParseTools.h"

namespace {

std::string Cause(int error) { return std::strerror(error); }

std::string DirectoryOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Follows symbolic links from path to the name of the file they lead to,
// which need not exist yet. False with *error set when a link cannot be
// read or the chain is too long.
bool FollowLinks(const std::string& path, std::string* target, int* error) {
    const int maxLinks = 40;  // as the system's own path resolution
    std::string current = path;
    for (int hops = 0; hops <= maxLinks; ++hops) {
        struct stat info;
        if (::lstat(current.c_str(), &info) != 0) {
            if (errno != ENOENT) {
                *error = errno;
                return false;
            }
            *target = current;  // a new file
            return true;
        }
        if (!S_ISLNK(info.st_mode)) {
            *target = current;
            return true;
        }
        std::array<char, PATH_MAX + 1> link;
        ssize_t length = ::readlink(current.c_str(), link.data(), link.size());
        if (length < 0 || static_cast<size_t>(length) >= link.size()) {
            *error = length < 0 ? errno : ENAMETOOLONG;
            return false;
        }
        std::string next(link.data(), static_cast<size_t>(length));
        current = next[0] == '/' ? next : DirectoryOf(current) + "/" + next;
    }
    *error = ELOOP;
    return false;
}

// A temporary file with an unpredictable short name in a directory,
// created exclusively (mode 0600) so that nothing planted at that name is
// followed; removed again unless Keep() is called after it was renamed.
class TTemporaryFile {
public:
    TTemporaryFile() = default;
    TTemporaryFile(const TTemporaryFile&) = delete;
    TTemporaryFile& operator=(const TTemporaryFile&) = delete;
    ~TTemporaryFile() {
        if (descriptor >= 0) ::close(descriptor);
        if (!name.empty() && !kept) ::unlink(name.c_str());
    }

    bool Create(const std::string& directory, int* error) {
        std::string pattern = directory + "/.kestran-XXXXXX";
        descriptor = ::mkstemp(pattern.data());
        if (descriptor < 0) {
            *error = errno;
            return false;
        }
        name = pattern;
        return true;
    }
    bool Close(int* error) {
        int result = ::close(descriptor);
        descriptor = -1;
        if (result != 0) *error = errno;
        return result == 0;
    }
    int Descriptor() const { return descriptor; }
    const std::string& Name() const { return name; }
    void Keep() { kept = true; }

private:
    int descriptor = -1;
    std::string name;
    bool kept = false;
};

// The temporary file being written, for the signal handler, which removes
// it and lets the signal take its course. Process-wide by nature: a signal
// handler can reach nothing else.
std::array<char, PATH_MAX + 32> signalTemporary;
volatile sig_atomic_t haveSignalTemporary = 0;
// While a THeldWriteSignal lives: hold the first signal (its number) until
// the write is done.
volatile sig_atomic_t holdFirstSignal = 0;
volatile sig_atomic_t heldSignal = 0;

extern "C" void RemoveTemporaryAndStop(int number) {
    if (holdFirstSignal && heldSignal == 0 && number != SIGQUIT) {
        heldSignal = number;
        return;
    }
    if (haveSignalTemporary) ::unlink(signalTemporary.data());
    // The default action follows.
    ::signal(number, SIG_DFL);
    ::raise(number);
}

// Raises a held signal when the write is over, its temporary file gone and
// the program's own handlers back.
class TRaiseHeldSignal {
public:
    TRaiseHeldSignal() = default;
    TRaiseHeldSignal(const TRaiseHeldSignal&) = delete;
    TRaiseHeldSignal& operator=(const TRaiseHeldSignal&) = delete;
    ~TRaiseHeldSignal() {
        const int held = heldSignal;
        heldSignal = 0;
        if (held != 0) ::raise(held);
    }
};

// Installs the handler for the signals that end a program from outside
// while the temporary file exists, and ignores SIGXFSZ so that a write
// beyond the file-size limit fails with "File too large" like any failed
// write; the former actions come back after.
class TSignalCleanup {
public:
    explicit TSignalCleanup(const std::string& temporary) {
        struct sigaction ignore;
        std::memset(&ignore, 0, sizeof ignore);
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        ignoringFileSize = ::sigaction(SIGXFSZ, &ignore, &formerFileSize) == 0;
        if (temporary.size() >= signalTemporary.size()) return;
        std::memcpy(signalTemporary.data(), temporary.c_str(), temporary.size() + 1);
        haveSignalTemporary = 1;
        struct sigaction action;
        std::memset(&action, 0, sizeof action);
        action.sa_handler = RemoveTemporaryAndStop;
        action.sa_flags = SA_NODEFER;  // the signal raised again in the handler ends the program
        sigemptyset(&action.sa_mask);
        for (size_t i = 0; i < kSignals.size(); ++i) {
            installed[i] = ::sigaction(kSignals[i], &action, &former[i]) == 0;
        }
    }
    ~TSignalCleanup() {
        for (size_t i = 0; i < kSignals.size(); ++i) {
            if (installed[i]) ::sigaction(kSignals[i], &former[i], nullptr);
        }
        haveSignalTemporary = 0;
        if (ignoringFileSize) ::sigaction(SIGXFSZ, &formerFileSize, nullptr);
    }
    TSignalCleanup(const TSignalCleanup&) = delete;
    TSignalCleanup& operator=(const TSignalCleanup&) = delete;

private:
    static constexpr std::array<int, 4> kSignals = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
    std::array<struct sigaction, 4> former{};
    std::array<bool, 4> installed{};
    struct sigaction formerFileSize {};
    bool ignoringFileSize = false;
};

// An output buffer on a file descriptor that keeps the system's error
// number of the first failed write.
class TDescriptorBuffer : public std::streambuf {
public:
    explicit TDescriptorBuffer(int fd) : descriptor(fd) {
        setp(space.data(), space.data() + space.size());
    }
    int Error() const { return error; }

protected:
    int_type overflow(int_type c) override {
        if (!Flush()) return traits_type::eof();
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }
    int sync() override { return Flush() ? 0 : -1; }

private:
    bool Flush() {
        if (error != 0) return false;
        const char* next = pbase();
        while (next < pptr()) {
            ssize_t written = ::write(descriptor, next, static_cast<size_t>(pptr() - next));
            if (written < 0) {
                if (errno == EINTR) continue;
                error = errno;
                return false;
            }
            next += written;
        }
        setp(space.data(), space.data() + space.size());
        return true;
    }

    int descriptor;
    int error = 0;
    std::array<char, 1 << 16> space;
};

// Makes the rename itself durable; a file system that cannot sync a
// directory has nothing more to offer, so its refusal is not an error.
void SyncDirectory(const std::string& directory) {
    int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// The file to write cannot be created.
[[noreturn]] void FailOpen(const std::string& path, const std::string& cause) {
    throw FileTools::Error(FileTools::Error::Kind::kOpen, "Error on File Open", nullptr, nullptr, 0,
                           cause, path);
}

// Writing, syncing or renaming failed.
[[noreturn]] void FailWrite(const std::string& path, const char* message,
                            const std::string& cause) {
    throw FileTools::Error(FileTools::Error::Kind::kWrite, message, nullptr, nullptr, 0, cause,
                           path);
}

}  // namespace

std::string CheckDestination(const std::string& path, const std::vector<TProtectedFile>& protect) {
    if (path.empty()) return Cause(ENOENT);
    std::string target;
    int error = 0;
    if (!FollowLinks(path, &target, &error)) return Cause(error);
    struct stat info;
    if (::stat(target.c_str(), &info) == 0) {
        if (const char* kind = NonRegularCause(info.st_mode)) return kind;
        for (const TProtectedFile& file : protect) {
            struct stat other;
            if (::stat(file.path.c_str(), &other) == 0 && other.st_dev == info.st_dev &&
                other.st_ino == info.st_ino) {
                return "Is the " + file.role + " " + file.path;
            }
        }
        if (::access(target.c_str(), W_OK) != 0) return Cause(errno);
    } else if (errno != ENOENT) {
        return Cause(errno);
    }
    // The directory must take a new file: make one and remove it again.
    TTemporaryFile probe;
    if (!probe.Create(DirectoryOf(target), &error)) return Cause(error);
    return std::string();
}

void WriteFileSafely(const std::string& path, const char* writeFailure,
                     const std::function<void(std::ostream&)>& write) {
    if (path.empty()) FailOpen(path, Cause(ENOENT));
    std::string target;
    int error = 0;
    if (!FollowLinks(path, &target, &error)) FailOpen(path, Cause(error));
    struct stat old;
    const bool replacing = ::stat(target.c_str(), &old) == 0;
    if (replacing) {
        const char* kind = NonRegularCause(old.st_mode);
        if (kind != nullptr) FailOpen(path, kind);
    }

    const std::string directory = DirectoryOf(target);
    TRaiseHeldSignal raiseHeld;  // last: after the temporary file is gone
    TTemporaryFile temporary;
    if (!temporary.Create(directory, &error)) FailOpen(path, Cause(error));
    TSignalCleanup cleanup(temporary.Name());

    // The new file takes the old one's owner (where allowed) and mode, or
    // the mode a newly created file would have.
    const int fd = temporary.Descriptor();
    mode_t mode = 0;
    if (replacing) {
        if (::fchown(fd, old.st_uid, old.st_gid) != 0) {
            // Only the superuser may give a file away: the writer owns it.
        }
        mode = old.st_mode & 07777;
    } else {
        mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    if (::fchmod(fd, mode) != 0) FailWrite(path, writeFailure, Cause(errno));

    {
        TDescriptorBuffer buffer(fd);
        std::ostream out(&buffer);
        try {
            write(out);
            out.flush();
        } catch (const FileTools::Error& failure) {
            // The stream dies here; a failed write explains the error.
            throw failure.Closed(path, buffer.Error() != 0 ? Cause(buffer.Error()) : "");
        }
        if (!out) FailWrite(path, writeFailure, Cause(buffer.Error() != 0 ? buffer.Error() : EIO));
    }
    if (::fsync(fd) != 0) FailWrite(path, writeFailure, Cause(errno));
    if (!temporary.Close(&error)) FailWrite(path, writeFailure, Cause(error));
    if (::rename(temporary.Name().c_str(), target.c_str()) != 0) {
        FailWrite(path, writeFailure, Cause(errno));
    }
    temporary.Keep();
    SyncDirectory(directory);
}

std::string LinkTarget(const std::string& path) {
    std::string target;
    int error = 0;
    return FollowLinks(path, &target, &error) ? target : path;
}

THeldWriteSignal::THeldWriteSignal() {
    heldSignal = 0;
    holdFirstSignal = 1;
}

THeldWriteSignal::~THeldWriteSignal() { holdFirstSignal = 0; }
