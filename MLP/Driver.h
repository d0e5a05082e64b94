#ifndef MLP_DRIVER_H
#define MLP_DRIVER_H

class TProcessGroup;

// The training program: KESTRAN parameter.file. Returns the exit status.
// Runs as the processes StartProcesses gives (one in the plain program).
int RunKestran(int argc, char** argv);

// The same as one process of group: process 0 prints and writes, the others
// keep silent. *together is false when the process ends alone, a failure
// the others do not know of.
int RunKestran(int argc, char** argv, TProcessGroup* group, bool* together);

#endif
