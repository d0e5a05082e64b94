#include "NeuralNets/Support/TThreadTeam.h"

#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <new>
#include <system_error>

#include "KQmessage/KAssert.h"

namespace {

// A waiting member first polls kSpins times (a few microseconds: the gap
// between two phases of one evaluation when every member has a processor),
// then yields the processor kYields times (a member that waits for one
// without a processor lets it run), then sleeps until it is woken.
constexpr int kSpins = 1000;
constexpr int kYields = 50;

// Work per evaluation that pays for one more thread, in multiply-adds: about
// a millisecond of one processor's work, long against what a team spends
// meeting at its barriers, even when a waiting member must be scheduled again.
constexpr long long kWorkPerThread = 2000000;

inline void Pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// Waits until done() holds: polls, yields, then calls sleep(), which
// returns once done() holds.
template <class Done, class Sleep>
void WaitUntil(Done done, Sleep sleep) {
    for (int spin = 0; spin < kSpins; ++spin) {
        if (done()) return;
        Pause();
    }
    for (int yield = 0; yield < kYields; ++yield) {
        if (done()) return;
        sched_yield();
    }
    if (!done()) sleep();
}

}  // namespace

TThreadTeam::TThreadTeam(int threads) : requested(threads) {
    KASSERT(threads >= 1);
    int members = threads;
    for (;;) {
        const int started = Start(members);
        if (started == members) break;
        Stop();
        members = std::max(1, started / 2);
    }
}

TThreadTeam::~TThreadTeam() { Stop(); }

int TThreadTeam::Start(int members) {
    stopping = false;  // no member runs yet
    threads.reserve(static_cast<std::size_t>(members - 1));
    const unsigned now = generation.load(std::memory_order_relaxed);
    for (int member = 1; member < members; ++member) {
        try {
            threads.emplace_back([this, member, now] { Work(member, now); });
        } catch (const std::system_error& error) {
            startFailure = error.code().message();
            break;
        } catch (const std::bad_alloc&) {
            startFailure = std::strerror(ENOMEM);
            break;
        }
    }
    size = 1 + static_cast<int>(threads.size());
    return size;
}

void TThreadTeam::Stop() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
        generation.fetch_add(1, std::memory_order_release);
    }
    start.notify_all();
    for (std::thread& thread : threads) thread.join();
    threads.clear();
    size = 1;
}

int TThreadTeam::Processors() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0) return count;
    }
    const unsigned hardware = std::thread::hardware_concurrency();
    return hardware > 0 ? static_cast<int>(hardware) : 1;
}

void TThreadTeam::RunTask(TaskFunction function, void* context) {
    if (size == 1) {
        function(context, 0);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        taskFunction = function;
        taskContext = context;
        pending.store(size - 1, std::memory_order_relaxed);
        generation.fetch_add(1, std::memory_order_release);
    }
    start.notify_all();
    function(context, 0);
    auto finished = [this] { return pending.load(std::memory_order_acquire) == 0; };
    WaitUntil(finished, [&] {
        std::unique_lock<std::mutex> lock(mutex);
        done.wait(lock, finished);
    });
}

void TThreadTeam::Barrier() {
    if (size == 1) return;
    const unsigned round = barrierRound.load(std::memory_order_acquire);
    if (arrived.fetch_add(1, std::memory_order_acq_rel) == size - 1) {
        arrived.store(0, std::memory_order_relaxed);
        barrierRound.fetch_add(1, std::memory_order_seq_cst);
        // A sleeper counts itself before it looks at the round for the last
        // time, under barrierMutex: either it sees the new round or it is
        // counted here and woken.
        if (barrierSleepers.load(std::memory_order_seq_cst) > 0) {
            std::lock_guard<std::mutex> lock(barrierMutex);
            barrierPassed.notify_all();
        }
        return;
    }
    auto passed = [&] { return barrierRound.load(std::memory_order_acquire) != round; };
    WaitUntil(passed, [&] {
        std::unique_lock<std::mutex> lock(barrierMutex);
        barrierSleepers.fetch_add(1, std::memory_order_seq_cst);
        while (barrierRound.load(std::memory_order_seq_cst) == round) barrierPassed.wait(lock);
        barrierSleepers.fetch_sub(1, std::memory_order_relaxed);
    });
}

void TThreadTeam::Work(int member, unsigned seen) {
    for (;;) {
        auto posted = [&] { return generation.load(std::memory_order_acquire) != seen; };
        TaskFunction function;
        void* context;
        WaitUntil(posted, [] {});
        {
            std::unique_lock<std::mutex> lock(mutex);
            start.wait(lock, posted);
            seen = generation.load(std::memory_order_acquire);
            if (stopping) return;
            function = taskFunction;
            context = taskContext;
        }
        function(context, member);
        if (pending.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            std::lock_guard<std::mutex> lock(mutex);
            done.notify_one();
        }
    }
}

int DefaultThreads(long long rows, long long weights) {
    const long long r = std::max(rows, 0LL);
    const long long w = std::max(weights, 0LL);
    // Both products stay far inside a long long for any network and data
    // set that fit in memory; the sum is bounded before it is divided.
    const long long work = std::min(r, kWorkPerThread * 1024) * std::min(w, 1LL << 20) +
                           std::min(w, 1LL << 20) * std::min(w, 1LL << 20);
    const long long threads = std::max(1LL, work / kWorkPerThread);
    return static_cast<int>(std::min<long long>(threads, TThreadTeam::Processors()));
}

std::unique_ptr<TThreadTeam> StartThreadTeam(int threads, long long rows, long long weights) {
    const int members = threads > 0 ? threads : DefaultThreads(rows, weights);
    auto team = std::make_unique<TThreadTeam>(members);
    if (team->Size() < team->Requested()) {
        std::cerr << "cannot start " << team->Requested() << " threads: " << team->StartFailure()
                  << "; going on with " << team->Size()
                  << (team->Size() == 1 ? " thread" : " threads") << std::endl;
    }
    return team;
}
