// Report streaming through ReadData against the simulated module, a port that vanishes under a
// waiting reader, and what the library does with null, closed and destroyed handles.
#include <atomic>
#include <ctime>
#include <fstream>
#include <functional>
#include <string>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

#include "DeviceFixture.h"
#include "device/LinkReason.h"
#include "device/RadarProtocol.h"

using namespace zelk;
using zelk::test::DeviceOnSimulator;
using zelk::test::MsSince;
using Clock = std::chrono::steady_clock;

namespace {

double ThreadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// Waits, at most 5 s, until thread tid sits in poll() or epoll_wait(): a reader that has gone into
// ReadData's wait (the line's epoll set, or a poll while it looks at the line first). Read from the
// kernel's own record of the thread, so nothing is guessed from elapsed time.
bool WaitUntilPolling(pid_t tid) {
    const std::string file = "/proc/self/task/" + std::to_string(tid) + "/syscall";
    const auto start = Clock::now();
    while (MsSince(start) < 5000) {
        std::ifstream in(file);
        long number = -1;
        if (in >> number && (number == SYS_poll || number == SYS_ppoll || number == SYS_epoll_wait ||
                             number == SYS_epoll_pwait)) {
            return true;
        }
        std::this_thread::yield();
    }
    return false;
}

bool IsPrefix(const std::vector<std::uint8_t>& prefix, const std::vector<std::uint8_t>& whole) {
    return prefix.size() <= whole.size() && std::equal(prefix.begin(), prefix.end(), whole.begin());
}

} // namespace

struct StreamCase {
    const char* name;
    sim::LineFaults faults;
};

TEST_F(DeviceOnSimulator, ReportFramesArriveIntactAndStopEndsThem) {
    const StreamCase cases[] = {
        {"clean line", {}},
        {"noise between frames", {3, 0, false}},
        {"wrong tails", {0, 2, false}},
        {"frames split across writes", {0, 0, true}},
    };
    sim.SetPeriodMs(5);
    ASSERT_TRUE(Open());
    for (const StreamCase& c : cases) {
        SCOPED_TRACE(c.name);
        sim.UseFixedFrames({{1, 300}, {2, 5}, {0, 0}, {7, 65535}});
        sim.SetLineFaults(c.faults);
        sim.ClearSentReportBytes();
        StartReporting();
        ASSERT_TRUE(sim.IsReporting());
        const std::vector<std::uint8_t> received = ReadAtLeast(20 * 7);
        ASSERT_GE(received.size(), 20u * 7);
        ASSERT_TRUE(ZELK_Interface_RadarDevice_Stop(handle));
        EXPECT_FALSE(sim.IsReporting());
        // Byte for byte what the module sent, in order, nothing lost or added.
        EXPECT_TRUE(IsPrefix(received, sim.SentReportBytes()));
        if (c.faults.garbageBytes == 0 && c.faults.wrongTailEvery == 0) {
            EXPECT_EQ(std::vector<std::uint8_t>(received.begin(), received.begin() + 14),
                      (std::vector<std::uint8_t>{0xAA, 0xAA, 1, 0x2C, 0x01, 0x55, 0x55, 0xAA, 0xAA, 2, 5, 0,
                                                 0x55, 0x55}));
        }
        ASSERT_TRUE(ZELK_Interface_RadarDevice_Protocol_CleanData(handle, 500));
    }
    // After the stop the line stays quiet.
    std::uint8_t block[64];
    EXPECT_EQ(ZELK_Interface_RadarDevice_ReadData(handle, block, sizeof block, 100, 0), 0);
}

TEST_F(DeviceOnSimulator, CommandsFindTheirAnswerBetweenStreamingReports) {
    sim.SetSaturate(true);
    sim.SetReporting(true); // the module was left reporting at full line rate
    ASSERT_TRUE(Open());
    ASSERT_TRUE(sim.WaitForFrames(50, 2000));
    CBaseStringA version;
    EXPECT_TRUE(ZELK_Interface_RadarDevice_GetVersion(handle, &version));
    EXPECT_TRUE(ZELK_Interface_RadarDevice_StartCmdMode(handle, 2, zelk::test::kReplyMs));
    EXPECT_TRUE(ZELK_Interface_RadarDevice_Protocol_CleanData(handle, 500));
    std::uint8_t block[64];
    EXPECT_EQ(ZELK_Interface_RadarDevice_ReadData(handle, block, sizeof block, 50, 0), 0)
        << "command mode pauses the reports";
    EXPECT_TRUE(ZELK_Interface_RadarDevice_StopCmdMode(handle));
    // Reports resume right after the acknowledgement and none of them is swallowed with it.
    const std::vector<std::uint8_t> resumed = ReadAtLeast(7);
    ASSERT_GE(resumed.size(), 7u);
    EXPECT_EQ(resumed[0], 0xAA);
    EXPECT_EQ(resumed[1], 0xAA);
}

TEST_F(DeviceOnSimulator, ReadDataReturnsAsSoonAsBytesArrive) {
    ASSERT_TRUE(Open());
    const pid_t readerTid = gettid();
    std::atomic<bool> readerPolled{false};
    std::thread writer([&] {
        // The frame arrives while the read waits, not before it started.
        readerPolled = WaitUntilPolling(readerTid);
        sim.InjectReportBytes({0xAA, 0xAA, 1, 0x2C, 0x01, 0x55, 0x55});
    });
    std::uint8_t block[4096];
    const auto start = Clock::now();
    int n = ZELK_Interface_RadarDevice_ReadData(handle, block, sizeof block, 10000, 0);
    const double waited = MsSince(start);
    writer.join();
    if (n > 0 && n < 7) { // the pseudo-terminal may hand the frame over in two pieces
        n += ZELK_Interface_RadarDevice_ReadData(handle, block + n, int(sizeof block) - n, 1000, 0);
    }
    EXPECT_TRUE(readerPolled) << "ReadData never went into its wait within 5 s";
    EXPECT_EQ(n, 7);
    EXPECT_LT(waited, 5000.0) << "returned at the time-out instead of with the data";
}

// Bytes a read had no room for are handed out by the next reads at once, though no more bytes come
// to announce them.
TEST_F(DeviceOnSimulator, BytesLeftInTheLineAreReadWithoutWaitingForMore) {
    ASSERT_TRUE(Open());
    const std::vector<std::uint8_t> frame = {0xAA, 0xAA, 1, 0x2C, 0x01, 0x55, 0x55};
    std::vector<std::uint8_t> frames;
    for (int i = 0; i < 3; ++i) {
        frames.insert(frames.end(), frame.begin(), frame.end());
    }
    sim.InjectReportBytes(frames);
    std::vector<std::uint8_t> read;
    std::uint8_t block[7];
    // The first read waits for the bytes; each later one finds the rest in the line. A read that
    // waited for more instead would end at its time-out with nothing (the module says no more).
    while (read.size() < frames.size()) {
        const int n = ZELK_Interface_RadarDevice_ReadData(handle, block, int(sizeof block), 3000, 0);
        ASSERT_GT(n, 0) << "after " << read.size() << " of " << frames.size() << " bytes";
        read.insert(read.end(), block, block + n);
    }
    EXPECT_EQ(read, frames);
}

TEST_F(DeviceOnSimulator, VanishedPortEndsAWaitingReadAndLaterReadsWaitWithoutBurningTheCpu) {
    ASSERT_TRUE(Open());
    constexpr int kTimeoutMs = 800;
    std::atomic<pid_t> readerTid{0};
    int result = 99;
    double waited = 0;
    double cpu = 0;
    std::thread reader([&] {
        std::uint8_t block[4096];
        const double cpuStart = ThreadCpuMs();
        const auto start = Clock::now();
        readerTid = gettid();
        result = ZELK_Interface_RadarDevice_ReadData(handle, block, sizeof block, kTimeoutMs, 0);
        waited = MsSince(start);
        cpu = ThreadCpuMs() - cpuStart;
    });
    const auto began = Clock::now();
    while (readerTid.load() == 0 && MsSince(began) < 5000) {
        std::this_thread::yield();
    }
    // The port vanishes under a reader that already waits.
    EXPECT_TRUE(readerTid.load() != 0 && WaitUntilPolling(readerTid.load()))
        << "the reader never went into ReadData's wait within 5 s";
    EXPECT_EQ(ZELK_Interface_RadarDevice_IsConnected(handle), 1);
    sim.VanishPort();
    // IsConnected answers while the reader still sits in ReadData.
    const auto asked = Clock::now();
    while (ZELK_Interface_RadarDevice_IsConnected(handle) != 0 && MsSince(asked) < 2000) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(ZELK_Interface_RadarDevice_IsConnected(handle), 0);
    reader.join();
    // The read that was waiting reports the loss (0, and IsConnected reads 0) instead of sitting
    // out its time-out, so a reader learns of an unplug at once.
    EXPECT_EQ(result, 0);
    EXPECT_LT(waited, kTimeoutMs + 1500.0);
    // The reason comes as a code as well, and the text is the library's words for that code.
    const auto lost = LinkReason(ZELK_Interface_RadarDevice_GetLostReason(handle));
    EXPECT_TRUE(lost == LinkReason::HungUp || lost == LinkReason::LineEnded || lost == LinkReason::ReadFailed)
        << int(lost);
    EXPECT_EQ(ZELK_Interface_RadarDevice_GetLostReasonText(handle),
              LinkReasonWords(lost, ZELK_Interface_RadarDevice_GetLostErrno(handle), ""));
    EXPECT_LT(cpu, 100.0) << "the wait spun on the hung-up port";

    // The next reads wait as well, so a reader loop cannot spin either.
    std::uint8_t block[16];
    const auto again = Clock::now();
    EXPECT_EQ(ZELK_Interface_RadarDevice_ReadData(handle, block, sizeof block, 100, 0), 0);
    EXPECT_GE(MsSince(again), 95.0);
    CBaseStringA version;
    EXPECT_FALSE(ZELK_Interface_RadarDevice_GetVersion(handle, &version));
    EXPECT_TRUE(ZELK_Interface_RadarDevice_Serial_Close(handle));
    EXPECT_FALSE(Open()) << "the unplugged port cannot be opened again";
    EXPECT_NE(ZELK_Interface_RadarDevice_GetLastOpenErrno(handle), 0);
}

// Runs wake on this thread once another thread waits in a 20-second read; the read's result.
int ReadWokenBy(ZELK_HANDLE handle, const std::function<void()>& wake) {
    std::atomic<pid_t> readerTid{0};
    int result = 99;
    std::thread reader([&] {
        std::uint8_t block[64];
        readerTid = gettid();
        result = ZELK_Interface_RadarDevice_ReadData(handle, block, sizeof block, 20000, 0);
    });
    const auto began = Clock::now();
    while (readerTid.load() == 0 && MsSince(began) < 5000) {
        std::this_thread::yield();
    }
    EXPECT_TRUE(readerTid.load() != 0 && WaitUntilPolling(readerTid.load()))
        << "the reader never went into ReadData's wait within 5 s";
    wake();
    reader.join();
    return result;
}

TEST_F(DeviceOnSimulator, CloseWakesAWaitingReader) {
    ASSERT_TRUE(Open());
    const auto start = Clock::now();
    EXPECT_EQ(ReadWokenBy(handle, [&] { EXPECT_TRUE(ZELK_Interface_RadarDevice_Serial_Close(handle)); }), -1);
    EXPECT_LT(MsSince(start), 10000.0) << "Close waited for the reader's whole time-out";
}

TEST_F(DeviceOnSimulator, CancelReadEndsOneReadAndLeavesTheLineWorking) {
    ASSERT_TRUE(Open());
    // A read that waits is ended by the cancel, with the port still open.
    EXPECT_EQ(ReadWokenBy(handle, [&] { EXPECT_TRUE(ZELK_Interface_RadarDevice_CancelRead(handle)); }), -1);
    EXPECT_TRUE(ZELK_Interface_RadarDevice_IsConnected(handle));

    // A cancel nobody took ends the next read and only that one; a command exchange in between
    // is not broken off by it.
    EXPECT_TRUE(ZELK_Interface_RadarDevice_CancelRead(handle));
    EXPECT_TRUE(ZELK_Interface_RadarDevice_StartCmdMode(handle, 0, zelk::test::kReplyMs));
    EXPECT_TRUE(ZELK_Interface_RadarDevice_StopCmdMode(handle));
    std::uint8_t block[16];
    EXPECT_EQ(ZELK_Interface_RadarDevice_ReadData(handle, block, sizeof block, 5000, 0), -1);
    sim.InjectReportBytes({0xAA, 0xAA, 1, 0x2C, 0x01, 0x55, 0x55});
    int n = ZELK_Interface_RadarDevice_ReadData(handle, block, sizeof block, 5000, 0);
    if (n > 0 && n < 7) {
        n += ZELK_Interface_RadarDevice_ReadData(handle, block + n, int(sizeof block) - n, 1000, 0);
    }
    EXPECT_EQ(n, 7);
    EXPECT_FALSE(ZELK_Interface_RadarDevice_CancelRead(nullptr));
}

TEST_F(DeviceOnSimulator, CleanDataDiscardsWhatWasNotRead) {
    ASSERT_TRUE(Open());
    sim.InjectReportBytes({0xAA, 0xAA, 1, 0x2C, 0x01, 0x55, 0x55});
    ASSERT_TRUE(sim.WaitForFrames(1, 2000));
    // Whether the frame already waits in the input queue or is still crossing the pseudo-terminal,
    // CleanData drops it: it reads on until the line has been quiet for a while.
    ASSERT_TRUE(ZELK_Interface_RadarDevice_Protocol_CleanData(handle, 500));
    std::uint8_t block[64];
    EXPECT_EQ(ZELK_Interface_RadarDevice_ReadData(handle, block, sizeof block, 100, 0), 0);
}

// A handle that was never opened, one that was closed, one destroyed and a null one.
TEST(RadarDeviceHandles, InvalidOrClosedHandlesFailWithoutCrashing) {
    ZELK_HANDLE closed = ZELK_Interface_RadarDevice_Serial_Create();
    ASSERT_NE(closed, nullptr);
    ZELK_HANDLE destroyed = ZELK_Interface_RadarDevice_Serial_Create();
    ZELK_Interface_RadarDevice_Serial_Destroy(destroyed);
    ZELK_Interface_RadarDevice_Serial_Close(closed);
    const std::uint16_t ids[] = {0};
    const std::uint32_t values[] = {1};
    for (ZELK_HANDLE h : {ZELK_HANDLE(nullptr), closed, destroyed}) {
        SCOPED_TRACE(h == nullptr ? "null" : h == closed ? "closed" : "destroyed");
        CBaseStringA version("Unknown");
        EXPECT_EQ(ZELK_Interface_RadarDevice_IsConnected(h), 0);
        EXPECT_EQ(ZELK_Interface_RadarDevice_GetVersion(h, &version), 0);
        EXPECT_STREQ(version.GetString(), "Unknown");
        EXPECT_EQ(ZELK_Interface_RadarDevice_StartCmdMode(h, 2, 20), 0);
        EXPECT_EQ(ZELK_Interface_RadarDevice_Protocol_CleanData(h, 20), 0);
        EXPECT_EQ(ZELK_Interface_RadarDevice_StopCmdMode(h), 0);
        EXPECT_EQ(ZELK_Interface_RadarDevice_Start(h), 0);
        EXPECT_EQ(ZELK_Interface_RadarDevice_Stop(h), 0);
        EXPECT_EQ(ZELK_Interface_RadarDevice_Protocol_SendCommand(h, 115, nullptr, 0, nullptr, nullptr, 20),
                  ZELK_SEND_NOT_CONNECTED);
        EXPECT_EQ(ZELK_Interface_RadarDevice_Protocol_SetParameter(h, 103, 1, ids, values, 20), 0);
        EXPECT_NE(ZELK_Interface_RadarDevice_GetLastOpenErrorText(h), nullptr);
        std::uint8_t block[16];
        EXPECT_EQ(ZELK_Interface_RadarDevice_ReadData(h, block, sizeof block, 30, 0), -1);
        ZELK_Interface_RadarDevice_Serial_Destroy(h == closed ? nullptr : h); // twice is harmless
    }
    EXPECT_EQ(ZELK_Interface_RadarDevice_GetReadBlockBufferSize(closed), 4096);
    EXPECT_EQ(ZELK_Interface_RadarDevice_GetReadBlockBufferSize(nullptr), 0);
    EXPECT_EQ(ZELK_Interface_RadarDevice_Serial_Close(nullptr), 0);
    EXPECT_EQ(ZELK_Interface_RadarDevice_Serial_OpenByPortNum(destroyed, 1, 256000, 2, 1, 1, 150), 0);

    // A closed handle's read waits its time-out: a reader loop around it cannot spin.
    std::uint8_t block[16];
    const auto start = Clock::now();
    EXPECT_EQ(ZELK_Interface_RadarDevice_ReadData(closed, block, sizeof block, 60, 0), -1);
    EXPECT_GE(MsSince(start), 55.0);
    ZELK_Interface_RadarDevice_Serial_Destroy(closed);
}
