#include "Tools/Import/DataSplit.h"

#include <cmath>
#include <utility>

#include "KQmessage/KAssert.h"
#include "NeuralNets/Support/TRandom.h"

int RandomBelow(int n) {
    KASSERT(n >= 1 && n <= (1 << 30));
    const long range = n <= (1 << 15) ? (1L << 15) : (1L << 30);
    const long limit = range - range % n;  // draws at or past it would favour low numbers
    while (true) {
        long r = KRandom();
        if (range > (1L << 15)) r = (r << 15) | KRandom();
        if (r < limit) return static_cast<int>(r % n);
    }
}

std::vector<char> ChooseTestRows(const std::vector<int>& groupOfRow, int groups, double fraction) {
    std::vector<std::vector<int>> members(static_cast<size_t>(groups));
    for (size_t row = 0; row < groupOfRow.size(); ++row) {
        KASSERT(groupOfRow[row] >= 0 && groupOfRow[row] < groups);
        members[static_cast<size_t>(groupOfRow[row])].push_back(static_cast<int>(row));
    }
    std::vector<char> test(groupOfRow.size(), 0);
    for (std::vector<int>& rows : members) {
        for (size_t i = rows.size(); i > 1; --i) {
            std::swap(rows[i - 1], rows[static_cast<size_t>(RandomBelow(static_cast<int>(i)))]);
        }
        const size_t take = static_cast<size_t>(std::floor(fraction * rows.size() + 0.5));
        for (size_t i = 0; i < take && i < rows.size(); ++i) test[static_cast<size_t>(rows[i])] = 1;
    }
    return test;
}
