#include "NeuralNets/Support/ZeroedPages.h"

#include <sys/mman.h>

#include <limits>
#include <new>
#include <stdexcept>
#include <string>

TZeroedPages::TZeroedPages(std::size_t values) : count(values) {
    if (count > std::numeric_limits<std::size_t>::max() / sizeof(double)) {
        throw std::length_error("no room for " + std::to_string(count) + " values");
    }
    bytes = count * sizeof(double);
    if (bytes == 0) bytes = sizeof(double);  // a valid pointer even for no values
    void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
    // Advice only: where huge pages are not offered the pages stay ordinary.
    madvise(memory, bytes, MADV_HUGEPAGE);
#endif
    cells = static_cast<double*>(memory);
}

TZeroedPages::~TZeroedPages() { munmap(cells, bytes); }
