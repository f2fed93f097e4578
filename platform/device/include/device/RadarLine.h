#pragma once
// One module's line as an object: the serial port and the module's command protocol, the same
// calls as the C API of device/RadarDevice.h without a handle. The C API keeps a registry of
// these for its callers; a caller that owns the line (a link's owner thread) holds one directly
// and reaches it with no look-up per call.
//
// Threads: every call may come from any thread; calls that use the line run one at a time.
// A link that gives the line to one thread alone (session/RadarConnection.h) never needs that.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "device/LinkReason.h"
#include "device/RadarDevice.h"

namespace zelk::device {
class CRadarLink;
}

class CRadarLine {
public:
    CRadarLine();
    ~CRadarLine();
    CRadarLine(const CRadarLine&) = delete;
    CRadarLine& operator=(const CRadarLine&) = delete;

    // See the C API of the same names (device/RadarDevice.h).
    bool OpenByPortNum(int portNum, int baudRate, int parity, int stopBits, int timeoutMs);
    bool OpenByPath(const char* path, int baudRate, int parity, int stopBits, int timeoutMs);
    bool SetBaudRate(int baudRate);
    bool IsConnected();
    void Close();
    // attempts: the request is sent again only after a time-out (the C API makes two).
    bool GetVersion(CBaseStringA* version, int attempts = 2);
    bool StartCmdMode(int retries, int timeoutMs);
    bool CleanData(int ms);
    bool StopCmdMode();
    bool Start();
    bool Stop();
    // Stop, with the bytes the line held before the module's acknowledgement (the last reports of
    // a run) appended to before instead of dropped.
    bool Stop(std::vector<std::uint8_t>& before);
    static int ReadBlockBufferSize();
    int ReadData(std::uint8_t* buffer, int size, int timeoutMs);
    void CancelRead();
    // Takes back a CancelRead that no ReadData has used up yet, so that the next one waits for
    // bytes as usual.
    void DropReadCancel();
    int LostErrno();
    LinkReason LostReason();
    // Copies: they stay right when the line is opened or closed afterwards.
    std::string LostReasonText();
    std::uint16_t SendCommand(std::uint16_t command, const void* data, int dataLength, ZELK_ReplyCallback callback,
                              void* context, int timeoutMs);
    bool SetParameter(std::uint16_t command, int count, const std::uint16_t* ids, const std::uint32_t* values,
                      int timeoutMs);
    std::uint16_t LastCommandResult();
    int LastOpenErrno();
    std::string LastOpenErrorText();
    // What the C API hands out as text: a copy of the calling thread's, valid until its next call
    // of the same function.
    const char* LostReasonTextPointer();
    const char* LastOpenErrorTextPointer();

private:
    std::unique_ptr<zelk::device::CRadarLink> m_link;
};

// The line behind a handle of the C API, for a caller at the edge that wants to hold it directly;
// null for an invalid handle. The line lives while the pointer does, also after the handle's
// Destroy.
std::shared_ptr<CRadarLine> RadarLineOfHandle(ZELK_HANDLE h);
