#ifndef NEURALNETS_TTHREADTEAM_H
#define NEURALNETS_TTHREADTEAM_H

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>
#include <vector>

// A fixed team of threads for fork-join work: Run hands every member one
// task number and returns when all have finished. The threads are created
// with the team and live until it is destroyed, so a training run creates
// them once; Run allocates nothing. Members wait for work by spinning for a
// short while, then by blocking, so a team larger than the machine still
// makes progress.
//
// Work is split by the callers only where every sum keeps its order (rows of
// the data set for per-row work, weights for their sums over rows, elements
// of a vector), so results never depend on the number of threads.
class TThreadTeam {
public:
    // The largest team a run may ask for.
    static constexpr int kMaxThreads = 256;

    // threads >= 1; the calling thread is member 0.
    explicit TThreadTeam(int threads);
    ~TThreadTeam();
    TThreadTeam(const TThreadTeam&) = delete;
    TThreadTeam& operator=(const TThreadTeam&) = delete;

    int Size() const { return size; }

    // Runs task(member) for member = 0 .. Size()-1, member 0 on the calling
    // thread, and returns when every member is done.
    template <class Task>
    void Run(Task& task) {
        RunTask(&Invoke<Task>, &task);
    }

    // Inside a task of Run: returns when every member has called it (the
    // same number of times). Waits by spinning, then by yielding the
    // processor, so it costs little between phases of one task.
    void Barrier();

    // The number of processors this process may run on (at least 1).
    static int Processors();

private:
    using TaskFunction = void (*)(void* context, int member);
    template <class Task>
    static void Invoke(void* context, int member) {
        (*static_cast<Task*>(context))(member);
    }

    void RunTask(TaskFunction function, void* context);
    void Work(int member);

    int size;
    std::vector<std::thread> threads;
    std::mutex mutex;
    std::condition_variable start;
    std::condition_variable done;
    std::atomic<unsigned> generation{0};
    std::atomic<int> pending{0};
    std::atomic<int> arrived{0};            // members at the current barrier
    std::atomic<unsigned> barrierRound{0};  // barriers passed
    bool stopping = false;                  // guarded by mutex
    TaskFunction taskFunction = nullptr;
    void* taskContext = nullptr;
};

// The share [begin, end) of count items for member of members: contiguous,
// in order, sizes differing by at most one.
inline void ShareOf(std::size_t count, int member, int members, std::size_t* begin,
                    std::size_t* end) {
    const std::size_t m = static_cast<std::size_t>(members);
    const std::size_t k = static_cast<std::size_t>(member);
    *begin = count * k / m;
    *end = count * (k + 1) / m;
}

#endif
