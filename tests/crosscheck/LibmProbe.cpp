// Prints a checksum of the C library's exp, log and tanh over 2^20 fixed
// arguments. The C library picks its own variants of these at load time (on
// x86-64, FMA ones where the processor has FMA), and GLIBC_TUNABLES can mask
// them; run with and without a mask, a different checksum shows that the
// mask took (tests/crosscheck/compare_builds.sh --probe). This is the one
// place that calls them: KESTRAN itself computes through ExactMath.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

int main() {
    std::uint64_t state = 1, sum = 0;
    for (int i = 0; i < (1 << 20); ++i) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        const double u = static_cast<double>(state >> 11) * 0x1p-53;
        const double values[3] = {std::exp(-40.0 + 80.0 * u), std::log(1e-3 + 1e3 * u),
                                  std::tanh(-10.0 + 20.0 * u)};
        for (double v : values) {
            std::uint64_t bits;
            std::memcpy(&bits, &v, sizeof bits);
            sum = (sum ^ bits) * 0x100000001b3ULL;
        }
    }
    std::printf("%016llx\n", static_cast<unsigned long long>(sum));
    return 0;
}
