#ifndef MLP_PROGRESSFILE_H
#define MLP_PROGRESSFILE_H

#include <cstdio>
#include <memory>
#include <string>

// The progress of a run as a CSV file, for plotting: the header
// "iteration,error,validation_error,seconds", then one line per iteration
// with its number, the training error and the validation error as the run
// prints them (RoundTripText: every digit that tells the double; the
// validation cell empty without a validation set) and the seconds since
// training began. Each line is flushed as it is written, so that the file
// shows a run that is still going.
//
// The path is checked before training like every file the program writes
// (CheckProgramOutput) and opened only when training starts; it is written
// in place. A write error throws ProgramError "Progress file <path>:
// <cause>".
class TProgressFile {
public:
    // Creates or empties the file and writes the header.
    explicit TProgressFile(const std::string& path);
    ~TProgressFile();
    TProgressFile(const TProgressFile&) = delete;
    TProgressFile& operator=(const TProgressFile&) = delete;

    // One iteration's line; validationError null: no validation set.
    void Write(int iteration, double error, const double* validationError, double seconds);

private:
    void Put(const std::string& text);

    struct Closer {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };
    std::string path;
    std::unique_ptr<std::FILE, Closer> file;
};

#endif
