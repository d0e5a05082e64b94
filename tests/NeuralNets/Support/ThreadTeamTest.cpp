#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "NeuralNets/Support/TThreadTeam.h"

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitizer = true;
#else
constexpr bool kSanitizer = false;
#endif
#else
constexpr bool kSanitizer = false;
#endif

// The address space this process holds, in bytes (0 when unknown).
unsigned long long AddressSpace() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmSize:", 0) == 0) return std::stoull(line.substr(7)) * 1024;
    }
    return 0;
}

}  // namespace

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

// A member that comes late to a barrier finds the others asleep there, and
// wakes them; the phases still follow each other.
TEST(ThreadTeam, MembersThatSleepAtTheBarrierAreWoken) {
    TThreadTeam team(3);
    std::vector<int> phase(3, 0);
    std::atomic<int> violations{0};
    auto late = [&](int member) {
        for (int k = 1; k <= 3; ++k) {
            if (member == k % 3) std::this_thread::sleep_for(std::chrono::milliseconds(30));
            __atomic_store_n(&phase[static_cast<size_t>(member)], k, __ATOMIC_RELEASE);
            team.Barrier();
            for (int other = 0; other < 3; ++other) {
                if (__atomic_load_n(&phase[static_cast<size_t>(other)], __ATOMIC_ACQUIRE) < k) {
                    ++violations;
                }
            }
            team.Barrier();
        }
    };
    team.Run(late);
    EXPECT_EQ(0, violations.load());
    // Run's own wait for a slow member sleeps and is woken too.
    std::atomic<int> ran{0};
    auto slow = [&](int member) {
        if (member == 2) std::this_thread::sleep_for(std::chrono::milliseconds(30));
        ++ran;
    };
    team.Run(slow);
    EXPECT_EQ(3, ran.load());
}

// Under an address-space limit the system refuses most of 256 threads: the
// team stops those it started, starts again with half of them and works;
// it neither hangs nor ends the program.
TEST(ThreadTeam, ThreadsRefusedByTheSystemLeaveASmallerTeam) {
    if (kSanitizer) GTEST_SKIP() << "the sanitizers' own memory needs an unlimited address space";
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        alarm(60);  // a hang ends the child
        const unsigned long long held = AddressSpace();
        // Room for a few thread stacks (each of megabytes), not for 255.
        struct rlimit limit = {held + (48ULL << 20), held + (48ULL << 20)};
        if (held == 0 || setrlimit(RLIMIT_AS, &limit) != 0) _exit(2);
        int code = 0;
        {
            TThreadTeam team(256);
            if (team.Requested() != 256 || team.Size() >= 256 || team.Size() < 1) code = 3;
            if (team.StartFailure() != "Resource temporarily unavailable") code = 4;
            std::vector<int> counts(static_cast<size_t>(team.Size()), 0);
            auto task = [&](int member) {
                ++counts[static_cast<size_t>(member)];
                team.Barrier();
            };
            for (int round = 0; round < 20; ++round) team.Run(task);
            for (int c : counts) {
                if (c != 20) code = 5;
            }
        }
        _exit(code);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);

    // Without a limit every member starts.
    TThreadTeam team(4);
    EXPECT_EQ(team.Size(), 4);
    EXPECT_EQ(team.StartFailure(), "");
}

// The default count grows with the work per evaluation: one thread for a
// small network on a small data set, every processor for a large one.
TEST(ThreadTeam, DefaultCountFollowsTheWork) {
    const int all = TThreadTeam::Processors();
    struct Case {
        long long rows, weights;
        int threads;
    } cases[] = {
        {442, 121, 1},                // a small table, 10-10-1
        {150, 43, 1},                 // iris, 4-5-3
        {0, 0, 1},                    // nothing to do
        {60000, 100000, all},         // images through a wide network
        {10, 1 << 20, all},           // few rows, a huge dense update
        {1LL << 40, 1LL << 40, all},  // beyond any machine: no overflow
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DefaultThreads(c.rows, c.weights), c.threads) << c.rows << " x " << c.weights;
    }
    int last = 1;
    for (long long rows = 1; rows < (1LL << 30); rows *= 4) {
        const int threads = DefaultThreads(rows, 1000);
        EXPECT_GE(threads, last);
        last = threads;
    }
}
