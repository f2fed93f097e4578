// The session log beside a recording against every bad file, read as tune and the review window
// read it (LoadRecording) in a child process that is killed if it hangs: a FIFO nobody writes, a
// device, a sparse gigabyte, a file without end, and a log cut short while it is read (it was
// mapped, and the reader died of SIGBUS). Each gives the report period's times at once, and says
// why the log was not used. POSIX (FIFOs, sockets, inotify).
#include <gtest/gtest.h>

#include <sys/inotify.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "BoundedRun.h"
#include "RecordingFixture.h"
#include "TempDir.h"
#include "review/RecordingLoader.h"

namespace {

using namespace review_test;
using zelk::test::AnsweredAtOnce;
using zelk::test::BadFileKind;
using zelk::test::BadFileKinds;
using zelk::test::BoundedResult;
using zelk::test::RunBounded;

constexpr const char* kRecordingName = "Drelo7Pem4TOOL_20260501_140307_125.dat";
// The log of the session the recording was made in: its stamp is the recording's or earlier.
constexpr const char* kLogName = "Drelo7Pem4TOOL_20260501_140300_000.log";

// "<times from the log: 1 or 0>|<why the log was not used>" of the recording at path, loaded in a
// child process.
BoundedResult LoadBounded(const std::string& recording, const std::function<void()>& beforeLoad = {}) {
    return RunBounded([&] {
        if (beforeLoad) {
            beforeLoad();
        }
        std::string error;
        const std::optional<LoadedRecording> loaded = LoadRecording(recording, 50, error);
        if (!loaded) {
            return "not loaded|" + error;
        }
        return std::string(loaded->times.FromLogLines() ? "1|" : "0|") + loaded->times.LogProblem();
    });
}

TEST(SessionLogFile, EveryBadFileGivesThePeriodsTimesAtOnceAndSaysWhy) {
    // The words the reason holds, by the kind's place in BadFileKinds().
    const std::vector<std::string> says = {
        "is a folder, not a regular file",
        "is a FIFO (named pipe), not a regular file",
        "is a socket, not a regular file",
        "is a character device",
        "is a character device",
        "longer than 128 KiB, more than any the tool writes", // zeros: a line without end
        "",                                                   // /proc/self/pagemap: any reason
    };
    const std::vector<BadFileKind> kinds = BadFileKinds();
    ASSERT_EQ(kinds.size(), says.size());
    for (std::size_t k = 0; k < kinds.size(); ++k) {
        TempDir dir;
        const std::string recording = dir / kRecordingName;
        WriteFile(recording, RecordingOf(Scene(5, 5, 5, 5)));
        const std::string log = dir / kLogName;
        if (!kinds[k].make(log)) {
            std::printf("skipped: %s (not on this machine)\n", kinds[k].what);
            continue;
        }
        const BoundedResult r = LoadBounded(recording);
        EXPECT_TRUE(AnsweredAtOnce(r)) << kinds[k].what << ": " << r.Describe();
        EXPECT_EQ(r.answer.rfind("0|the session log " + log + " ", 0), 0u)
            << kinds[k].what << ": " << r.answer;
        EXPECT_NE(r.answer.find(says[k]), std::string::npos) << kinds[k].what << ": " << r.answer;
        EXPECT_NE(r.answer.find("; its times are not used"), std::string::npos)
            << kinds[k].what << ": " << r.answer;
    }
}

// A log of 64 MB of other lines with the recording's report lines last.
std::string WriteLongLog(const TempDir& dir, const std::vector<Report>& reports) {
    const std::string log = dir / kLogName;
    std::string text;
    const std::string filler = LogLine("14:03:00.500", "Something else the session logged, padding the line");
    while (text.size() < (64u << 20)) {
        text += filler;
    }
    for (std::size_t i = 0; i < reports.size(); ++i) {
        char clock[16];
        std::snprintf(clock, sizeof(clock), "14:03:%02zu.%03zu", std::size_t(8 + i / 20), (i % 20) * 50);
        text += LogLine(clock, ReportLogText(reports[i]));
    }
    WriteText(log, text);
    return log;
}

// Cuts log to 4 KiB as soon as one of events happens to it (a thread of the calling process).
void CutOn(const std::string& log, std::uint32_t events) {
    const int watch = inotify_init1(IN_CLOEXEC);
    if (watch < 0 || inotify_add_watch(watch, log.c_str(), events) < 0) {
        std::printf("no inotify: the log is not cut\n");
        return;
    }
    std::thread([watch, log] {
        char happened[4096];
        if (read(watch, happened, sizeof(happened)) > 0 && truncate(log.c_str(), 4096) != 0) {
            std::perror("truncate");
        }
    }).detach();
}

// A log cut short while it is read: the reading ends with a clear message, never with a signal.
// The log is cut as soon as the reader has read from it.
TEST(SessionLogFile, ALogThatShrinksWhileReadEndsTheReadingWithAMessage) {
    TempDir dir;
    const std::string recording = dir / kRecordingName;
    const std::vector<Report> reports = Scene(3, 3, 3, 3);
    WriteFile(recording, RecordingOf(reports));
    const std::string log = WriteLongLog(dir, reports);
    const BoundedResult r = LoadBounded(recording, [&] { CutOn(log, IN_ACCESS); });
    ASSERT_TRUE(r.finished && r.signal == 0) << r.Describe();
    EXPECT_LT(r.seconds, zelk::test::kAnswerSeconds) << r.Describe();
    EXPECT_EQ(r.answer.rfind("0|the session log " + log + " shrank while it was read (from ", 0), 0u)
        << r.answer;
}

// The log cut as soon as it is opened, so before or while it is read (a mapped log was read past
// its new end: SIGBUS): whatever the moment, the reader ends by itself, without a signal.
TEST(SessionLogFile, ALogCutAsItIsOpenedNeverStopsTheReader) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        TempDir dir;
        const std::string recording = dir / kRecordingName;
        const std::vector<Report> reports = Scene(3, 3, 3, 3);
        WriteFile(recording, RecordingOf(reports));
        const std::string log = WriteLongLog(dir, reports);
        const BoundedResult r = LoadBounded(recording, [&] { CutOn(log, IN_OPEN); });
        ASSERT_TRUE(r.finished && r.signal == 0) << "attempt " << attempt << ": " << r.Describe();
        EXPECT_EQ(r.answer.rfind("0|", 0), 0u) << r.answer;
    }
}

} // namespace
