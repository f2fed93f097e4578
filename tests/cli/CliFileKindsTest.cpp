// zelk-radar against every bad file, each command in a child process that is killed if it hangs:
// decode of a FIFO or of a link to /dev/zero waited for ever, tune --marks of /dev/zero grew to
// gigabytes, a FIFO as the marks or the facts beside a recording hung tune, params set PORT FIFO
// hung before the port was opened. Each answers at once with its exit status and one line naming
// the file and what it is. POSIX (FIFOs, sockets, devices, /proc).
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "BoundedRun.h"
#include "RecordingFixture.h"
#include "TempDir.h"
#include "cli/ZelkRadarCli.h"

namespace {

using zelk::test::AnsweredAtOnce;
using zelk::test::BadFileKind;
using zelk::test::BadFileKinds;
using zelk::test::BoundedResult;
using zelk::test::RunBounded;

constexpr const char* kStem = "Drelo7Pem4TOOL_20260501_140307_125";

// "<exit status>|<standard error>" of the command, run in a child process.
BoundedResult RunCommand(std::vector<std::string> args) {
    return RunBounded([args] {
        std::vector<const char*> argv = {"zelk-radar"};
        for (const std::string& arg : args) {
            argv.push_back(arg.c_str());
        }
        std::ostringstream out;
        std::ostringstream err;
        const int status = zelk::cli::RunZelkRadar(int(argv.size()), argv.data(), out, err);
        return std::to_string(status) + "|" + err.str();
    });
}

bool IsRegularKind(const BadFileKind& kind) {
    const std::string what = kind.what;
    return what.find("sparse") != std::string::npos || what.find("pagemap") != std::string::npos;
}

// A recording of a few reports, named as the tool names it, in dir.
std::string GoodRecording(const TempDir& dir) {
    const std::string recording = dir / (std::string(kStem) + ".dat");
    review_test::WriteFile(recording, review_test::RecordingOf(review_test::Scene(4, 4, 4, 4)));
    return recording;
}

TEST(DecodeFileKinds, ANamedFileThatIsNoRegularFileIsRefusedAtOnce) {
    for (const BadFileKind& kind : BadFileKinds()) {
        if (IsRegularKind(kind)) {
            continue; // a regular file of any size is a recording to decode
        }
        TempDir dir;
        const std::string path = dir / "in.dat";
        if (!kind.make(path)) {
            std::printf("skipped: %s (not on this machine)\n", kind.what);
            continue;
        }
        const BoundedResult r = RunCommand({"decode", path});
        EXPECT_TRUE(AnsweredAtOnce(r)) << kind.what << ": " << r.Describe();
        const std::string kindWords = std::string(kind.says).substr(0, std::string(kind.says).find(", not"));
        EXPECT_EQ(r.answer,
                  "2|zelk-radar: " + path + ": cannot be read (" +
                      (kindWords == "a character device" ? "a character device (a terminal or serial port)"
                                                         : kindWords) +
                      ", not a recording; only a regular file is read)\n")
            << kind.what;
    }
}

TEST(TuneFileKinds, MarksGivenWithMarksThatAreNoGoodFileAreRefusedAtOnce) {
    for (const BadFileKind& kind : BadFileKinds()) {
        TempDir dir;
        const std::string recording = GoodRecording(dir);
        const std::string marks = dir / "given.marks.csv";
        if (!kind.make(marks)) {
            std::printf("skipped: %s (not on this machine)\n", kind.what);
            continue;
        }
        const BoundedResult r = RunCommand({"tune", recording, "--marks", marks});
        EXPECT_TRUE(AnsweredAtOnce(r)) << kind.what << ": " << r.Describe();
        EXPECT_EQ(r.answer.rfind("2|zelk-radar: " + marks + ": cannot be read (", 0), 0u)
            << kind.what << ": " << r.answer;
        EXPECT_NE(r.answer.find(kind.says), std::string::npos) << kind.what << ": " << r.answer;
    }
}

TEST(TuneFileKinds, MarksBesideTheRecordingThatAreNoGoodFileAreRefusedAtOnce) {
    for (const BadFileKind& kind : BadFileKinds()) {
        TempDir dir;
        const std::string recording = GoodRecording(dir);
        const std::string marks = dir / (std::string(kStem) + ".marks.csv");
        if (!kind.make(marks)) {
            continue;
        }
        const BoundedResult r = RunCommand({"tune", recording});
        EXPECT_TRUE(AnsweredAtOnce(r)) << kind.what << ": " << r.Describe();
        EXPECT_EQ(r.answer.rfind("2|zelk-radar: " + marks + ": cannot be read (", 0), 0u)
            << kind.what << ": " << r.answer;
        EXPECT_NE(r.answer.find(kind.says), std::string::npos) << kind.what << ": " << r.answer;
    }
}

// The facts are not needed for the figures: a bad facts file is named, and tune goes on.
TEST(TuneFileKinds, FactsBesideTheRecordingThatAreNoGoodFileAreNamedAndTuneGoesOn) {
    for (const BadFileKind& kind : BadFileKinds()) {
        TempDir dir;
        const std::string recording = GoodRecording(dir);
        review_test::WriteText(dir / (std::string(kStem) + ".marks.csv"),
                               "frame,truth,distance_cm\n0,empty,\n4,present,\n");
        const std::string facts = dir / (std::string(kStem) + ".json");
        if (!kind.make(facts)) {
            continue;
        }
        const BoundedResult r = RunCommand({"tune", recording, "--json"});
        EXPECT_TRUE(AnsweredAtOnce(r)) << kind.what << ": " << r.Describe();
        EXPECT_EQ(r.answer.rfind("0|zelk-radar: " + facts + ": cannot be read (", 0), 0u)
            << kind.what << ": " << r.answer;
        EXPECT_NE(r.answer.find(kind.says), std::string::npos) << kind.what << ": " << r.answer;
        EXPECT_NE(r.answer.find("; its parameters are not known\n"), std::string::npos)
            << kind.what << ": " << r.answer;
    }
}

// params set reads its file before it opens the port: the port here does not exist, and a bad file
// is said first.
TEST(ParamsSetFileKinds, AParameterFileThatIsNoGoodFileIsRefusedBeforeThePortIsOpened) {
    for (const BadFileKind& kind : BadFileKinds()) {
        TempDir dir;
        const std::string file = dir / "tuned.xml";
        if (!kind.make(file)) {
            continue;
        }
        const BoundedResult r = RunCommand({"params", "set", dir / "no-such-port", file});
        EXPECT_TRUE(AnsweredAtOnce(r)) << kind.what << ": " << r.Describe();
        EXPECT_EQ(r.answer.rfind("2|zelk-radar: " + file + ": cannot be read (", 0), 0u)
            << kind.what << ": " << r.answer;
        EXPECT_NE(r.answer.find(kind.says), std::string::npos) << kind.what << ": " << r.answer;
    }
    TempDir dir;
    const std::string large = dir / "large.xml";
    review_test::WriteText(large, "<AppConfig nOffTime=\"3\"" + std::string(1024 * 1024, ' ') + "/>");
    const BoundedResult r = RunCommand({"params", "set", dir / "no-such-port", large});
    EXPECT_TRUE(AnsweredAtOnce(r)) << r.Describe();
    EXPECT_EQ(r.answer, "2|zelk-radar: " + large +
                            ": cannot be read (too large: 1048601 bytes, over the limit of 1 MiB)\n");
}

} // namespace
