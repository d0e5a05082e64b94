// The tree order of sums over blocks of rows, against its definition
// written as a recursion.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "NeuralNets/Support/TRandom.h"
#include "NeuralNets/Support/TreeSum.h"

namespace {

using Vector = std::vector<double>;

// T(lo, hi) = p(lo) for one block, else T(lo, lo + h) + T(lo + h, hi), h
// the largest power of two strictly less than hi - lo.
double Tree(const Vector& p, std::size_t lo, std::size_t hi) {
    if (hi - lo == 1) return p[lo];
    std::size_t h = 1;
    while (2 * h < hi - lo) h *= 2;
    return Tree(p, lo, lo + h) + Tree(p, lo + h, hi);
}

uint64_t Bits(double x) {
    uint64_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

}  // namespace

// Values of very different sizes, so that every order of the additions
// gives other bits: each count of blocks from 1 to 70 sums as its tree.
TEST(TreeSum, EqualsTheRecursiveDefinitionBitForBit) {
    SetRandomState(3);
    for (std::size_t blocks = 1; blocks <= 70; ++blocks) {
        SCOPED_TRACE(std::to_string(blocks) + " blocks");
        // Two elements: one folded whole, one in two calls (the two halves
        // of a team's range), which must not matter.
        std::vector<Vector> columns(2, Vector(blocks));
        TTreeSum sum(2, static_cast<long long>(blocks));
        for (std::size_t b = 0; b < blocks; ++b) {
            const double partial[2] = {KRandomDraw(-1.0, 1.0) * (b % 3 == 0 ? 1e12 : 1.0),
                                       KRandomDraw(-1.0, 1.0) * (b % 4 == 1 ? 1e-9 : 1e6)};
            columns[0][b] = partial[0];
            columns[1][b] = partial[1];
            sum.Fold(static_cast<long long>(b), partial, 0, 1);
            sum.Fold(static_cast<long long>(b), partial, 1, 2);
        }
        double total[2] = {0.0, 0.0};
        sum.Total(static_cast<long long>(blocks), total, 0, 2);
        EXPECT_EQ(Bits(Tree(columns[0], 0, blocks)), Bits(total[0]));
        EXPECT_EQ(Bits(Tree(columns[1], 0, blocks)), Bits(total[1]));
    }
}

// The shapes of small trees, as the order of the additions shows them.
TEST(TreeSum, SmallTreesHaveTheirShape) {
    // 1e16 + 1 loses the 1; a different grouping keeps it.
    const Vector p = {1e16, 1.0, -1e16, 1.0, 1.0};
    const double expected[] = {
        1e16,  // p0
        1e16,  // p0 + p1
        0.0,   // (p0 + p1) + p2
        0.0,   // (p0 + p1) + (p2 + p3)
        1.0,   // ((p0 + p1) + (p2 + p3)) + p4 = (1e16 + -1e16) + 1
    };
    TTreeSum sum(1, 5);
    double total = -1.0;
    sum.Total(0, &total, 0, 1);
    EXPECT_EQ(0.0, total);
    for (long long b = 0; b < 5; ++b) {
        sum.Fold(b, &p[static_cast<std::size_t>(b)], 0, 1);
        sum.Total(b + 1, &total, 0, 1);
        EXPECT_EQ(expected[b], total) << b + 1 << " blocks";
    }
}
