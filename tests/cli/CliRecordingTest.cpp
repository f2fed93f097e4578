// decode on a recording of a damaged report stream gives exactly the frames, and the broken-tail
// lines, that the tool logged while it received that stream.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "CliFixture.h"
#include "common/Containers.h"
#include "common/DbgOutput.h"
#include "device/RadarDevice.h"
#include "session/ReportFrameParser.h"

namespace {

using zelk::test::CliOnSimulator;
using zelk::test::CliResult;
using zelk::test::RunCli;

// Log lines as the session log gets them, with the line end turned into a plain line feed.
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
        std::string line(text, std::size_t(length));
        if (line.size() >= 2 && line.compare(line.size() - 2, 2, "\r\n") == 0) {
            line.replace(line.size() - 2, 2, "\n");
        }
        std::lock_guard lock(self->m_mutex);
        self->m_text += line;
    }

    std::mutex m_mutex;
    std::string m_text;
};

// The tool's reader path on one block: record it, parse it, log each frame and broken tail.
class ToolReader final : public IReportFrameSink {
public:
    std::vector<std::uint8_t> recording;
    int frames = 0;

    void OnBlock(const std::uint8_t* data, int n) {
        recording.insert(recording.end(), data, data + n);
        m_buffer.AppendBuffer(data, std::size_t(n));
        ParseReportFrames(m_buffer, *this);
    }
    void OnReportFrame(std::uint8_t state, std::uint16_t distance) override {
        ++frames;
        LogReportFrame(state, distance);
    }
    void OnTailerInvalid() override { LogTailerInvalid(); }

private:
    CBaseBuffer m_buffer;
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
    ToolReader reader;
    ZELK_HANDLE device = ZELK_Interface_RadarDevice_Serial_Create();
    ASSERT_TRUE(ZELK_Interface_RadarDevice_Serial_OpenByPath(device, port.c_str(), 256000, 2, 1, 1, 150));
    ZELK_Interface_RadarDevice_StartCmdMode(device, 2, 150);
    ZELK_Interface_RadarDevice_Protocol_CleanData(device, 500);
    ASSERT_TRUE(ZELK_Interface_RadarDevice_Start(device));
    ZELK_Interface_RadarDevice_StopCmdMode(device);
    std::vector<std::uint8_t> block(std::size_t(ZELK_Interface_RadarDevice_GetReadBlockBufferSize(device)));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (reader.frames < 60 && std::chrono::steady_clock::now() < deadline) {
        const int n = ZELK_Interface_RadarDevice_ReadData(device, block.data(), int(block.size()), 2000, 0);
        if (n > 0) {
            reader.OnBlock(block.data(), n);
        }
    }
    ZELK_Interface_RadarDevice_Serial_Destroy(device);
    ASSERT_GE(reader.frames, 60) << "the module's reports did not arrive within 10 s";

    zelk::test::TempFolder folder;
    const std::string file = folder.File("run.dat");
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(reader.recording.data()),
               std::streamsize(reader.recording.size()));

    const std::string logged = log.Text();
    ASSERT_NE(logged.find("Tailer TAG Invalid!\n"), std::string::npos) << "the faults did not happen";
    const CliResult decoded = RunCli({"decode", file, "--format", "log"});
    ASSERT_EQ(decoded.code, 0) << decoded.err;
    EXPECT_EQ(decoded.out, logged);
    EXPECT_NE(decoded.err.find(std::to_string(reader.frames) + " frames"), std::string::npos) << decoded.err;

    const CliResult csv = RunCli({"decode", file});
    EXPECT_EQ(zelk::test::Lines(csv.out).size(), std::size_t(reader.frames) + 1);
}

} // namespace
