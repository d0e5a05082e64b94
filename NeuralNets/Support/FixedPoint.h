#ifndef NEURALNETS_SUPPORT_FIXEDPOINT_H
#define NEURALNETS_SUPPORT_FIXEDPOINT_H

#include <cstdint>
#include <cstring>

#include "KQmessage/KAssert.h"

// Non-negative fixed-point numbers of L 64-bit words for the slow paths of
// ExactMath: 64 bits before the binary point and F = 64 (L - 1) after it.
// Word i weighs 2^(64 (i - L + 1)): w[L-1] is the integer part, w[0] the
// last word of the fraction. One unit in the last place (ulp) is 2^-F.
//
// Every operation is exact or truncates toward zero, losing less than one
// ulp; none overflows in the slow paths' use (the integer part stays below
// 2^64, which the operations check).
namespace FixedPoint {

__extension__ typedef unsigned __int128 UInt128;

template <int L>
struct Fixed {
    static_assert(L >= 2, "a fraction word at least");
    static constexpr int kFractionBits = 64 * (L - 1);
    std::uint64_t w[L];
};

template <int L>
Fixed<L> Integer(std::uint64_t value) {
    Fixed<L> r{};
    r.w[L - 1] = value;
    return r;
}

template <int L>
bool IsZero(const Fixed<L>& a) {
    for (int i = 0; i < L; ++i) {
        if (a.w[i] != 0) return false;
    }
    return true;
}

// -1, 0 or +1 as a is below, equal to or above b.
template <int L>
int Compare(const Fixed<L>& a, const Fixed<L>& b) {
    for (int i = L - 1; i >= 0; --i) {
        if (a.w[i] != b.w[i]) return a.w[i] < b.w[i] ? -1 : 1;
    }
    return 0;
}

// a + b, exact.
template <int L>
Fixed<L> Add(const Fixed<L>& a, const Fixed<L>& b) {
    Fixed<L> r;
    std::uint64_t carry = 0;
    for (int i = 0; i < L; ++i) {
        const UInt128 s = static_cast<UInt128>(a.w[i]) + b.w[i] + carry;
        r.w[i] = static_cast<std::uint64_t>(s);
        carry = static_cast<std::uint64_t>(s >> 64);
    }
    KASSERT(carry == 0);
    return r;
}

// a - b for a >= b, exact.
template <int L>
Fixed<L> Sub(const Fixed<L>& a, const Fixed<L>& b) {
    Fixed<L> r;
    std::uint64_t borrow = 0;
    for (int i = 0; i < L; ++i) {
        const std::uint64_t d = a.w[i] - b.w[i];
        const std::uint64_t nextBorrow = (a.w[i] < b.w[i]) | (d < borrow);
        r.w[i] = d - borrow;
        borrow = nextBorrow;
    }
    KASSERT(borrow == 0);
    return r;
}

// a + n ulps and a - n ulps (the latter 0 where n ulps exceed a): exact.
template <int L>
Fixed<L> AddUlps(const Fixed<L>& a, std::uint64_t n) {
    Fixed<L> b{};
    b.w[0] = n;
    return Add(a, b);
}
template <int L>
Fixed<L> SubUlps(const Fixed<L>& a, std::uint64_t n) {
    Fixed<L> b{};
    b.w[0] = n;
    if (Compare(a, b) < 0) return Fixed<L>{};
    return Sub(a, b);
}

// a * b truncated.
template <int L>
Fixed<L> Mul(const Fixed<L>& a, const Fixed<L>& b) {
    std::uint64_t product[2 * L] = {};
    for (int i = 0; i < L; ++i) {
        std::uint64_t carry = 0;
        for (int j = 0; j < L; ++j) {
            const UInt128 t = static_cast<UInt128>(a.w[i]) * b.w[j] + product[i + j] + carry;
            product[i + j] = static_cast<std::uint64_t>(t);
            carry = static_cast<std::uint64_t>(t >> 64);
        }
        product[i + L] = carry;
    }
    KASSERT(product[2 * L - 1] == 0);
    Fixed<L> r;
    for (int i = 0; i < L; ++i) r.w[i] = product[i + L - 1];
    return r;
}

// a * k, exact.
template <int L>
Fixed<L> MulSmall(const Fixed<L>& a, std::uint64_t k) {
    Fixed<L> r;
    std::uint64_t carry = 0;
    for (int i = 0; i < L; ++i) {
        const UInt128 t = static_cast<UInt128>(a.w[i]) * k + carry;
        r.w[i] = static_cast<std::uint64_t>(t);
        carry = static_cast<std::uint64_t>(t >> 64);
    }
    KASSERT(carry == 0);
    return r;
}

// a / d truncated, d > 0.
template <int L>
Fixed<L> DivSmall(const Fixed<L>& a, std::uint64_t d) {
    Fixed<L> r;
    std::uint64_t remainder = 0;
    for (int i = L - 1; i >= 0; --i) {
        const UInt128 t = (static_cast<UInt128>(remainder) << 64) | a.w[i];
        r.w[i] = static_cast<std::uint64_t>(t / d);
        remainder = static_cast<std::uint64_t>(t % d);
    }
    return r;
}

// a / 2^s truncated, a * 2^s exact (its bits must fit), 0 <= s < 64.
template <int L>
Fixed<L> ShiftRight(const Fixed<L>& a, int s) {
    if (s == 0) return a;
    Fixed<L> r;
    for (int i = 0; i < L; ++i) {
        const std::uint64_t high = i + 1 < L ? a.w[i + 1] << (64 - s) : 0;
        r.w[i] = (a.w[i] >> s) | high;
    }
    return r;
}
template <int L>
Fixed<L> ShiftLeft(const Fixed<L>& a, int s) {
    if (s == 0) return a;
    KASSERT((a.w[L - 1] >> (64 - s)) == 0);
    Fixed<L> r;
    for (int i = L - 1; i >= 0; --i) {
        const std::uint64_t low = i > 0 ? a.w[i - 1] >> (64 - s) : 0;
        r.w[i] = (a.w[i] << s) | low;
    }
    return r;
}

// n / d truncated to F bits, for n < d (the quotient is below 1): long
// division, one bit at a time.
template <int L>
Fixed<L> DivFraction(const Fixed<L>& n, const Fixed<L>& d) {
    KASSERT(Compare(n, d) < 0);
    Fixed<L> q{};
    Fixed<L> r = n;  // r < d throughout
    for (int bit = Fixed<L>::kFractionBits - 1; bit >= 0; --bit) {
        const bool out = (r.w[L - 1] >> 63) != 0;  // 2r overflows the words
        for (int i = L - 1; i > 0; --i) r.w[i] = (r.w[i] << 1) | (r.w[i - 1] >> 63);
        r.w[0] <<= 1;
        if (out || Compare(r, d) >= 0) {
            // 2r - d < d: the subtraction modulo 2^(64 L) gives it exactly.
            std::uint64_t borrow = 0;
            for (int i = 0; i < L; ++i) {
                const std::uint64_t diff = r.w[i] - d.w[i];
                const std::uint64_t nextBorrow = (r.w[i] < d.w[i]) | (diff < borrow);
                r.w[i] = diff - borrow;
                borrow = nextBorrow;
            }
            q.w[bit / 64] |= std::uint64_t{1} << (bit % 64);
        }
    }
    return q;
}

// |x| for a finite x below 2^64; *exact is cleared where bits below the
// last place were dropped (truncated).
template <int L>
Fixed<L> FromDouble(double x, bool* exact) {
    Fixed<L> r{};
    std::uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    bits &= ~(std::uint64_t{1} << 63);
    const int biased = static_cast<int>(bits >> 52);
    std::uint64_t mantissa = bits & ((std::uint64_t{1} << 52) - 1);
    int exponent = -1074;  // of the mantissa's last bit
    if (biased != 0) {
        mantissa |= std::uint64_t{1} << 52;
        exponent = biased - 1075;
    }
    if (mantissa == 0) return r;
    KASSERT(exponent + 53 <= 64);
    // The mantissa's last bit lands on bit position exponent + F.
    int position = exponent + Fixed<L>::kFractionBits;
    if (position < 0) {
        const int drop = -position;
        if (drop >= 64 || (mantissa & ((std::uint64_t{1} << drop) - 1)) != 0) *exact = false;
        mantissa = drop >= 64 ? 0 : mantissa >> drop;
        position = 0;
    }
    const int word = position / 64;
    const int offset = position % 64;
    r.w[word] = mantissa << offset;
    if (offset > 0 && word + 1 < L) r.w[word + 1] = mantissa >> (64 - offset);
    return r;
}

// The bits of a from bit position p up (64 of them), positions counted from
// the last place; bits beyond the words are 0.
template <int L>
std::uint64_t BitsFrom(const Fixed<L>& a, int p) {
    const int word = p / 64;
    const int offset = p % 64;
    std::uint64_t v = word < L ? a.w[word] >> offset : 0;
    if (offset > 0 && word + 1 < L) v |= a.w[word + 1] << (64 - offset);
    return v;
}

// Whether any bit of a below position p is set.
template <int L>
bool AnyBitBelow(const Fixed<L>& a, int p) {
    for (int i = 0; i < L && 64 * i < p; ++i) {
        const int bitsHere = p - 64 * i;
        const std::uint64_t mask =
            bitsHere >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << bitsHere) - 1;
        if ((a.w[i] & mask) != 0) return true;
    }
    return false;
}

// The double nearest to a * 2^scale (ties to even), with gradual underflow
// and +inf above the largest double.
template <int L>
double RoundToDouble(const Fixed<L>& a, int scale) {
    int top = -1;
    for (int i = L - 1; i >= 0 && top < 0; --i) {
        if (a.w[i] != 0) top = 64 * i + 63 - __builtin_clzll(a.w[i]);
    }
    if (top < 0) return 0.0;
    const int exponent = top - Fixed<L>::kFractionBits + scale;  // of the leading bit
    int ulp = exponent - 52 > -1074 ? exponent - 52 : -1074;
    const int p = ulp - scale + Fixed<L>::kFractionBits;  // position of the ulp bit
    std::uint64_t mantissa = 0;
    if (p <= 0) {
        mantissa = BitsFrom(a, 0) << -p;  // all bits kept, below 2^53
    } else {
        mantissa = BitsFrom(a, p) & ((std::uint64_t{1} << 54) - 1);
        const bool half = ((BitsFrom(a, p - 1)) & 1) != 0;
        if (half && (AnyBitBelow(a, p - 1) || (mantissa & 1) != 0)) ++mantissa;
        if (mantissa == std::uint64_t{1} << 53) {
            mantissa >>= 1;
            ++ulp;
        }
    }
    std::uint64_t bits = mantissa;  // subnormal: the mantissa is the pattern
    if (mantissa >= std::uint64_t{1} << 52) {
        if (ulp + 52 > 1023) return __builtin_inf();
        bits = (static_cast<std::uint64_t>(ulp + 52 + 1023) << 52) |
               (mantissa & ((std::uint64_t{1} << 52) - 1));
    }
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

}  // namespace FixedPoint

#endif
