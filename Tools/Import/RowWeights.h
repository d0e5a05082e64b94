#ifndef TOOLS_IMPORT_ROWWEIGHTS_H
#define TOOLS_IMPORT_ROWWEIGHTS_H

#include <string>
#include <utility>
#include <vector>

// The weights kestran-import writes beside the rows (KESTRAN's
// RowWeightFile): from the classes (--class-weight), from a column of the
// CSV file (--weight), or both multiplied, column value first.

// What --class-weight says: "balanced", or weights by label
// ("cat=2,dog=0.5"; classes not named weigh 1).
struct TClassWeighting {
    bool balanced = false;
    std::vector<std::pair<std::string, double>> byLabel;
};

// Reads --class-weight's text. Each item is LABEL=WEIGHT (the last "=" splits
// it, so a label may hold "="; items are separated by commas), WEIGHT a
// finite number, 0 or more (ScanToolReal). Throws ProgramError for an empty
// text or item, a weight that is no such number and a label given twice.
TClassWeighting ReadClassWeighting(const std::string& text);

// The weight of every class (classNames, in their order) for the rows rows
// of a table whose rows have the classes classOfRow:
//   balanced: N / (C * n_c), N the rows, C the classes that have rows among
//   them, n_c the rows of class c: one division of two integers, each held
//   exactly; a class without rows among them weighs 1;
//   by label: the weight given for the class's label (a label is the class
//   name as written, or a number equal to a numeric one: "1" names "1.0"),
//   1 for a class not named.
// Throws ProgramError naming classColumn for a label that is no class.
std::vector<double> ClassWeights(const TClassWeighting& weighting,
                                 const std::vector<std::string>& classNames,
                                 const std::vector<int>& classOfRow, const std::vector<int>& rows,
                                 const std::string& classColumn);

// Writes weights, one per line with the fewest digits that read back as the
// same number, after a comment that says what they are (remark), to path:
// replaced whole, or left as it was (ProgramError "Cannot write row weight
// file <path>: <cause>").
void WriteRowWeightFile(const std::string& path, const std::vector<double>& weights,
                        const std::string& remark);

#endif
