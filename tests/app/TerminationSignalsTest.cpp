// Termination signals reach the event loop as one request, only one holder takes them at a time,
// a repeated request ends the process, and the previous dispositions come back afterwards.
#include <QSignalSpy>
#include <csignal>
#include <gtest/gtest.h>

#include "app/TerminationSignals.h"

namespace {

// Raises real signals in the test process and watches how CTerminationSignals passes them on. The
// parameterised suite covers SIGTERM, SIGINT and SIGHUP, while the plain tests use SIGTERM alone.
// Requests are caught with a QSignalSpy, whose wait() runs an event loop, so they may arrive after
// raise() has returned. Signal dispositions belong to the whole process, so a holder left alive by
// one test would affect the next.
struct SignalCase {
    const char* name;
    int number;
};

class TerminationSignalTest : public ::testing::TestWithParam<SignalCase> {};

TEST_P(TerminationSignalTest, ReachesTheEventLoopAsOneRequest) {
    CTerminationSignals termination;
    ASSERT_TRUE(termination.IsActive());
    QSignalSpy requests(&termination, &CTerminationSignals::Requested);
    ASSERT_EQ(std::raise(GetParam().number), 0);
    // wait() only notices an emission made after it is called, so a request that has already
    // arrived must be found through count() first.
    ASSERT_TRUE(requests.count() > 0 || requests.wait(5000))
        << "no request within 5 s of " << GetParam().name;
    ASSERT_EQ(requests.count(), 1);
    EXPECT_EQ(requests.at(0).at(0).toInt(), GetParam().number);
}

INSTANTIATE_TEST_SUITE_P(Signals, TerminationSignalTest,
                         ::testing::Values(SignalCase{"SIGTERM", SIGTERM}, SignalCase{"SIGINT", SIGINT},
                                           SignalCase{"SIGHUP", SIGHUP}),
                         [](const auto& info) { return std::string(info.param.name); });

volatile std::sig_atomic_t gSeenByPrevious = 0;
extern "C" void RecordSignal(int number) {
    gSeenByPrevious = number;
}

TEST(CTerminationSignals, GiveThePreviousDispositionBack) {
    struct sigaction recording = {};
    recording.sa_handler = RecordSignal;
    sigemptyset(&recording.sa_mask);
    struct sigaction original = {};
    ASSERT_EQ(::sigaction(SIGTERM, &recording, &original), 0);
    {
        CTerminationSignals termination;
        ASSERT_TRUE(termination.IsActive());
        struct sigaction during = {};
        ::sigaction(SIGTERM, nullptr, &during);
        EXPECT_NE(during.sa_handler, &RecordSignal);
    }
    // Cleared once the holder is gone, so only the next raise() can set it. raise() returns after
    // the handler has run, so the value can be checked at once.
    gSeenByPrevious = 0;
    std::raise(SIGTERM);
    EXPECT_EQ(gSeenByPrevious, SIGTERM);
    ::sigaction(SIGTERM, &original, nullptr);
}

TEST(CTerminationSignals, OnlyOneHolderAtATime) {
    auto first = std::make_unique<CTerminationSignals>();
    CTerminationSignals second;
    ASSERT_TRUE(first->IsActive());
    EXPECT_FALSE(second.IsActive());
    QSignalSpy toFirst(first.get(), &CTerminationSignals::Requested);
    QSignalSpy toSecond(&second, &CTerminationSignals::Requested);
    std::raise(SIGTERM);
    ASSERT_TRUE(toFirst.count() > 0 || toFirst.wait(5000)) << "no request within 5 s of SIGTERM";
    EXPECT_EQ(toSecond.count(), 0);

    // The place becomes free when its holder is destroyed, even though the refused second object
    // still exists.
    first.reset();
    CTerminationSignals next;
    EXPECT_TRUE(next.IsActive());
}

TEST(TerminationSignalsDeathTest, ARepeatedRequestEndsTheProcessAtOnce) {
    // The threadsafe style runs the test binary anew for the child. Reaching _Exit(0) there would
    // fail the test, since death by SIGTERM is expected.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            CTerminationSignals termination;
            std::raise(SIGTERM); // queued for the event loop, which never runs here
            std::raise(SIGTERM);
            std::_Exit(0);
        },
        ::testing::KilledBySignal(SIGTERM), "");
}

} // namespace
