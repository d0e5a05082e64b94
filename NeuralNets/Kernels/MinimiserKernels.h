#ifndef NEURALNETS_KERNELS_MINIMISERKERNELS_H
#define NEURALNETS_KERNELS_MINIMISERKERNELS_H

#include <cstddef>

#include "NeuralNets/Kernels/InstructionSet.h"

// The inner loops of the dense quasi-Newton minimiser's work on its n x n
// inverse Hessian approximation H, compiled once per instruction set from
// one source (MinimiserKernels.inc). Vectors run across rows of H, so every
// element of a product still adds its terms in increasing j, and no kernel
// contracts a multiplication and an addition: every set gives the same bits.
//
// H is stored column by column (element (i, j) at h[j * n + i]); the kernels
// work on the rows i0 .. i1-1 of it, so that a team can share them by rows.
struct TMinimiserKernels {
    // y[i] := sum over j ascending of H(i, j) * v[j], from 0.0.
    void (*multiplyH)(std::size_t n, std::size_t i0, std::size_t i1, const double* h,
                      const double* v, double* y);
    // H(i, j) := H(i, j) + (((a[i] * xi[j] - b[i] * hdg[j]) + c[i] * u[j])) for
    // every j, and y[i] := sum over j ascending of the new H(i, j) * g[j].
    void (*updateH)(std::size_t n, std::size_t i0, std::size_t i1, double* h, const double* a,
                    const double* b, const double* c, const double* xi, const double* hdg,
                    const double* u, const double* g, double* y);
};

// The kernels of a supported set.
const TMinimiserKernels& MinimiserKernelsFor(InstructionSet set);

// Per instruction set, each from its own translation unit; null where the
// set was not compiled in.
const TMinimiserKernels* BaselineMinimiserKernels();
const TMinimiserKernels* AVX2MinimiserKernels();
const TMinimiserKernels* AVX512MinimiserKernels();

#endif
