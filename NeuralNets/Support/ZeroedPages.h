#ifndef NEURALNETS_SUPPORT_ZEROEDPAGES_H
#define NEURALNETS_SUPPORT_ZEROEDPAGES_H

#include <cstddef>

// A large array of doubles that starts as zeros, taken straight from the
// operating system: no page is touched (or zeroed by the program) before it
// is used. Throws std::length_error for a count whose size cannot be
// represented and std::bad_alloc when the system refuses.
//
// No transparent huge pages are asked for: where the system compacts memory
// for them on demand (its defrag setting "madvise", as here), asking made
// the first touch of 5.2 GB take 6 to 15 s against a steady 4 s with
// ordinary pages brought in from one thread.
class TZeroedPages {
public:
    explicit TZeroedPages(std::size_t count);
    ~TZeroedPages();
    TZeroedPages(const TZeroedPages&) = delete;
    TZeroedPages& operator=(const TZeroedPages&) = delete;

    // Brings every page in from this one thread, as zeros. Pages touched
    // first by several threads at once (the dense minimiser's kernels share
    // the rows of every column) fault into the kernel together and wait for
    // each other: on a 2-core machine 5.2 GB took 28 s that way, against
    // about 2 s from one thread.
    void Touch();

    double* Data() const { return cells; }
    std::size_t Size() const { return count; }

private:
    double* cells = nullptr;
    std::size_t count = 0;
    std::size_t bytes = 0;
};

#endif
