#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <new>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "KQmessage/KQML.h"
#include "MLP/GroupAgreement.h"
#include "MLP/IterationHooks.h"
#include "MLP/RunReport.h"
#include "ProgramSupport/ProgramError.h"

// The parts of a run that can be checked without running the program.

namespace {

// A hook that records its calls into a shared log and gives a fixed answer.
class TRecordingHook : public TIterationHook {
public:
    TRecordingHook(std::string name, bool answer, std::vector<std::string>* log)
        : name(std::move(name)), answer(answer), log(log) {}
    bool AfterIteration(int iteration, double error) override {
        log->push_back(name + " " + std::to_string(iteration) + " " + std::to_string(error));
        return answer;
    }

private:
    std::string name;
    bool answer;
    std::vector<std::string>* log;
};

}  // namespace

// Every hook runs after every iteration, in the order added, even after one
// has asked to stop; the run goes on only when none asked.
TEST(IterationHooks, EveryHookRunsInOrderAndAnyOneStops) {
    std::vector<std::string> log;
    TRecordingHook first("first", true, &log), stop("stop", false, &log), last("last", true, &log);
    TIterationHooks hooks;
    EXPECT_TRUE(hooks.Empty());
    hooks.Add(&first);
    hooks.Add(&last);
    EXPECT_TRUE(hooks.AfterIteration(1, 0.5));
    TIterationHooks stopping;
    stopping.Add(&first);
    stopping.Add(&stop);
    stopping.Add(&last);
    EXPECT_FALSE(stopping.AfterIteration(2, 0.25));
    EXPECT_EQ(log,
              (std::vector<std::string>{"first 1 0.500000", "last 1 0.500000", "first 2 0.250000",
                                        "stop 2 0.250000", "last 2 0.250000"}));
}

// A problem travels between processes as one text and arrives whole, also
// with the separators of lines and fields a message may hold.
TEST(GroupAgreement, ProblemsSurviveTheirFlatForm) {
    TRunProblem plain = ProblemIn("Data file", "a b.dat", 7, "line one\nline two");
    TRunProblem fileLayer;
    fileLayer.file = "net.wgt";
    fileLayer.line = 12;
    fileLayer.message = "Error on File Open";
    fileLayer.fileLayer = true;
    fileLayer.cause = "No such file or directory";
    for (const TRunProblem& problem : {plain, fileLayer, Problem("")}) {
        const TRunProblem back = Unflatten(Flatten(problem));
        EXPECT_EQ(back.file, problem.file);
        EXPECT_EQ(back.line, problem.line);
        EXPECT_EQ(back.message, problem.message);
        EXPECT_EQ(back.fileLayer, problem.fileLayer);
        EXPECT_EQ(back.cause, problem.cause);
    }
    // A damaged text gives a problem, not an exception.
    EXPECT_EQ(Unflatten("x\x1fnot a number\x1fmessage").line, 0);
}

// One catch ladder for the whole run: each kind of exception becomes the
// line the user reads; running out of memory is about training only while
// the run trains.
TEST(RunReport, CaughtExceptionsBecomeTheirLines) {
    struct Case {
        const char* name;
        std::function<void()> thrower;
        bool training;
        std::string message;
    } cases[] = {
        {"program error", [] { throw ProgramError("Destination file x: Is a directory"); }, true,
         "Destination file x: Is a directory"},
        {"exception", [] { throw TException("Bad row", "Range", "Data::GetRow", nullptr); }, true,
         "Bad row\nRange\nData::GetRow"},
        {"no memory while training", [] { throw std::bad_alloc(); }, true,
         "Not enough memory to train this network on this data set"},
        {"no memory otherwise", [] { throw std::bad_alloc(); }, false, "Not enough memory"},
        {"too long while training", [] { throw std::length_error("vector"); }, true,
         "Not enough memory to train: vector"},
        {"other standard exception", [] { throw std::runtime_error("odd"); }, false,
         "Unexpected error: odd"},
        {"anything else", [] { throw 42; }, true, "Unexpected error of unknown kind"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            c.thrower();
            FAIL() << "nothing thrown";
        } catch (...) {
            const TRunProblem problem = CaughtProblem(c.training);
            EXPECT_EQ(problem.message, c.message);
            EXPECT_FALSE(problem.fileLayer);
        }
    }
}

// The result line holds the error in single precision, unless single
// precision cannot hold it: then the double is printed, never inf or 0 for
// a finite nonzero error.
TEST(RunReport, TheResultLineShowsErrorsBeyondSinglePrecision) {
    struct Case {
        int iterations;
        double error;
        const char* line;
    } cases[] = {
        {37, 0.01234567, "37 0.0123457\n"},
        {1, 1.03e300, "1 1.03e+300\n"},
        {2, -3.5e39, "2 -3.5e+39\n"},
        {3, 1e-50, "3 1e-50\n"},
        {4, 0.0, "4 0\n"},
        {5, 3.4028234663852886e38, "5 3.40282e+38\n"},  // the largest float itself
        {6, 1.0e-40, "6 9.99995e-41\n"},                // a subnormal float: still single precision
    };
    for (const Case& c : cases) {
        std::ostringstream out;
        std::streambuf* former = std::cout.rdbuf(out.rdbuf());
        PrintResult(c.iterations, c.error);
        std::cout.rdbuf(former);
        EXPECT_EQ(out.str(), c.line) << c.error;
    }
}
