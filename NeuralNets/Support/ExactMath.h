#ifndef NEURALNETS_SUPPORT_EXACTMATH_H
#define NEURALNETS_SUPPORT_EXACTMATH_H

// The exponential, the natural logarithm and the hyperbolic tangent rounded
// correctly to nearest: each returns, for every double argument, the double
// nearest to the exact value (ties to even; there are none but the exact
// cases below). A correctly rounded function has one right answer, so these
// give the same bits on every processor, instruction set and C library,
// which is why every result of the system is computed through them and
// never through the C library's exp, log and tanh.
//
// They need IEEE double arithmetic with rounding to nearest and without
// flushing subnormals to zero, and a build that does not contract
// multiplications and additions (-ffp-contract=off, no -ffast-math).
//
// Special values are those of C:
//   Exp: +inf above the overflow threshold (and for +inf), +0.0 or the
//        correctly rounded subnormal toward it, Exp(-inf) = +0.0,
//        Exp(+-0.0) = 1 exactly;
//   Log: Log(+-0.0) = -inf, Log(+inf) = +inf, a negative argument gives a
//        NaN, Log(1) = +0.0 exactly;
//   Tanh: Tanh(+-0.0) = +-0.0, +-1 exactly where the rounded value is +-1
//        (from about 19.06 on) and for +-inf;
//   a NaN argument gives a NaN.
//
// Each function tries a fast path in double-double arithmetic with a proved
// error bound and a rounding test; the few arguments that fail the test
// (about 1 in 10^4 or fewer) take a slow path in multi-word fixed-point
// arithmetic, precise enough for every double argument. The vector form of
// the fast paths (NeuralNets/Support/ExactMathLanes.inc) serves the blocked
// evaluator's lanes and gives the same bits.
namespace ExactMath {

double Exp(double x);
double Log(double x);
double Tanh(double x);

}  // namespace ExactMath

#endif
