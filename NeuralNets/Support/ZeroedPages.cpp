/*
 * Maps anonymous private memory, which the system hands out as zero-filled pages on first use;
 * Touch faults them in from one thread, and the destructor unmaps the same byte length.
 */
#include "NeuralNets/Support/ZeroedPages.h"

#include <sys/mman.h>

#include <limits>
#include <new>
#include <stdexcept>
#include <string>

TZeroedPages::TZeroedPages(std::size_t values) : count(values) {
    // Checked before multiplying, so the byte count cannot wrap around.
    if (count > std::numeric_limits<std::size_t>::max() / sizeof(double)) {
        throw std::length_error("no room for " + std::to_string(count) + " values");
    }
    bytes = count * sizeof(double);
    if (bytes == 0) bytes = sizeof(double);  // a valid pointer even for no values
    void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) throw std::bad_alloc();
    cells = static_cast<double*>(memory);
}

TZeroedPages::~TZeroedPages() { munmap(cells, bytes); }

void TZeroedPages::Touch() {
    constexpr std::size_t kPageValues = 4096 / sizeof(double);  // the smallest page
    volatile double* values = cells;
    // One store per 4096-byte step faults in each page; volatile keeps the compiler from dropping
    // the stores.
    for (std::size_t i = 0; i < count; i += kPageValues) values[i] = 0.0;
}
