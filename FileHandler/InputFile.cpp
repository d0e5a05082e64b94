/*
 * Opens input files only after stat shows a regular file, turning each failure into a short cause;
 * InputFileProblem reuses the opener and drops the stream, and ReadFailureCause turns a stream
 * exception's error code into a message.
 */
#include "FileHandler/InputFile.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <system_error>

const char* NonRegularCause(unsigned long mode) {
    if (S_ISREG(mode)) return nullptr;
    if (S_ISDIR(mode)) return std::strerror(EISDIR);
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "Is a device, not a regular file";
    if (S_ISFIFO(mode)) return "Is a FIFO, not a regular file";
    if (S_ISSOCK(mode)) return "Is a socket, not a regular file";
    return "Is not a regular file";
}

bool OpenInputFile(const char* path, std::ifstream& in, std::string* cause) {
    // stat follows symbolic links and runs before the open, so a FIFO is refused before an open
    // could block on it.
    struct stat info;
    if (::stat(path, &info) != 0) {
        *cause = std::strerror(errno);
        return false;
    }
    if (const char* kind = NonRegularCause(info.st_mode)) {
        *cause = kind;
        return false;
    }
    // Cleared so that an open that sets no error number reports "Cannot be opened" rather than an
    // earlier call's cause.
    errno = 0;
    in.open(path, std::ios::in | std::ios::binary);
    if (!in.is_open()) {
        *cause = errno != 0 ? std::strerror(errno) : "Cannot be opened";
        return false;
    }
    return true;
}

std::string InputFileProblem(const char* path) {
    std::ifstream in;
    std::string cause;
    // The stream, if opened, closes when it leaves scope here.
    return OpenInputFile(path, in, &cause) ? std::string() : cause;
}

std::string ReadFailureCause(const std::ios_base::failure& failure) {
    // The library carries the system's error number (in the generic or the
    // system category); the stream category only says that the stream failed.
    const std::error_code& code = failure.code();
    if (code.value() != 0 &&
        (code.category() == std::generic_category() || code.category() == std::system_category())) {
        return code.message();
    }
    return "Read error";
}
