/*
 * Passes the parameter sequences' calls to the device library one for one, adding the stored
 * handle. It tracks no command mode and repeats nothing, so the order of calls is the caller's
 * task.
 */
#include "params/ParamDeviceAdapter.h"

#include <type_traits>

static_assert(std::is_same_v<ParamReplyCallback, ZELK_ReplyCallback>,
              "the read answer callback is handed to the device library unchanged");

bool CParamDeviceAdapter::IsConnected() {
    return ZELK_Interface_RadarDevice_IsConnected(m_device) != 0;
}

void CParamDeviceAdapter::StartCmdMode(int retries, int timeoutMs) {
    ZELK_Interface_RadarDevice_StartCmdMode(m_device, retries, timeoutMs);
}

void CParamDeviceAdapter::CleanData(int ms) {
    ZELK_Interface_RadarDevice_Protocol_CleanData(m_device, ms);
}

std::uint16_t CParamDeviceAdapter::SendCommand(std::uint16_t command, ParamReplyCallback callback,
                                              void* context, int timeoutMs) {
    // IParamDevice has no argument for command data, hence the null pointer and 0.
    return ZELK_Interface_RadarDevice_Protocol_SendCommand(m_device, command, nullptr, 0, callback, context,
                                                           timeoutMs);
}

int CParamDeviceAdapter::SetParameter(std::uint16_t group, int count, const std::uint16_t* ids,
                                     const std::uint32_t* values, int timeoutMs) {
    // Non-zero means success here, while SendCommand reports success as 0; both results pass
    // through unconverted.
    return ZELK_Interface_RadarDevice_Protocol_SetParameter(m_device, group, count, ids, values, timeoutMs);
}

void CParamDeviceAdapter::StopCmdMode() {
    ZELK_Interface_RadarDevice_StopCmdMode(m_device);
}
