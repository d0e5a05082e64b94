#ifndef NEURALNETS_TTHREADTEAM_H
#define NEURALNETS_TTHREADTEAM_H

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A fixed team of threads for fork-join work: Run hands every member one
// task number and returns when all have finished. The threads are created
// with the team and live until it is destroyed, so a training run creates
// them once; Run allocates nothing. A member that waits (for work, for the
// others at a barrier, for the end of a task) polls for a short while, then
// yields the processor, then sleeps until it is woken, so that a team larger
// than the processors free for it (a loaded machine) does not keep them
// busy with waiting.
//
// Work is split by the callers only where every sum keeps its order (rows of
// the data set for per-row work, weights for their sums over rows, elements
// of a vector), so results never depend on the number of threads.
class TThreadTeam {
public:
    // The largest team a run may ask for.
    static constexpr int kMaxThreads = 256;

    // A team of threads members (threads >= 1); the calling thread is member
    // 0. When the system refuses a thread (a limit on processes or on the
    // address space), the threads already started are stopped and joined,
    // and the team starts again with half as many members as had started
    // (down to the calling thread alone), leaving room for what the program
    // still needs under the same limit: Size() is then below Requested()
    // and StartFailure() says why. Making a team never fails for want of
    // threads.
    explicit TThreadTeam(int threads);
    ~TThreadTeam();
    TThreadTeam(const TThreadTeam&) = delete;
    TThreadTeam& operator=(const TThreadTeam&) = delete;

    int Size() const { return size; }
    // The number of members asked for.
    int Requested() const { return requested; }
    // The system's reason for refusing a thread ("Resource temporarily
    // unavailable"), or "" when every member asked for was started.
    const std::string& StartFailure() const { return startFailure; }

    // Runs task(member) for member = 0 .. Size()-1, member 0 on the calling
    // thread, and returns when every member is done.
    template <class Task>
    void Run(Task& task) {
        RunTask(&Invoke<Task>, &task);
    }

    // Inside a task of Run: returns when every member has called it (the
    // same number of times).
    void Barrier();

    // The number of processors this process may run on (at least 1).
    static int Processors();

private:
    using TaskFunction = void (*)(void* context, int member);
    template <class Task>
    static void Invoke(void* context, int member) {
        (*static_cast<Task*>(context))(member);
    }

    // Starts threads for members 1 .. members-1 until one is refused;
    // returns the number of members running (the calling thread included).
    int Start(int members);
    // Stops and joins every thread started.
    void Stop();
    void RunTask(TaskFunction function, void* context);
    // The loop of a started member; seen is the task generation at its start.
    void Work(int member, unsigned seen);

    int size = 1;
    int requested;
    std::string startFailure;
    std::vector<std::thread> threads;
    std::mutex mutex;
    std::condition_variable start;
    std::condition_variable done;
    std::atomic<unsigned> generation{0};
    std::atomic<int> pending{0};
    std::atomic<int> arrived{0};            // members at the current barrier
    std::atomic<unsigned> barrierRound{0};  // barriers passed
    std::atomic<int> barrierSleepers{0};    // members asleep at the barrier
    std::mutex barrierMutex;
    std::condition_variable barrierPassed;
    bool stopping = false;  // guarded by mutex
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

// The number of threads for work of rows rows through a network of weights
// weights when the user names none: one per kWorkPerThread of work per
// evaluation (rows x weights for the pass over the rows, weights^2 for the
// dense minimiser's update, which the team shares too), at least one and
// at most one per processor. Work below that is done faster by one thread
// than by a team that must meet at every barrier, above all on a machine
// whose other processors are busy.
int DefaultThreads(long long rows, long long weights);

// The team for a program's run: threads members, or DefaultThreads(rows,
// weights) when threads is 0. A team that could not start every member says
// so in one line on standard error ("cannot start 256 threads: Resource
// temporarily unavailable; going on with 24 threads") and goes on with the
// members it has.
std::unique_ptr<TThreadTeam> StartThreadTeam(int threads, long long rows, long long weights);

#endif
