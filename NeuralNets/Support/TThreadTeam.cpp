#include "NeuralNets/Support/TThreadTeam.h"

#include <sched.h>

#include "KQmessage/KAssert.h"

namespace {

// Rounds of polling before a waiting thread blocks: long enough to bridge
// the gap between two phases of one evaluation, short enough not to keep a
// processor busy while another thread of the team needs it.
constexpr int kSpins = 4000;

inline void Pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

}  // namespace

TThreadTeam::TThreadTeam(int threads) : size(threads) {
    KASSERT(threads >= 1);
    this->threads.reserve(static_cast<std::size_t>(threads - 1));
    for (int member = 1; member < threads; ++member) {
        this->threads.emplace_back([this, member] { Work(member); });
    }
}

TThreadTeam::~TThreadTeam() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
        generation.fetch_add(1, std::memory_order_release);
    }
    start.notify_all();
    for (std::thread& thread : threads) thread.join();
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
    for (int spin = 0; spin < kSpins; ++spin) {
        if (pending.load(std::memory_order_acquire) == 0) return;
        Pause();
    }
    std::unique_lock<std::mutex> lock(mutex);
    done.wait(lock, [this] { return pending.load(std::memory_order_acquire) == 0; });
}

void TThreadTeam::Barrier() {
    if (size == 1) return;
    const unsigned round = barrierRound.load(std::memory_order_acquire);
    if (arrived.fetch_add(1, std::memory_order_acq_rel) == size - 1) {
        arrived.store(0, std::memory_order_relaxed);
        barrierRound.fetch_add(1, std::memory_order_acq_rel);
        return;
    }
    for (int spin = 0; barrierRound.load(std::memory_order_acquire) == round; ++spin) {
        if (spin < kSpins) {
            Pause();
        } else {
            sched_yield();
        }
    }
}

void TThreadTeam::Work(int member) {
    unsigned seen = 0;
    for (;;) {
        unsigned now = generation.load(std::memory_order_acquire);
        for (int spin = 0; spin < kSpins && now == seen; ++spin) {
            Pause();
            now = generation.load(std::memory_order_acquire);
        }
        TaskFunction function;
        void* context;
        {
            std::unique_lock<std::mutex> lock(mutex);
            start.wait(lock, [&] { return generation.load(std::memory_order_acquire) != seen; });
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
