#include "TableValues.h"

#include <cmath>
#include <cstdint>  // before mpfr.h: its intmax_t functions
#include <cstdio>

#include <mpfr.h>

namespace {

constexpr mpfr_prec_t kPrecision = 1100;

struct Real {
    Real() { mpfr_init2(v, kPrecision); }
    ~Real() { mpfr_clear(v); }
    Real(const Real&) = delete;
    Real& operator=(const Real&) = delete;
    mpfr_t v;
};

// v rounded to a double of at most bits significant bits, to nearest or
// toward zero.
double Round(const mpfr_t v, int bits, mpfr_rnd_t mode) {
    mpfr_t r;
    mpfr_init2(r, bits);
    mpfr_set(r, v, mode);
    const double d = mpfr_get_d(r, MPFR_RNDN);  // exact: bits <= 53
    mpfr_clear(r);
    return d;
}

// out := v - d, exact at 1100 bits.
void Minus(mpfr_t out, const mpfr_t v, double d) { mpfr_sub_d(out, v, d, MPFR_RNDN); }

// The largest |m c - 1| over the mantissas m of bin i, exactly (m and c
// are doubles of few bits: the products are exact in double).
double BinReach(int i, double c) {
    const double low = i == 0 ? 1.0 : 1.0 + (i - 0.5) / 256.0;
    const double high = i == 256 ? 2.0 : 1.0 + (i + 0.5) / 256.0;
    return std::fmax(std::fabs(low * c - 1.0), std::fabs(high * c - 1.0));
}

}  // namespace

bool ComputeTableValues(TableValues* v) {
    Real ln2, t, u, rest;
    mpfr_const_log2(ln2.v, MPFR_RNDN);

    // ln 2 to 1024 bits after the point, most significant word first,
    // truncated.
    mpfr_set(t.v, ln2.v, MPFR_RNDN);
    for (int i = 0; i < 16; ++i) {
        mpfr_mul_2ui(t.v, t.v, 64, MPFR_RNDN);  // exact
        mpfr_floor(u.v, t.v);
        v->ln2Words[i] = mpfr_get_uj(u.v, MPFR_RNDZ);
        mpfr_sub(t.v, t.v, u.v, MPFR_RNDN);  // exact
    }

    // exp's step ln2 / 256 in three parts: the first two of 32 significant
    // bits (toward zero), the third the rest rounded to nearest.
    Real step;
    mpfr_div_ui(step.v, ln2.v, 256, MPFR_RNDN);
    v->expStep1 = Round(step.v, 32, MPFR_RNDZ);
    Minus(rest.v, step.v, v->expStep1);
    v->expStep2 = Round(rest.v, 32, MPFR_RNDZ);
    Minus(rest.v, rest.v, v->expStep2);
    v->expStep3 = Round(rest.v, 53, MPFR_RNDN);
    mpfr_ui_div(t.v, 256, ln2.v, MPFR_RNDN);
    v->expInvStep = mpfr_get_d(t.v, MPFR_RNDN);

    // log's ln 2: a head of 42 significant bits (to nearest), the rest to
    // nearest.
    v->ln2Hi = Round(ln2.v, 42, MPFR_RNDN);
    Minus(rest.v, ln2.v, v->ln2Hi);
    v->ln2Lo = Round(rest.v, 53, MPFR_RNDN);

    // 2^(j/256) = hi + lo, hi to nearest with 27 significant bits (so that
    // its product with a 26-bit number is exact), lo the rest to nearest.
    for (int j = 0; j < 256; ++j) {
        mpfr_set_ui(t.v, static_cast<unsigned long>(j), MPFR_RNDN);
        mpfr_div_ui(t.v, t.v, 256, MPFR_RNDN);
        mpfr_ui_pow(t.v, 2, t.v, MPFR_RNDN);
        v->exp2Hi[j] = Round(t.v, 27, MPFR_RNDN);
        Minus(rest.v, t.v, v->exp2Hi[j]);
        v->exp2Lo[j] = mpfr_get_d(rest.v, MPFR_RNDN);
    }

    // log: per bin i of the mantissa (m = 1 + i/256 to nearest), c[i] the
    // multiple of 2^-9 within two steps of 1 / (1 + i/256) with the smallest
    // reach |m c - 1| over the bin (1 and 1/2 for bins 0 and 256); from the
    // first bin above sqrt 2 on, the value added is -log(2 c) instead of
    // -log(c).
    v->logShiftIndex = -1;
    for (int i = 0; i <= 256; ++i) {
        const double nearest = std::nearbyint(512.0 / (1.0 + i / 256.0)) / 512.0;
        double best = nearest;
        for (int d = -2; d <= 2; ++d) {
            const double candidate = nearest + d / 512.0;
            if (BinReach(i, candidate) < BinReach(i, best)) best = candidate;
        }
        if (i == 0) best = 1.0;
        if (i == 256) best = 0.5;
        if (!(BinReach(i, best) < 0x1.8p-9)) {
            std::fprintf(stderr, "bin %d: no c with |m c - 1| < 1.5 * 2^-9\n", i);
            return false;
        }
        v->logC[i] = best;
        const bool shifted = 1.0 + i / 256.0 > std::sqrt(2.0);
        if (shifted && v->logShiftIndex < 0) v->logShiftIndex = i;
        mpfr_set_d(t.v, shifted ? 2.0 * best : best, MPFR_RNDN);
        mpfr_log(t.v, t.v, MPFR_RNDN);
        mpfr_neg(t.v, t.v, MPFR_RNDN);
        v->logHi[i] = mpfr_get_d(t.v, MPFR_RNDN) + 0.0;  // +0.0 for log 1
        Minus(rest.v, t.v, v->logHi[i]);
        v->logLo[i] = mpfr_get_d(rest.v, MPFR_RNDN) + 0.0;
    }
    return true;
}
