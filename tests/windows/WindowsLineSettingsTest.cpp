// The serial line on Windows without a port: what SetCommState is given and why an open fails.
#include <gtest/gtest.h>

#include <windows.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "SerialDcb_win32.h"
#include "SerialLine.h"
#include "common/System.h"
#include "device/LinkReason.h"

using namespace zelk::serial;

namespace {

// A DCB as a driver may hand it over: every flag set, so each one the settings clear shows.
DCB DirtyDcb() {
    DCB dcb;
    std::memset(&dcb, 0xFF, sizeof dcb);
    return dcb;
}

struct DcbCase {
    int baudRate;
    int parity; // 0 odd, 1 even, 2 none
    int stopBits;
    BYTE wantParity;
    BYTE wantStopBits;
};

} // namespace

TEST(WindowsLineSettings, TheDcbCarriesTheRateFramingAndNoFlowControl) {
    const DcbCase cases[] = {
        {256000, 2, 1, NOPARITY, ONESTOPBIT}, // the module's own rate: not in the POSIX table
        {115200, 1, 2, EVENPARITY, TWOSTOPBITS},
        {9600, 0, 1, ODDPARITY, ONESTOPBIT},
        {921600, 2, 2, NOPARITY, TWOSTOPBITS},
    };
    for (const DcbCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.baudRate) + " baud, parity " + std::to_string(c.parity));
        DCB dcb = DirtyDcb();
        FillLineDcb(dcb, {c.baudRate, c.parity, c.stopBits});
        EXPECT_EQ(dcb.DCBlength, sizeof(DCB));
        EXPECT_EQ(dcb.BaudRate, DWORD(c.baudRate));
        EXPECT_EQ(dcb.ByteSize, 8);
        EXPECT_EQ(dcb.Parity, c.wantParity);
        EXPECT_EQ(dcb.fParity, c.wantParity == NOPARITY ? 0u : 1u);
        EXPECT_EQ(dcb.StopBits, c.wantStopBits);
        EXPECT_EQ(dcb.fBinary, 1u);
        // Raw line: no handshake of either kind, nothing replaced, dropped or aborted.
        EXPECT_EQ(dcb.fOutxCtsFlow, 0u);
        EXPECT_EQ(dcb.fOutxDsrFlow, 0u);
        EXPECT_EQ(dcb.fDsrSensitivity, 0u);
        EXPECT_EQ(dcb.fOutX, 0u);
        EXPECT_EQ(dcb.fInX, 0u);
        EXPECT_EQ(dcb.fErrorChar, 0u);
        EXPECT_EQ(dcb.fNull, 0u);
        EXPECT_EQ(dcb.fAbortOnError, 0u);
        EXPECT_EQ(dcb.fDtrControl, unsigned(DTR_CONTROL_ENABLE));
        EXPECT_EQ(dcb.fRtsControl, unsigned(RTS_CONTROL_ENABLE));
    }
}

TEST(WindowsLineSettings, AReadReturnsAtOnceWithWhatHasArrived) {
    const COMMTIMEOUTS timeouts = LineTimeouts();
    EXPECT_EQ(timeouts.ReadIntervalTimeout, MAXDWORD);
    EXPECT_EQ(timeouts.ReadTotalTimeoutMultiplier, 0u);
    EXPECT_EQ(timeouts.ReadTotalTimeoutConstant, 0u);
}

TEST(WindowsLineOpen, FailuresGiveTheReasonsOfTheLinuxBuild) {
    const std::string folder = MakeUniqueTempFolder("zelk-line-");
    ASSERT_FALSE(folder.empty());
    const OpenResult missing = OpenExclusive("\\\\.\\COM250", {});
    EXPECT_FALSE(missing.fd.Valid());
    EXPECT_EQ(OpenFailureReason(missing.error), LinkReason::NotPresent) << missing.reason;
    EXPECT_NE(missing.reason.find("not present"), std::string::npos) << missing.reason;

    const OpenResult badRate = OpenExclusive("\\\\.\\COM250", {0, 2, 1});
    EXPECT_EQ(badRate.error, EINVAL);

    // What Windows answers for a port that is gone or that another program holds.
    const struct {
        DWORD win32;
        LinkReason reason;
    } errors[] = {
        {ERROR_FILE_NOT_FOUND, LinkReason::NotPresent}, {ERROR_PATH_NOT_FOUND, LinkReason::NotPresent},
        {ERROR_DEVICE_REMOVED, LinkReason::NotPresent}, {ERROR_ACCESS_DENIED, LinkReason::Busy},
        {ERROR_SHARING_VIOLATION, LinkReason::Busy},    {ERROR_GEN_FAILURE, LinkReason::OpenFailed},
    };
    for (const auto& e : errors) {
        EXPECT_EQ(OpenFailureReason(OpenErrnoOfWin32Error(e.win32)), e.reason) << "Win32 error " << e.win32;
    }

    // A file opens, but it is no serial port.
    const std::string file = folder + "/not-a-port";
    std::ofstream(std::filesystem::u8path(file)) << "x";
    const OpenResult notSerial = OpenExclusive(file, {});
    EXPECT_FALSE(notSerial.fd.Valid());
    EXPECT_EQ(notSerial.error, ENOTTY);
    EXPECT_NE(notSerial.reason.find("is not a serial port"), std::string::npos) << notSerial.reason;
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::u8path(folder), ignored);
}

