#pragma once
// A simulated module on a real pseudo-terminal and a device handle for it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "common/SerialPorts.h"
#include "device/RadarDevice.h"
#include "simulator/RadarSimulator.h"

namespace zelk::test {

// The constants the tool passes.
inline constexpr int kBaud = 256000;
inline constexpr int kReplyMs = 150;

class DeviceOnSimulator : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(sim.Start(&error)) << error;
        port = SerialPortNumberForPath(sim.PublishedPath());
        handle = ZELK_Interface_RadarDevice_Serial_Create();
    }
    void TearDown() override {
        ZELK_Interface_RadarDevice_Serial_Destroy(handle);
        sim.Stop();
    }

    bool Open(ZELK_HANDLE h) {
        return ZELK_Interface_RadarDevice_Serial_OpenByPortNum(h, port, kBaud, 2, 1, 1, kReplyMs) != 0;
    }
    bool Open() { return Open(handle); }

    // The tool's start sequence: command mode, clean, start, leave command mode.
    void StartReporting() {
        ASSERT_TRUE(ZELK_Interface_RadarDevice_StartCmdMode(handle, 2, kReplyMs));
        ASSERT_TRUE(ZELK_Interface_RadarDevice_Protocol_CleanData(handle, 500));
        ASSERT_TRUE(ZELK_Interface_RadarDevice_Start(handle));
        ASSERT_TRUE(ZELK_Interface_RadarDevice_StopCmdMode(handle));
    }

    // Reads until at least count bytes arrived or a read of readMs brought nothing.
    std::vector<std::uint8_t> ReadAtLeast(std::size_t count, int readMs = 2000) {
        std::vector<std::uint8_t> received;
        std::vector<std::uint8_t> block(
            std::size_t(ZELK_Interface_RadarDevice_GetReadBlockBufferSize(handle)));
        while (received.size() < count) {
            const int n =
                ZELK_Interface_RadarDevice_ReadData(handle, block.data(), int(block.size()), readMs, 0);
            if (n <= 0) {
                break;
            }
            received.insert(received.end(), block.begin(), block.begin() + n);
        }
        return received;
    }

    zelk::sim::RadarSimulator sim;
    ZELK_HANDLE handle = nullptr;
    int port = 0;
};

// Milliseconds since start.
inline double MsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

} // namespace zelk::test
