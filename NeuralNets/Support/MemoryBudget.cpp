#include "NeuralNets/Support/MemoryBudget.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <fstream>
#include <string>

#include "DataObject/TLabelList.h"
#include "NeuralNets/TBasicNetwork.h"
#include "NeuralNets/TBasicNeuron.h"
#include "NeuralNets/TEmptyConnections.h"

namespace {

using Bytes = unsigned long long;
constexpr Bytes kUnlimited = ULLONG_MAX;

// The allocator's bookkeeping of one block on the heap (header and
// rounding), and the least it hands out.
constexpr Bytes kHeapOverhead = 16;
constexpr Bytes kHeapMinimum = 32;

Bytes HeapBlock(Bytes size) { return std::max(kHeapMinimum, size + kHeapOverhead); }

// a * b, or kUnlimited when it does not fit.
Bytes Times(Bytes a, Bytes b) { return (b != 0 && a > kUnlimited / b) ? kUnlimited : a * b; }
Bytes Plus(Bytes a, Bytes b) { return a > kUnlimited - b ? kUnlimited : a + b; }

// A value of /proc/meminfo in bytes, kUnlimited when it is not there.
Bytes MemInfo(const char* key) {
    std::ifstream in("/proc/meminfo");
    std::string name;
    Bytes kilobytes = 0;
    std::string unit;
    while (in >> name >> kilobytes) {
        std::getline(in, unit);
        if (name == key) return Times(kilobytes, 1024);
    }
    return kUnlimited;
}

// The first number of a file (a control group limit), kUnlimited when the
// file is missing or says "max".
Bytes NumberInFile(const char* path) {
    std::ifstream in(path);
    Bytes value = 0;
    if (!(in >> value)) return kUnlimited;
    return value;
}

// Field index (0-based) of /proc/self/statm in bytes: 0 the whole address
// space, 5 data and stack.
Bytes MappedNow(int field) {
    std::ifstream in("/proc/self/statm");
    Bytes pages = 0;
    for (int i = 0; i <= field; ++i) {
        if (!(in >> pages)) return 0;
    }
    return Times(pages, static_cast<Bytes>(sysconf(_SC_PAGESIZE)));
}

// What a resource limit leaves, given what is in use already.
Bytes LimitLeft(int resource, int statmField) {
    struct rlimit limit;
    if (getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return kUnlimited;
    Bytes used = MappedNow(statmField);
    Bytes allowed = static_cast<Bytes>(limit.rlim_cur);
    return allowed > used ? allowed - used : 0;
}

}  // namespace

extern "C" unsigned long long KestranMemoryCeiling() __attribute__((weak));

unsigned long long AvailableMemory() {
    Bytes available = MemInfo("MemAvailable:");
    if (available == kUnlimited) {
        long pages = sysconf(_SC_AVPHYS_PAGES);
        if (pages > 0)
            available = Times(static_cast<Bytes>(pages), static_cast<Bytes>(sysconf(_SC_PAGESIZE)));
    }
    available = std::min(available, LimitLeft(RLIMIT_AS, 0));
    available = std::min(available, LimitLeft(RLIMIT_DATA, 5));
    available = std::min(available, NumberInFile("/sys/fs/cgroup/memory.max"));
    available = std::min(available, NumberInFile("/sys/fs/cgroup/memory/memory.limit_in_bytes"));
    if (KestranMemoryCeiling != nullptr) available = std::min(available, KestranMemoryCeiling());
    return available;
}

std::string FormatBytes(unsigned long long bytes) {
    if (bytes < 1000) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
    const char* units[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
    double value = static_cast<double>(bytes) / 1000.0;
    int unit = 0;
    while (value >= 999.95 && unit < 5) {
        value /= 1000.0;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
    return text;
}

unsigned long long LayerBytes(long long neurons, bool gainNeurons) {
    const Bytes perNeuron =
        (gainNeurons ? sizeof(TGainNeuron) : sizeof(TBasicNeuron)) + sizeof(double);
    return Plus(Times(static_cast<Bytes>(std::max(neurons, 0LL)), perNeuron), 2 * kHeapMinimum);
}

unsigned long long BlockBytes(long long fromNeurons, long long toNeurons) {
    const Bytes from = static_cast<Bytes>(std::max(fromNeurons, 0LL));
    const Bytes to = static_cast<Bytes>(std::max(toNeurons, 0LL));
    const Bytes weights = Times(Times(from, to), sizeof(double) + 1);
    const Bytes index = Times(Plus(from, to), 2 * sizeof(void*));
    return Plus(Plus(weights, index), 4 * kHeapMinimum);
}

unsigned long long BlockMatrixBytes(long long numLayers) {
    const Bytes n = static_cast<Bytes>(std::max(numLayers, 0LL));
    const Bytes perBlock = HeapBlock(sizeof(TEmptyConnections)) + sizeof(void*);
    return Plus(Times(Times(n, n), perBlock), Times(n, 2 * sizeof(void*)));
}

unsigned long long NetworkBytes(TBasicNetwork* network) {
    const int n = network->GetNumLayers();
    Bytes total = BlockMatrixBytes(n);
    for (int i = 0; i < n; ++i) {
        TBasicLayer* layer = network->GetLayer(i);
        if (layer != nullptr)
            total = Plus(total, LayerBytes(layer->GetNumNeurons(), layer->HasGainNeurons()));
    }
    for (int from = 0; from < n; ++from) {
        for (int to = 0; to < n; ++to) {
            if (!network->GetConnections(from, to)->IsConnected()) continue;
            TBasicLayer* source = network->GetLayer(from);
            TBasicLayer* target = network->GetLayer(to);
            if (source == nullptr || target == nullptr) continue;
            total = Plus(total, BlockBytes(source->GetNumNeurons(), target->GetNumNeurons()));
        }
    }
    return total;
}

unsigned long long DataSetBytes(long long rows, long long valuesPerRow, bool labels) {
    // Per row: the input and the output values, each a heap block reached
    // through a pointer, and an optional label list.
    const Bytes values = Times(static_cast<Bytes>(std::max(valuesPerRow, 0LL)), sizeof(double));
    Bytes perRow = Plus(values, 2 * (kHeapOverhead + sizeof(void*)));
    if (labels) perRow = Plus(perRow, sizeof(TLabelList));
    return Times(static_cast<Bytes>(std::max(rows, 0LL)), perRow);
}
