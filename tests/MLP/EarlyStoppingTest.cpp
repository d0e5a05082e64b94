// The rules of early stopping, on scripted validation errors: which point
// is kept, and after which iteration the patience runs out.

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "MLP/EarlyStopping.h"
#include "NeuralNets/TBasicNetwork.h"

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Patience is the number of iterations in a row without a strictly lower validation error that
// ends the run. The kept iteration is the last one that lowered the error.
TEST(EarlyStopping, KeepsTheLowestValidationErrorAndCountsIterationsWithoutOne) {
    struct Case {
        const char* name;
        std::vector<double> validation;  // iteration 1, 2, ...
        int patience;
        int stopsAfter;  // the iteration whose answer is false; 0: none
        int kept;
    } cases[] = {
        {"falls, then rises", {5, 4, 3, 3.5, 3.6}, 2, 5, 3},
        {"a lower error starts the count again", {5, 6, 4, 7, 8}, 2, 5, 3},
        {"an equal error neither replaces nor restarts", {5, 4, 4, 4}, 2, 4, 2},
        {"a NaN is never lower", {5, kNaN, kNaN}, 2, 3, 1},
        {"every number is lower than a NaN of iteration 1", {kNaN, 7, 8}, 5, 0, 2},
        {"patience 1: the first iteration without a lower error", {2, 3}, 1, 2, 1},
        {"still falling", {9, 8, 7, 6}, 1, 0, 4},
    };
    // Example: {5, 4, 3, 3.5, 3.6} with patience 2 keeps iteration 3. Iterations 4 and 5 bring no
    // lower error, so the answer after 5 is false.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One trainable weight, set to the iteration's number: the point.
        TBasicNetwork network(2);
        network.SetLayer(0, new TSimpleInputLayer(&network, 0, 1));
        network.SetLayer(1, new TSimpleLayer(&network, 1, 1));
        network.GetLayer(1)->SetActFunction(ActLinear);
        network.SetInLayer(0);
        network.Connect(0, 1);
        size_t next = 0;
        // The callback receives the weights being judged and returns the next scripted error, so
        // it is called once per AfterIteration.
        TEarlyStopping stopping(
            &network,
            [&](const double* weights) {
                EXPECT_EQ(weights[0], static_cast<double>(next + 1));  // the iteration's point
                return c.validation[next++];
            },
            c.patience);
        EXPECT_FALSE(stopping.HasKept());
        int stopsAfter = 0;
        for (int iteration = 1; iteration <= static_cast<int>(c.validation.size()); ++iteration) {
            const double weight = iteration;
            network.SetWeights(&weight, 0);
            // The second argument, 100 plus the iteration, is what KeptError must return later,
            // which ties the kept error to the kept iteration.
            const bool goOn = stopping.AfterIteration(iteration, 100.0 + iteration);
            EXPECT_EQ(stopping.PatienceRanOut(), !goOn);
            if (!goOn) {
                stopsAfter = iteration;
                break;
            }
        }
        EXPECT_EQ(stopsAfter, c.stopsAfter);
        ASSERT_TRUE(stopping.HasKept());
        EXPECT_EQ(stopping.KeptIteration(), c.kept);
        EXPECT_EQ(stopping.KeptError(), 100.0 + c.kept);
        // LoadKept writes the kept weights back, so the single weight reads the number of the kept
        // iteration.
        stopping.LoadKept();
        double weight = 0.0;
        network.GetWeights(&weight, 0);
        EXPECT_EQ(weight, c.kept);
    }
}

}  // namespace
