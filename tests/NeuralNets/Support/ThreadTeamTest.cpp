#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "NeuralNets/Support/TThreadTeam.h"

// Every member runs its task once per Run, Run returns only when all are
// done, and the barrier holds every member until all have reached it.
TEST(ThreadTeam, RunsEveryMemberAndWaitsForAll) {
    for (int size : {1, 2, 3, 5}) {
        SCOPED_TRACE(size);
        TThreadTeam team(size);
        EXPECT_EQ(size, team.Size());
        std::vector<int> counts(static_cast<size_t>(size), 0);
        for (int round = 0; round < 200; ++round) {
            auto task = [&](int member) { ++counts[static_cast<size_t>(member)]; };
            team.Run(task);
        }
        for (int c : counts) EXPECT_EQ(200, c);

        // Phase k of every member sees every member's phase k-1 finished.
        std::vector<int> phase(static_cast<size_t>(size), 0);
        std::atomic<int> violations{0};
        auto phased = [&](int member) {
            for (int k = 1; k <= 50; ++k) {
                for (int other = 0; other < size; ++other) {
                    if (__atomic_load_n(&phase[static_cast<size_t>(other)], __ATOMIC_ACQUIRE) <
                        k - 1) {
                        ++violations;
                    }
                }
                team.Barrier();
                __atomic_store_n(&phase[static_cast<size_t>(member)], k, __ATOMIC_RELEASE);
                team.Barrier();
            }
        };
        team.Run(phased);
        EXPECT_EQ(0, violations.load());
    }
}

TEST(ThreadTeam, SharesAreContiguousAndCoverEverything) {
    for (size_t count : {0u, 1u, 7u, 100u}) {
        for (int members : {1, 2, 3, 8}) {
            size_t expected = 0;
            for (int m = 0; m < members; ++m) {
                size_t begin = 0, end = 0;
                ShareOf(count, m, members, &begin, &end);
                EXPECT_EQ(expected, begin);
                EXPECT_LE(end - begin, count / static_cast<size_t>(members) + 1);
                expected = end;
            }
            EXPECT_EQ(count, expected);
        }
    }
    EXPECT_GE(TThreadTeam::Processors(), 1);
}
