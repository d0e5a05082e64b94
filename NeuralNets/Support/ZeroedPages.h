#ifndef NEURALNETS_SUPPORT_ZEROEDPAGES_H
#define NEURALNETS_SUPPORT_ZEROEDPAGES_H

#include <cstddef>

// A large array of doubles that starts as zeros, taken straight from the
// operating system: no page is touched (or zeroed by the program) before it
// is used, and transparent huge pages are asked for where the system offers
// them, so that the first touch of gigabytes costs a fraction of what it
// costs with ordinary pages. Throws std::length_error for a count whose size
// cannot be represented and std::bad_alloc when the system refuses.
class TZeroedPages {
public:
    explicit TZeroedPages(std::size_t count);
    ~TZeroedPages();
    TZeroedPages(const TZeroedPages&) = delete;
    TZeroedPages& operator=(const TZeroedPages&) = delete;

    double* Data() const { return cells; }
    std::size_t Size() const { return count; }

private:
    double* cells = nullptr;
    std::size_t count = 0;
    std::size_t bytes = 0;
};

#endif
