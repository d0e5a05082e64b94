/*
 * Chooses held-out rows group by group with the library's generator: RandomBelow makes unbiased
 * draws that drive a Fisher-Yates shuffle of each group, and each row's part follows from its
 * place in its shuffled group. The split depends on the order of KRandom calls, so the group order
 * and the descending shuffle loop fix it for a given generator state.
 */
#include "Tools/Import/DataSplit.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "KQmessage/KAssert.h"
#include "NeuralNets/Support/TRandom.h"

namespace {

// round(fraction x size), halves up.
size_t Share(double fraction, size_t size) {
    // A fraction of 0.25 of 10 rows gives 2.5, which becomes 3.
    return static_cast<size_t>(std::floor(fraction * static_cast<double>(size) + 0.5));
}

}  // namespace

int RandomBelow(int n) {
    KASSERT(n >= 1 && n <= (1 << 30));
    const long range = n <= (1 << 15) ? (1L << 15) : (1L << 30);
    const long limit = range - range % n;  // draws at or past it would favour low numbers
    while (true) {
        // With n = 3 the range is 2^15 = 32768 and limit is 32766, so the draws 32766 and 32767
        // are drawn again.
        long r = KRandom();
        if (range > (1L << 15)) r = (r << 15) | KRandom();
        if (r < limit) return static_cast<int>(r % n);
    }
}

std::vector<char> ChooseHeldOutRows(const std::vector<int>& groupOfRow, int groups,
                                    double testFraction, double validationFraction) {
    std::vector<std::vector<int>> members(static_cast<size_t>(groups));
    for (size_t row = 0; row < groupOfRow.size(); ++row) {
        KASSERT(groupOfRow[row] >= 0 && groupOfRow[row] < groups);
        members[static_cast<size_t>(groupOfRow[row])].push_back(static_cast<int>(row));
    }
    std::vector<char> part(groupOfRow.size(), kTrainingRow);
    for (std::vector<int>& rows : members) {
        for (size_t i = rows.size(); i > 1; --i) {
            std::swap(rows[i - 1], rows[static_cast<size_t>(RandomBelow(static_cast<int>(i)))]);
        }
        // test is capped at the group size and validation at what test leaves, so fractions above
        // 1, or summing above 1, never overrun the group.
        const size_t test = std::min(Share(testFraction, rows.size()), rows.size());
        const size_t validation =
            std::min(Share(validationFraction, rows.size()), rows.size() - test);
        for (size_t i = 0; i < test + validation; ++i) {
            part[static_cast<size_t>(rows[i])] = i < test ? kTestRow : kValidationRow;
        }
    }
    return part;
}
