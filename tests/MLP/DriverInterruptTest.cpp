#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "DriverFolder.h"
#include "FileHandler/DestinationFile.h"
#include "MLP/Interrupt.h"

// Interrupting a training run: the first SIGINT, SIGTERM or SIGHUP (a closed
// terminal) stops it after the current iteration, with the result printed
// and the network written; a second one ends the program at once without
// writing.
//
// To interrupt at a known point, the program's standard output is a pipe
// that the test has filled: the first progress line waits until the test
// reads, so training cannot get past its first iteration. The signal is
// sent once the program catches it (it does so from the start of training).
namespace {

class FullPipe {
public:
    FullPipe() {
        if (pipe2(ends, O_CLOEXEC) != 0) return;
        fcntl(ends[1], F_SETFL, O_NONBLOCK);
        const std::string block(512, '#');
        ssize_t put;
        while ((put = write(ends[1], block.data(), block.size())) > 0) filler += put;
        while (write(ends[1], "#", 1) == 1) ++filler;
        fcntl(ends[1], F_SETFL, 0);  // the program's writes must wait, not fail
    }
    ~FullPipe() {
        for (int end : ends) {
            if (end >= 0) close(end);
        }
    }
    bool Ready() const { return ends[0] >= 0 && filler > 0; }
    // In the program's process: the pipe becomes standard output.
    void BecomeStandardOutput() const { dup2(ends[1], STDOUT_FILENO); }
    // In the test, once the program runs: only the program writes.
    void CloseWriteEnd() {
        close(ends[1]);
        ends[1] = -1;
    }
    // Everything the program writes until it ends, without the filler.
    std::string Drain() {
        std::string text;
        char chunk[4096];
        ssize_t got;
        while ((got = read(ends[0], chunk, sizeof chunk)) > 0) {
            text.append(chunk, static_cast<size_t>(got));
        }
        return text.substr(static_cast<size_t>(filler));
    }

private:
    int ends[2] = {-1, -1};
    long filler = 0;
};

// Waits until condition holds (false after a minute).
bool Await(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Whether the process has a handler for the signal.
bool Catches(pid_t pid, int sig) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.compare(0, 7, "SigCgt:") == 0) {
            const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
            return (mask >> (sig - 1)) & 1u;
        }
    }
    return false;
}

// Whether the process has ended (it stays to be waited for).
bool Ended(pid_t pid) {
    siginfo_t info = {};
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == pid;
}

const char* kFirstNote =
    "Stopping after the current iteration; signal again to end at once without writing the "
    "network\n";
const char* kSecondNote = "Ended at once; the network was not written\n";

}  // namespace

class DriverInterrupt : public DriverFolder {
protected:
    // XOR takes 102 iterations to converge.
    std::string Parameters(const std::string& epochs, const std::string& destination,
                           const std::string& extra = "") {
        return "WeightFile : xor.wgt TrainingFile : xor.dat ErrorFunction : MeanSquaredError "
               "Epochs : " +
               epochs + " DestinationFile : " + destination + " " + extra;
    }
    // Starts a run of 50 iterations writing to destination, held in its first
    // iteration by pipe, and delivers sig once the program catches it; returns
    // when the program has said that it stops.
    pid_t StartAndInterrupt(FullPipe& pipe, int sig, const std::string& destination,
                            const std::string& extra = "") {
        WriteTextFile(dir + "/run.par", Parameters("50", destination, extra));
        pid_t pid = StartProgram({"run.par"}, dir, [&pipe] { pipe.BecomeStandardOutput(); });
        pipe.CloseWriteEnd();
        EXPECT_TRUE(Await([&] { return Catches(pid, sig); }));
        kill(pid, sig);
        EXPECT_TRUE(Await(
            [&] { return ReadTextFile(dir + "/.stderr").find(kFirstNote) != std::string::npos; }));
        return pid;
    }
};

TEST_F(DriverInterrupt, FirstSignalStopsAfterTheIterationAndWritesTheNetwork) {
    // What one iteration gives.
    WriteTextFile(dir + "/one.par", Parameters("1", "one.wgt"));
    ProgramRun one = RunProgram({"one.par"}, dir);
    ASSERT_EQ(one.status, 0);
    ASSERT_EQ(one.out, "Iteration 1:  Error = 0.50218\n1 0.50218\n");

    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        std::filesystem::remove(dir + "/stopped.wgt");
        FullPipe pipe;
        ASSERT_TRUE(pipe.Ready());
        pid_t pid = StartAndInterrupt(pipe, sig, "stopped.wgt");
        const std::string out = pipe.Drain();
        ProgramRun run = FinishProgram(pid, dir);

        EXPECT_EQ(run.status, 128 + sig) << sig;
        EXPECT_EQ(out, one.out) << sig;
        StopReport report = SplitStopLine(run.err);
        EXPECT_EQ(report.before, kFirstNote) << sig;
        EXPECT_EQ(report.reason, "interrupted") << sig;
        EXPECT_EQ(report.after, "") << sig;
        EXPECT_EQ(ReadTextFile(dir + "/stopped.wgt"), ReadTextFile(dir + "/one.wgt")) << sig;
    }
}

// With a validation set the run still reports and writes the kept network
// (after one iteration, that iteration's).
TEST_F(DriverInterrupt, FirstSignalWritesTheKeptNetwork) {
    WriteTextFile(dir + "/same.dat", ReadTextFile(dir + "/xor.dat"));
    WriteTextFile(dir + "/one.par", Parameters("1", "one.wgt"));
    ASSERT_EQ(RunProgram({"one.par"}, dir).status, 0);
    FullPipe pipe;
    ASSERT_TRUE(pipe.Ready());
    pid_t pid = StartAndInterrupt(pipe, SIGINT, "stopped.wgt", "ValidationFile : same.dat");
    const std::string out = pipe.Drain();
    ProgramRun run = FinishProgram(pid, dir);
    EXPECT_EQ(run.status, 128 + SIGINT);
    EXPECT_EQ(out, "Iteration 1:  Error = 0.50218\n1 0.50218\n");
    StopReport report = SplitStopLine(run.err);
    EXPECT_EQ(report.reason, "interrupted");
    EXPECT_EQ(report.after,
              "Kept: the network of iteration 1, error 0.50218, validation error 0.50218\n");
    EXPECT_EQ(WithoutRemark(ReadTextFile(dir + "/stopped.wgt")), ReadTextFile(dir + "/one.wgt"));
}

TEST_F(DriverInterrupt, SecondSignalEndsAtOnceWithoutWriting) {
    FullPipe pipe;
    ASSERT_TRUE(pipe.Ready());
    pid_t pid = StartAndInterrupt(pipe, SIGINT, "never.wgt");
    kill(pid, SIGTERM);
    // It ends with its first progress line still waiting to be written.
    EXPECT_TRUE(Await([&] { return Ended(pid); }));
    const std::string out = pipe.Drain();
    ProgramRun run = FinishProgram(pid, dir);

    EXPECT_EQ(run.status, 128 + SIGTERM);
    EXPECT_EQ(run.err, std::string(kFirstNote) + kSecondNote);
    EXPECT_EQ(out, "");
    EXPECT_FALSE(FileExists(dir + "/never.wgt"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir),
                            std::filesystem::directory_iterator()),
              3);  // xor.wgt, xor.dat, run.par: no temporary file either
}

// A program started in the background by a shell ignores SIGINT, and keeps
// ignoring it while it trains.
TEST_F(DriverInterrupt, AnIgnoredSignalStaysIgnored) {
    FullPipe pipe;
    ASSERT_TRUE(pipe.Ready());
    WriteTextFile(dir + "/run.par", Parameters("3", "out.wgt"));
    pid_t pid = StartProgram({"run.par"}, dir, [&pipe] {
        pipe.BecomeStandardOutput();
        signal(SIGINT, SIG_IGN);
    });
    pipe.CloseWriteEnd();
    ASSERT_TRUE(Await([&] { return Catches(pid, SIGTERM); }));
    EXPECT_FALSE(Catches(pid, SIGINT));
    kill(pid, SIGINT);
    const std::string out = pipe.Drain();
    ProgramRun run = FinishProgram(pid, dir);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(out.substr(out.size() - 10), "3 0.49976\n");
    EXPECT_EQ(SplitStopLine(run.err).reason, "iteration limit reached");
    EXPECT_TRUE(FileExists(dir + "/out.wgt"));
}

// A first interrupt during a checkpoint's write waits for the write and is
// then taken as any first interrupt: the run is asked to stop, and the file
// is whole. After a first interrupt nothing is held: the next one ends the
// program at once during the write, which leaves the old file.
TEST_F(DriverInterrupt, AFirstSignalDuringACheckpointWriteIsHeldUntilItIsDone) {
    const std::string path = dir + "/net.wgt";
    for (bool caughtBefore : {false, true}) {
        WriteTextFile(path, "old");
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            if (!freopen((dir + "/.stderr").c_str(), "w", stderr)) _exit(2);
            TInterruptHandler interrupt;
            if (caughtBefore) raise(SIGINT);
            TCheckpointWriteHold hold(interrupt.StopFlag());
            WriteFileSafely(path, "Cannot write network file", [&](std::ostream& out) {
                out << "half";
                out.flush();
                raise(SIGINT);
                if (interrupt.StopFlag()->load() != caughtBefore) _exit(3);
                out << " and whole";
            });
            _exit(interrupt.StopFlag()->load() && interrupt.FirstSignal() == SIGINT ? 0 : 4);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        const std::string err = ReadTextFile(dir + "/.stderr");
        if (!caughtBefore) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
            EXPECT_EQ(ReadTextFile(path), "half and whole");
            EXPECT_EQ(err, kFirstNote);
        } else {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
            EXPECT_EQ(ReadTextFile(path), "old");
            EXPECT_EQ(err, kFirstNote);
        }
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir),
                                std::filesystem::directory_iterator()),
                  4);  // xor.wgt, xor.dat, net.wgt, .stderr
    }
}
