"""exp, log and tanh correctly rounded to the nearest double, as KESTRAN
computes them: with gmpy2 (MPFR, which rounds correctly at any precision) or
else with mpmath at 256 bits rounded once to a double. Either comes with
Debian's /usr/bin/python3 (python3-gmpy2, python3-mpmath). Where neither is
there, available is False and the caller skips."""
import math

try:
    import gmpy2

    _context = gmpy2.ieee(64)  # 53 bits, the exponent range of doubles, subnormals

    def _apply(name, x):
        with gmpy2.local_context(_context):
            return float(getattr(gmpy2, name)(gmpy2.mpfr(x)))

    available = 'gmpy2'
except ImportError:
    try:
        import mpmath

        def _round(v):
            """The nearest double (ties to even) to the mpmath value v."""
            if v == 0:
                return 0.0
            sign = -1.0 if v < 0 else 1.0
            man, exp = mpmath.mpf(abs(v)).man_exp  # |v| = man * 2^exp exactly
            bits = man.bit_length()
            # keep 53 bits, or fewer below the least normal double
            keep = min(53, bits + exp + 1074)
            drop = bits - keep
            if drop <= 0:
                return sign * math.ldexp(man, exp)
            q, r = divmod(man, 1 << drop)
            half = 1 << (drop - 1)
            if abs(r - half) <= 16:  # within mpmath's few ulps of a midpoint
                raise ArithmeticError('too near a midpoint between doubles to round')
            if r > half:
                q += 1
            try:
                return sign * math.ldexp(q, exp + drop)  # exact: q has at most 53 bits
            except OverflowError:
                return sign * math.inf

        def _apply(name, x):
            with mpmath.workprec(256):
                return _round(getattr(mpmath, name)(mpmath.mpf(x)))

        available = 'mpmath'
    except ImportError:
        available = None


def exp(x):
    if x != x:
        return x
    if x > 710.0:
        return math.inf
    if x < -746.0:
        return 0.0
    return _apply('exp', x)


def log(x):
    if x == 0.0:
        return -math.inf
    if x < 0.0 or x != x:
        return math.nan
    if x == math.inf:
        return x
    return _apply('log', x)


def tanh(x):
    if x != x or x == 0.0:
        return x
    if abs(x) >= 20.0:
        return math.copysign(1.0, x)
    return _apply('tanh', x)
