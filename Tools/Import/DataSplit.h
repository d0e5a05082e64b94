#ifndef TOOLS_IMPORT_DATASPLIT_H
#define TOOLS_IMPORT_DATASPLIT_H

#include <vector>

// Random splits of a table's rows into a training part and a test part,
// drawn from the library's generator (KRandom) so that the same generator
// state gives the same split on every machine. The caller sets the state.

// A uniform whole number in [0, n), 1 <= n <= 2^30: one draw of 15 bits for
// n <= 2^15, two draws joined to 30 bits otherwise; a draw that would favour
// the low numbers (one past the largest multiple of n) is drawn again.
int RandomBelow(int n);

// Which rows go to the test part. groupOfRow gives each row's group (a class
// number in 0 .. groups-1; all 0 for a plain split). Every group, in the
// order 0, 1, ..., has its rows (in table order) shuffled (Fisher-Yates with
// RandomBelow) and the first round(fraction x group size) of them taken.
// So each group is split in the same proportion (a stratified split), and a
// test row of one group never depends on the draws of a later group.
// The result holds 1 for a test row, 0 for a training row.
std::vector<char> ChooseTestRows(const std::vector<int>& groupOfRow, int groups, double fraction);

#endif
