#pragma once
// The parameter sequences' device calls over the radar device library.
#include "device/RadarDevice.h"
#include "params/ParamSequences.h"

// Forwards each call to the device library with one device handle (not owned; may be null, then
// the library's own failure results apply).
class CParamDeviceAdapter final : public IParamDevice {
public:
    explicit CParamDeviceAdapter(ZELK_HANDLE device) : m_device(device) {}

    bool IsConnected() override;
    void StartCmdMode(int retries, int timeoutMs) override;
    void CleanData(int ms) override;
    std::uint16_t SendCommand(std::uint16_t command, ParamReplyCallback callback, void* context,
                              int timeoutMs) override;
    int SetParameter(std::uint16_t group, int count, const std::uint16_t* ids, const std::uint32_t* values,
                     int timeoutMs) override;
    void StopCmdMode() override;

private:
    ZELK_HANDLE m_device;
};
