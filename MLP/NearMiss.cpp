/*
 * Computes the edit distance with adjacent swaps (optimal string alignment), folding only ASCII
 * letters. It keeps three rolling rows of the table and stops once a whole row exceeds limit. For
 * example, "Epohcs" against "Epochs" gives 1 through a single swap.
 */
#include "MLP/NearMiss.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

char Fold(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

int EditDistance(const std::string& a, const std::string& b, int limit) {
    const int n = static_cast<int>(a.size());
    const int m = static_cast<int>(b.size());
    // The difference in length is a lower bound on the edits, so a large gap needs no table.
    if (std::abs(n - m) > limit) return limit + 1;
    // Three rows of the table d[i][j] = edits turning a[0, i) into b[0, j).
    std::vector<int> before(m + 1), previous(m + 1), current(m + 1);
    for (int j = 0; j <= m; ++j) previous[j] = j;
    for (int i = 1; i <= n; ++i) {
        current[0] = i;
        int rowBest = current[0];
        for (int j = 1; j <= m; ++j) {
            const bool same = Fold(a[i - 1]) == Fold(b[j - 1]);
            int d = std::min({previous[j] + 1,                     // delete a[i - 1]
                              current[j - 1] + 1,                  // insert b[j - 1]
                              previous[j - 1] + (same ? 0 : 1)});  // keep or replace
            // A swap looks two rows back, which is why the row before previous is kept.
            if (i > 1 && j > 1 && Fold(a[i - 1]) == Fold(b[j - 2]) &&
                Fold(a[i - 2]) == Fold(b[j - 1])) {
                d = std::min(d, before[j - 2] + 1);  // two neighbours swapped
            }
            current[j] = d;
            rowBest = std::min(rowBest, d);
        }
        // A row's minimum never falls in later rows, so once every cell exceeds limit, the final
        // result must too.
        if (rowBest > limit) return limit + 1;
        before.swap(previous);
        previous.swap(current);
    }
    return std::min(previous[m], limit + 1);
}
