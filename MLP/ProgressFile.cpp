/*
 * Writes the CSV progress log. The constructor opens the file with "w", which creates or empties
 * it, and writes the header. Write formats one iteration's row, and Put writes and flushes each
 * piece, turning any failure into a ProgramError that names the path. errno is cleared before each
 * C call, so the message quotes strerror only when that call set it.
 */
#include "MLP/ProgressFile.h"

#include <cerrno>
#include <cstring>

#include "ProgramSupport/ProgramError.h"
#include "ProgramSupport/RoundTripText.h"

namespace {

const char* const kHeader = "iteration,error,validation_error,seconds\n";

}  // namespace

TProgressFile::TProgressFile(const std::string& name) : path(name) {
    errno = 0;
    file.reset(std::fopen(path.c_str(), "w"));
    if (file == nullptr) {
        throw ProgramError("Progress file " + path + ": " +
                           (errno != 0 ? std::strerror(errno) : "cannot be opened"));
    }
    Put(kHeader);
}

TProgressFile::~TProgressFile() = default;

void TProgressFile::Write(int iteration, double error, const double* validationError,
                          double seconds) {
    char time[32];
    std::snprintf(time, sizeof time, "%.3f", seconds);
    // A null validationError still leaves its comma, so every row keeps the header's four cells.
    Put(std::to_string(iteration) + "," + RoundTripText(error) + "," +
        (validationError != nullptr ? RoundTripText(*validationError) : "") + "," + time + "\n");
}

void TProgressFile::Put(const std::string& text) {
    errno = 0;
    const bool written = std::fputs(text.c_str(), file.get()) >= 0;
    if (written && std::fflush(file.get()) == 0) return;
    throw ProgramError("Progress file " + path + ": " +
                       (errno != 0 ? std::strerror(errno) : "write error"));
}
