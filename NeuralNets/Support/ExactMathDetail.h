#ifndef NEURALNETS_SUPPORT_EXACTMATHDETAIL_H
#define NEURALNETS_SUPPORT_EXACTMATHDETAIL_H

// The two paths of ExactMath one by one, for its tests and for the checker
// that compares them with MPFR. Nothing else needs them.
namespace ExactMath::Detail {

// The fast path alone: true, with *result the correctly rounded value, where
// its rounding test passed (or the argument is special); false where the
// slow path is needed.
bool ExpFast(double x, double* result);
bool LogFast(double x, double* result);
bool TanhFast(double x, double* result);

// The slow path alone, for any argument the fast path would hand it: exp for
// 2^-54 <= |x| <= 746, log for positive finite x, tanh for 2^-27 <= |x| <
// 20.
double ExpSlow(double x);
double LogSlow(double x);
double TanhSlow(double x);

// The fast path's unrounded value and the bound its rounding test assumes:
// the exact value is 2^scale v with |v - (hi + lo)| <= bound (scale is 0
// but for exp). Defined for the arguments the fast path computes (exp:
// 2^-54 <= |x| <= 746; log: positive finite; tanh: 2^-27 <= |x| < 20);
// false elsewhere.
struct Approximation {
    double hi, lo, bound;
    int scale;
};
bool ExpApproximation(double x, Approximation* a);
bool LogApproximation(double x, Approximation* a);
bool TanhApproximation(double x, Approximation* a);

// In a build with KESTRAN_MATH_TRACE_DIR defined (CMake's KESTRAN_MATH_TRACE),
// every argument of the three functions and of the evaluator's lanes is
// recorded once per process, as "exp X" lines in a file of that folder;
// elsewhere Trace does nothing and is never called.
void Trace(const char* function, double x);

}  // namespace ExactMath::Detail

#endif
