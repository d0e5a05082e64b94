// The message-passing flavour: the processes mpirun started, over MPI.
// Only bytes and integers travel: no reduction of MPI ever adds doubles, so
// every sum keeps the order the library gives it.

#include <mpi.h>

#include <climits>
#include <cstddef>
#include <vector>

#include "Distributed/Processes.h"
#include "KQmessage/KAssert.h"

namespace {

// MPI counts are int: a size above INT_MAX fails the assertion instead of wrapping to a negative
// count.
int Count(std::size_t size) {
    KASSERT(size <= static_cast<std::size_t>(INT_MAX));  // a few vectors of the weights
    return static_cast<int>(size);
}

class TMpiProcesses final : public TProcessGroup {
public:
    // MPI_Init must already have run, as StartProcesses does before making this object; rank and
    // size then stay fixed.
    TMpiProcesses() {
        MPI_Comm_rank(MPI_COMM_WORLD, &rank);
        MPI_Comm_size(MPI_COMM_WORLD, &size);
    }
    int Rank() const override { return rank; }
    int Size() const override { return size; }
    unsigned long long BytesSent() const override { return sent; }

    // Collective: every process must call it at the same point. Counts go first so that each
    // process can size its receive buffer. Offsets are their running sums: counts 3, 0 and 2 give
    // offsets 0, 3 and 3 and a total of 5, and rank r's values are copied out from offset r.
    void AllGather(const std::vector<double>& mine,
                   std::vector<std::vector<double>>* all) override {
        int count = Count(mine.size());
        std::vector<int> counts(static_cast<std::size_t>(size));
        MPI_Allgather(&count, 1, MPI_INT, counts.data(), 1, MPI_INT, MPI_COMM_WORLD);
        std::vector<int> offsets(static_cast<std::size_t>(size), 0);
        std::size_t total = 0;
        for (int r = 0; r < size; ++r) {
            offsets[static_cast<std::size_t>(r)] = Count(total);
            total += static_cast<std::size_t>(counts[static_cast<std::size_t>(r)]);
        }
        received.resize(total);
        MPI_Allgatherv(mine.data(), count, MPI_DOUBLE, received.data(), counts.data(),
                       offsets.data(), MPI_DOUBLE, MPI_COMM_WORLD);
        // Every other process receives this process's values.
        sent += (sizeof(int) + mine.size() * sizeof(double)) * static_cast<std::size_t>(size - 1);
        all->resize(static_cast<std::size_t>(size));
        for (int r = 0; r < size; ++r) {
            const double* first = received.data() + offsets[static_cast<std::size_t>(r)];
            (*all)[static_cast<std::size_t>(r)].assign(first,
                                                       first + counts[static_cast<std::size_t>(r)]);
        }
    }

    // Collective OR of the flags: true on every process as soon as one process passes true.
    bool Any(bool mine) override {
        int flag = mine ? 1 : 0;
        int any = 0;
        MPI_Allreduce(&flag, &any, 1, MPI_INT, MPI_LOR, MPI_COMM_WORLD);
        return any != 0;
    }

    std::string FirstText(const std::string& mine) override {
        // The lowest rank with a text, known to all; then its text to rank 0.
        int candidate = mine.empty() ? size : rank;
        // A process without text offers size, which is above every rank, so the minimum equals
        // size only when all texts are empty; then every process returns the empty text.
        int first = size;
        MPI_Allreduce(&candidate, &first, 1, MPI_INT, MPI_MIN, MPI_COMM_WORLD);
        if (first == size) return std::string();
        if (first == 0) return rank == 0 ? mine : std::string("1");
        // Length goes first (tag 0), then the bytes (tag 1), so that rank 0 can size its string
        // before the second receive. Processes other than rank 0 return "1", not the text.
        if (rank == first) {
            int length = Count(mine.size());
            MPI_Send(&length, 1, MPI_INT, 0, 0, MPI_COMM_WORLD);
            MPI_Send(mine.data(), length, MPI_CHAR, 0, 1, MPI_COMM_WORLD);
        }
        if (rank != 0) return std::string("1");
        int length = 0;
        MPI_Recv(&length, 1, MPI_INT, first, 0, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
        std::string text(static_cast<std::size_t>(length), '\0');
        MPI_Recv(&text[0], length, MPI_CHAR, first, 1, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
        return text;
    }

private:
    int rank = 0;
    int size = 1;
    std::vector<double> received;
    unsigned long long sent = 0;
};

}  // namespace

std::unique_ptr<TProcessGroup> StartProcesses(int* argc, char*** argv) {
    MPI_Init(argc, argv);
    return std::make_unique<TMpiProcesses>();
}

// The group is dropped before MPI ends; a status of 0 is turned into 1 so that an abort never
// reports success.
void EndProcesses(std::unique_ptr<TProcessGroup> group, int status, bool together) {
    group.reset();
    if (!together) MPI_Abort(MPI_COMM_WORLD, status == 0 ? 1 : status);
    MPI_Finalize();
}
