// decode on the recording of a run over a damaged report stream gives exactly the frames, and the
// broken-tail lines, that the run logged while it received that stream.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "CliFixture.h"
#include "common/DbgOutput.h"
#include "device/RadarDevice.h"
#include "session/AcquisitionRun.h"

namespace {

using zelk::test::CliOnSimulator;
using zelk::test::CliResult;
using zelk::test::RunCli;

// Log lines as the session log gets them, with every line end turned into a plain line feed.
class LogCapture {
public:
    LogCapture() {
        DbgOutputSetTag(0, 0);
        DbgOutputSetTimeType(0);
        DbgOutputSetIncludePIDTID(0);
        DbgOutputAddCallback(&LogCapture::Take, this);
    }
    ~LogCapture() { DbgOutputDelCallback(&LogCapture::Take, this); }

    std::string Text() {
        std::lock_guard lock(m_mutex);
        return m_text;
    }

private:
    static void Take(void* context, int, const char* text, int length) {
        auto* self = static_cast<LogCapture*>(context);
        // One hand-over may carry several lines: a block's lines reach the log together.
        std::string lines(text, std::size_t(length));
        for (std::size_t at = lines.find("\r\n"); at != std::string::npos; at = lines.find("\r\n", at + 1)) {
            lines.replace(at, 2, "\n");
        }
        std::lock_guard lock(self->m_mutex);
        self->m_text += lines;
    }

    std::mutex m_mutex;
    std::string m_text;
};

TEST_F(CliOnSimulator, DecodingADamagedRecordingGivesWhatTheToolLogged) {
    zelk::sim::LineFaults faults;
    faults.garbageBytes = 3;
    faults.wrongTailEvery = 4;
    faults.splitFrames = true;
    sim.SetLineFaults(faults);
    sim.UseFixedFrames({{1, 120}, {2, 5}, {0, 0}, {1, 65535}, {2, 300}});
    sim.SetPeriodMs(5);

    LogCapture log;
    zelk::test::TempFolder folder;
    ZELK_HANDLE device = ZELK_Interface_RadarDevice_Serial_Create();
    ASSERT_TRUE(ZELK_Interface_RadarDevice_Serial_OpenByPath(device, port.c_str(), 256000, 2, 1, 1, 150));
    std::string recording;
    std::uint64_t frames = 0;
    {
        // The tool's run: recording, log line per frame and per broken tail.
        CAcquisitionRun run;
        AcquisitionRunSettings settings;
        settings.recordingFolder = folder.Path().string();
        ASSERT_TRUE(run.Start(device, settings));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (run.GetFrameCount() < 60 && std::chrono::steady_clock::now() < deadline &&
               sim.WaitForFrames(sim.FramesSent() + 1, 2000)) {
        }
        run.Stop();
        frames = run.GetFrameCount();
        recording = run.RecordingPath();
    }
    ZELK_Interface_RadarDevice_Serial_Destroy(device);
    ASSERT_GE(frames, 60u) << "the module's reports did not arrive within 10 s";

    const std::string logged = log.Text();
    ASSERT_NE(logged.find("Tailer TAG Invalid!\n"), std::string::npos) << "the faults did not happen";
    const CliResult decoded = RunCli({"decode", recording, "--format", "log"});
    ASSERT_EQ(decoded.code, 0) << decoded.err;
    EXPECT_EQ(decoded.out, logged);
    EXPECT_NE(decoded.err.find(": " + std::to_string(frames) + " frames"), std::string::npos) << decoded.err;

    const CliResult csv = RunCli({"decode", recording});
    EXPECT_EQ(zelk::test::Lines(csv.out).size(), std::size_t(frames) + 1);
}

} // namespace
