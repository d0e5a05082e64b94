#ifndef TESTS_MATHCHECK_TABLEVALUES_H
#define TESTS_MATHCHECK_TABLEVALUES_H

#include <cstdint>

// The tables and constants of ExactMath (NeuralNets/Support/
// ExactMathTables.h) computed afresh with MPFR at 1100 bits, each rounded
// once as its comment in that file states: the generator prints them, the
// checker compares the committed ones with them bit for bit.
struct TableValues {
    std::uint64_t ln2Words[16];  // ln 2 after the point, truncated
    double expInvStep, expStep1, expStep2, expStep3;
    double ln2Hi, ln2Lo;
    double exp2Hi[256], exp2Lo[256];
    int logShiftIndex;
    double logC[257], logHi[257], logLo[257];
};

// Fills *v; false (with a message on standard error) where a bin of the
// log table has no 9-bit c with |m c - 1| < 1.5 * 2^-9.
bool ComputeTableValues(TableValues* v);

#endif
