#ifndef DISTRIBUTED_PROCESSES_H
#define DISTRIBUTED_PROCESSES_H

#include <memory>

#include "NeuralNets/Support/ProcessGroup.h"

// The processes of a run: one in the plain program, those that mpirun
// started in the message-passing flavour (built with KESTRAN_MPI). The
// group lives for the whole program: made at the start, before the command
// line is read, and ended when the program ends. Each flavour links one
// definition of these (SingleProcess.cpp, MpiProcesses.cpp).

// The group of the processes started with this one; argc and argv may be
// changed by the message-passing library. The plain program, started by an
// MPI launcher as one of several processes, ends here with one line and
// status 1.
std::unique_ptr<TProcessGroup> StartProcesses(int* argc, char*** argv);

// Ends the group; status is the process's exit status. together: every
// process ends here after the same collective operations; otherwise this
// process ends alone (a failure the others do not know of) and takes the
// others with it rather than leave them waiting.
void EndProcesses(std::unique_ptr<TProcessGroup> group, int status, bool together);

#endif
