// The serial line on Windows on a COM port that carries the simulated module: the port list, the
// version, a port held by another user, and reads cut short from another thread.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <future>
#include <string>

#include "common/SerialPorts.h"
#include "common/Strings.h"
#include "device/LinkReason.h"
#include "device/RadarDevice.h"

// The stage of scripts/test maps this COM port to the simulator's pseudo-terminal at 115200 baud
// and names the firmware text the simulator was given (ZELK_TEST_FIRMWARE).
class WindowsComPort : public ::testing::Test {
protected:
    void SetUp() override {
        const char* port = std::getenv("ZELK_TEST_COM_PORT");
        if (port == nullptr || port[0] == '\0') {
            GTEST_SKIP() << "ZELK_TEST_COM_PORT names no COM port with the simulated module (scripts/test sets it)";
        }
        m_number = std::atoi(port + 3);
        m_path = "\\\\.\\" + std::string(port);
        m_handle = ZELK_Interface_RadarDevice_Serial_Create();
    }
    void TearDown() override {
        if (m_handle != nullptr) {
            ZELK_Interface_RadarDevice_Serial_Destroy(m_handle);
        }
    }
    bool Open() {
        return ZELK_Interface_RadarDevice_Serial_OpenByPortNum(m_handle, m_number, 115200, 2, 1, 1, 300) != 0;
    }
    // A read of the idle line (the module reports only once started) that waits long.
    std::future<int> LongRead() {
        return std::async(std::launch::async, [this] {
            std::uint8_t buffer[64];
            return ZELK_Interface_RadarDevice_ReadData(m_handle, buffer, sizeof buffer, 30000, 0);
        });
    }

    int m_number = 0;
    std::string m_path;
    ZELK_HANDLE m_handle = nullptr;
};

TEST_F(WindowsComPort, TheListShowsItUnderItsOwnNumberAndTheModuleAnswers) {
    CPtrListCtrl names;
    EnumSerialPortNameW(&names);
    bool listed = false;
    for (int i = 0; i < names.GetCount(); ++i) {
        listed = listed || WideToUtf8(static_cast<const wchar_t*>(names.GetAt(i))) ==
                               "COM" + std::to_string(m_number) + " (" + m_path + ")";
    }
    FreeSerialPortNameA(&names);
    EXPECT_TRUE(listed);
    EXPECT_EQ(SerialPortPathForNumber(m_number), m_path);

    ASSERT_TRUE(Open()) << ZELK_Interface_RadarDevice_GetLastOpenErrorText(m_handle);
    CBaseStringA version;
    ASSERT_TRUE(ZELK_Interface_RadarDevice_GetVersion(m_handle, &version));
    const char* expected = std::getenv("ZELK_TEST_FIRMWARE"); // the simulator's --version
    EXPECT_STREQ(version.GetString(), expected != nullptr ? expected : "Drelo7-Pem4 V1.0.3 (simulated)");
    EXPECT_TRUE(ZELK_Interface_RadarDevice_IsConnected(m_handle));
    // (Wine does not refuse a second open of a COM port as Windows does, so the busy port is
    // checked by the error Windows gives for it, in WindowsLineOpen.)
}

TEST_F(WindowsComPort, AWaitingReadIsCutShortByCancelReadAndTheLineGoesOn) {
    ASSERT_TRUE(Open()) << ZELK_Interface_RadarDevice_GetLastOpenErrorText(m_handle);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::future<int> read = LongRead();
        // Whichever comes first, the read ends with -1: a cancel before the wait is kept for it.
        ZELK_Interface_RadarDevice_CancelRead(m_handle);
        ASSERT_EQ(read.wait_for(std::chrono::seconds(20)), std::future_status::ready)
            << "the read waiting 30 s was not woken";
        EXPECT_EQ(read.get(), -1);
        // The cancelled wait left the line working: a command exchange goes through.
        CBaseStringA version;
        EXPECT_TRUE(ZELK_Interface_RadarDevice_GetVersion(m_handle, &version));
    }
}

TEST_F(WindowsComPort, AReadWithNothingToReadWaitsOutItsTimeOut) {
    ASSERT_TRUE(Open()) << ZELK_Interface_RadarDevice_GetLastOpenErrorText(m_handle);
    std::uint8_t buffer[64];
    EXPECT_EQ(ZELK_Interface_RadarDevice_ReadData(m_handle, buffer, sizeof buffer, 200, 0), 0);
    EXPECT_TRUE(ZELK_Interface_RadarDevice_IsConnected(m_handle));
}
