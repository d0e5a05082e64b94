#ifndef PROGRAMSUPPORT_PROGRAMFILES_H
#define PROGRAMSUPPORT_PROGRAMFILES_H

#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "FileHandler/DestinationFile.h"

class Data;
class TBasicNetwork;
struct TRowSelection;

// The files the programs read and write, through the library's readers and
// writers and with the same checks in every program: only regular files are
// read, and a written file is checked before the work that produces it and
// then replaced whole. Every failure is a ProgramError (ProgramError.h)
// whose line names the file and the cause; one fault has one wording in
// every program.

// Opens a file the program reads as text of its own (parameters, CSV,
// progress lines). A missing, unreadable or non-regular file throws "Cannot
// open <kind> file <path>: <cause>".
void OpenProgramInput(const std::string& path, const char* kind, std::ifstream& in);

// The network of a network file; never null. The file's errors are thrown
// as the file layer found them ("path:line: message: cause"); a file that
// yields no network throws "Network file <path> holds no network".
std::unique_ptr<TBasicNetwork> ReadNetworkFile(const std::string& path);

// The data set of a data set file of the kind KESTRAN trains on: inputs
// and expected outputs only; never null. Throws "Unable to open data file
// <path>: <cause>" for a file that cannot be opened or that declares
// generated outputs or errors, "Data file <path> declares no input or output
// columns", and the errors of the file's text as the file layer found them.
std::unique_ptr<Data> ReadDataSetFile(const std::string& path);

// The same for a process that keeps only a share of the rows
// (ReadDataSetShare): every row is read and checked, the selected ones are
// kept. Never null (a share of no rows is an empty table).
std::unique_ptr<Data> ReadDataSetShareFile(const std::string& path, const TRowSelection& selection);

// The words that name a file the companion programs write in a refusal:
// "Cannot write <kind> file".
std::string CannotWrite(const char* kind);

// Throws "<naming> <path>: <problem>" when path cannot take the file to be
// written: a directory, device or FIFO, one of the protected files, or a
// place where no file can be made (CheckDestination). naming is KESTRAN's
// "Destination file" or a companion program's CannotWrite(kind).
void CheckProgramOutput(const std::string& path, const std::string& naming,
                        const std::vector<TProtectedFile>& protect);

// Writes path whole (WriteFileSafely) and leaves it as it was on failure:
// the file cannot be made or written (FileTools::Error of kind kOpen or
// kWrite) throws "<naming> <path>: <cause>"; what the writer cannot write
// throws "<path>: <message>".
void WriteProgramOutput(const std::string& path, const std::string& naming,
                        const std::function<void(std::ostream&)>& write);

// Makes a write beyond the file-size limit (ulimit -f) fail with the
// system's "File too large" like any other failed write, instead of ending
// the program with SIGXFSZ and nothing said. Every program calls it first.
void FailWritesBeyondTheFileSizeLimit();

#endif
