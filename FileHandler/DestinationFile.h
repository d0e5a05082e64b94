#ifndef FILEHANDLER_DESTINATIONFILE_H
#define FILEHANDLER_DESTINATIONFILE_H

#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

// A file the program writes whole (the trained network): checked before
// the work that produces it starts, then replaced in one step.
//
// The destination may be a symbolic link: the file it leads to is written
// (in its own directory) and the link stays a link. A destination that
// exists must be a regular file; it keeps its permissions (and, where the
// system allows, its owner). Other names of the same file (hard links) keep
// the former content: the file is replaced, not rewritten in place.

// A file the destination must not be (the training data, the parameters).
struct TProtectedFile {
    std::string role;  // "training file", "parameter file"
    std::string path;
};

// Why path cannot take the written file, or "" when it can. Checked: the
// path (after symbolic links) is not a directory, device, FIFO or socket,
// is none of the protected files (compared as files, so other spellings
// and hard links count), and its directory lets a file be created there;
// an existing destination must be writable. Nothing is left behind.
std::string CheckDestination(const std::string& path, const std::vector<TProtectedFile>& protect);

// The file a write to path replaces: path with its symbolic links followed
// as WriteFileSafely follows them (a link whose target does not exist yet
// leads to that target), or path itself when a link cannot be read.
std::string LinkTarget(const std::string& path);

// Writes path safely: write() fills a new temporary file with an
// unpredictable short name, created exclusively (no planted link is
// followed) beside the file that is replaced; the text is synced, the
// temporary renamed over the destination and the directory synced. The
// destination is either the old file or the whole new one, also when
// several processes write it at once. On any failure, and on SIGINT,
// SIGTERM, SIGHUP or SIGQUIT during the write (unless held, see
// THeldWriteSignal), the temporary file is removed and the destination left
// untouched. A write beyond the file-size
// limit fails ("File too large") instead of raising SIGXFSZ.
//
// Failures throw FileTools::Error naming path, without a stream: kOpen
// "Error on File Open" when the temporary file cannot be created, kWrite
// writeFailure (for instance "Cannot write network file") when writing,
// syncing or renaming fails, each with the system's cause ("No space left
// on device", "Permission denied", "Read-only file system"). An error that
// write() throws passes through the same way, its kind kept (with the
// cause, when a write failed).
void WriteFileSafely(const std::string& path, const char* writeFailure,
                     const std::function<void(std::ostream&)>& write);

// While an object of this class lives (one at a time), the first SIGINT,
// SIGTERM or SIGHUP that arrives during a WriteFileSafely does not end the
// write: the write goes on to its end (or its failure), and the signal is
// raised again once the temporary file is gone and the program's own
// handlers are back, which take it as if it had come just after the write.
// A second signal during the same write, and SIGQUIT, end it as without
// this object (the temporary file removed, the destination untouched).
class THeldWriteSignal {
public:
    THeldWriteSignal();
    ~THeldWriteSignal();
    THeldWriteSignal(const THeldWriteSignal&) = delete;
    THeldWriteSignal& operator=(const THeldWriteSignal&) = delete;
};

#endif
