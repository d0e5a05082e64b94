#ifndef TOOLS_IMPORT_DATASPLIT_H
#define TOOLS_IMPORT_DATASPLIT_H

#include <vector>

// Random splits of a table's rows into a training part and held-out parts
// (test, validation), drawn from the library's generator (KRandom) so that
// the same generator state gives the same split on every machine. The
// caller sets the state.

// A uniform whole number in [0, n), 1 <= n <= 2^30: one draw of 15 bits for
// n <= 2^15, two draws joined to 30 bits otherwise; a draw that would favour
// the low numbers (one past the largest multiple of n) is drawn again.
int RandomBelow(int n);

// The part each row goes to.
enum RowPart : char { kTrainingRow = 0, kTestRow = 1, kValidationRow = 2 };

// Which rows are held out. groupOfRow gives each row's group (a class
// number in 0 .. groups-1; all 0 for a plain split). Every group, in the
// order 0, 1, ..., has its rows (in table order) shuffled once
// (Fisher-Yates with RandomBelow); the first round(testFraction x group
// size) of them go to the test part, the next round(validationFraction x
// group size) (at most the rows left) to the validation part. So each group
// is split in the same proportions (a stratified split); a held-out row of
// one group never depends on the draws of a later group; and the test rows
// are the same whether or not a validation part is drawn beside them.
std::vector<char> ChooseHeldOutRows(const std::vector<int>& groupOfRow, int groups,
                                    double testFraction, double validationFraction);

#endif
