#include "NeuralNets/Support/MemoryBudget.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <fstream>
#include <string>

#include "DataObject/TLabelList.h"

namespace {

using Bytes = unsigned long long;
constexpr Bytes kUnlimited = ULLONG_MAX;

Bytes Times(Bytes a, Bytes b) { return BytesTimes(a, b); }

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

unsigned long long DataSetBytes(long long rows, long long valuesPerRow, bool labels) {
    // Per row: the input and the output values, each a heap block reached
    // through a pointer, and an optional label list.
    const Bytes values = Times(static_cast<Bytes>(std::max(valuesPerRow, 0LL)), sizeof(double));
    Bytes perRow = BytesPlus(values, 2 * (kHeapOverhead + sizeof(void*)));
    if (labels) perRow = BytesPlus(perRow, sizeof(TLabelList));
    return Times(static_cast<Bytes>(std::max(rows, 0LL)), perRow);
}
