#ifndef NEURALNETS_TRAINING_ROWWEIGHTS_H
#define NEURALNETS_TRAINING_ROWWEIGHTS_H

#include <vector>

#include "NeuralNets/Support/ProcessGroup.h"
#include "NeuralNets/Support/TreeSum.h"

// How much each row of a data set counts in training: data that lives
// beside the rows, not a setting. Row r's weight w_r multiplies every term
// the row adds to the error sum (each output's term; a softmax layer's row
// error as a whole) and the row's output deltas before they are
// back-propagated; with the mean squared error the sums are divided by the
// total weight W instead of the number of rows. Every weight 1 gives the
// bits of no weights (a product by 1.0 is exact and W is then the number of
// rows).
//
// values are the weights of the rows the objective reads (a process's
// share in a run of several processes), in data order; total is W, the sum
// of the weights of every row of the whole data set, formed in the order
// the objective forms the error sum over the rows (SumRowWeights), so that
// W and the error sum see their rows alike.
struct TRowWeights {
    std::vector<double> values;
    double total = 0.0;
};

// The sum of weights[0 .. rows-1] in the order of summation: one running sum
// from +0.0 in row order (kSequential), or per block of kSummationBlockRows
// rows from +0.0, the blocks combined by TTreeSum (kTree).
double SumRowWeights(const double* weights, long long rows, SummationOrder order);

// The weights of every row of a data set (all, in data order) for an
// objective over those rows summed in order.
TRowWeights RowWeightsOf(std::vector<double> all, SummationOrder order);

// The same for the process that holds share of those rows: its values, and
// the total over all of them.
TRowWeights RowWeightsOf(const std::vector<double>& all, const TRowShare& share,
                         SummationOrder order);

#endif
