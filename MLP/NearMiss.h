#ifndef MLP_NEARMISS_H
#define MLP_NEARMISS_H

#include <string>

// The number of edits that turn a into b: inserting, deleting or replacing
// one character, or swapping two neighbouring ones (each counts one; no
// character is edited twice). Letters a to z equal A to Z. Counting stops
// early: any result above limit is returned as limit + 1.
int EditDistance(const std::string& a, const std::string& b, int limit);

#endif
