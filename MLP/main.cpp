/*
 * Arranges failure for writes beyond the file size limit, then runs KESTRAN.
 */
#include "MLP/Driver.h"
#include "ProgramSupport/ProgramFiles.h"

int main(int argc, char** argv) {
    FailWritesBeyondTheFileSizeLimit();
    return RunKestran(argc, argv);
}
