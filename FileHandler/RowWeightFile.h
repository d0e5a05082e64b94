#ifndef FILEHANDLER_ROWWEIGHTFILE_H
#define FILEHANDLER_ROWWEIGHTFILE_H

#include <cstddef>
#include <istream>
#include <string>
#include <vector>

// A row-weight file: one weight per row of a data set file, in row order,
// as numbers separated by white space, with comments /* ... */ (nested, as
// in data set files) wherever white space may stand. A number is one whole
// word in the data set files' grammar (ScanFileReal: "1", "0.25", "2e-3",
// "0x1p-2"), finite and not negative.

// What is wrong with a row-weight file: the line (0: the file as a whole)
// and the message, which names the row concerned.
struct TRowWeightProblem {
    int line = 0;
    std::string message;
};

// The longest word a row-weight file may hold: a number needs far fewer
// characters; a longer word is refused without being held whole.
constexpr std::size_t kMaxRowWeightWord = 1024;

// Reads the weights of rows rows from in into *weights (which never holds
// more than rows values, whatever the file holds). rowsOf names the rows in
// messages ("training file iris.dat"). Returns true when the file holds
// exactly rows weights, each a finite number not below 0; otherwise false
// with the first problem: a word that is not such a number (its row and
// line), fewer weights than rows (the line where the file ends), a weight
// beyond the last row, a comment that is not closed. Whether the weights
// add up to more than 0 is the caller's to check, in its order of
// summation. A read error of the stream throws std::ios_base::failure.
bool ReadRowWeights(std::istream& in, long long rows, const std::string& rowsOf,
                    std::vector<double>* weights, TRowWeightProblem* problem);

#endif
