#pragma once
// The three exchanges of the parameter record with the radar module (read all, write all, restore
// the defaults), over small interfaces so they run without a window or a serial port.
#include <cstdint>

#include "params/ParamProtocol.h"
#include "params/RadarParam.h"
#include "params/ToolDlgInterface.h"

// The device calls the sequences make; implemented over the device library by CParamDeviceAdapter.
class IParamDevice {
public:
    virtual ~IParamDevice() = default;
    // True while the serial link to the module is open.
    virtual bool IsConnected() = 0;
    // Puts the module into command mode (the sequences pass 2 retries, 150 ms).
    virtual void StartCmdMode(int retries, int timeoutMs) = 0;
    // Drops received data that is still pending (the sequences pass 500 ms).
    virtual void CleanData(int ms) = 0;
    // Sends command, hands the module's answer to callback with context; 0 only when the callback
    // was called and returned 0.
    virtual std::uint16_t SendCommand(std::uint16_t command, ParamReplyCallback callback, void* context,
                                      int timeoutMs) = 0;
    // Writes one parameter group; non-zero when the module took it.
    virtual int SetParameter(std::uint16_t group, int count, const std::uint16_t* ids,
                             const std::uint32_t* values, int timeoutMs) = 0;
    // Leaves command mode.
    virtual void StopCmdMode() = 0;
};

// What the sequences need of the parameter dialog.
class IParamSequenceUi {
public:
    virtual ~IParamSequenceUi() = default;
    // Shows string stringId with one OK button (error: caption 50002, error icon, on top;
    // otherwise caption 50001, information icon) and returns once the user has closed it.
    virtual void ShowMessage(std::uint32_t stringId, bool isError) = 0;
    // Refreshes the edit boxes from the record.
    virtual void ShowParam() = 0;
    // Shows an error (caption 50002) that names the float field whose value is no finite number,
    // and returns once the user has closed it.
    virtual void ShowNotFiniteField(float RadarParam::*field) = 0;
    // Converts the eighteen module values typed in the edit boxes into out; out.ReportTimeMS is
    // left as it is. False, after an error naming the first box whose text is no number (focus on
    // that box) and the user closed it, when a box holds anything but one number; out is then
    // partly filled and must not be used.
    virtual bool ReadEditValues(RadarParam& out) = 0;
    // The main window, or null when the dialog has none.
    virtual IToolDlgInterface* GetOwner() = 0;
};

// Runs the parameter sequences on one record. Every sequence that enters command mode leaves it
// exactly once before it returns.
class CParamSequences {
public:
    CParamSequences(IParamDevice& device, IParamSequenceUi& ui, RadarParam& record)
        : m_device(device), m_ui(ui), m_record(record) {}

    // Reads every parameter from the module into the record. True when the module answered.
    bool ReadParam();
    // Sends the edit boxes' values group by group; the record takes them only when all six groups
    // were accepted. A box that holds no number ("", "abc", "2O") or a float value that is not
    // finite ("1e39" rounds to infinity) is never sent: its field is named and nothing reaches the
    // module. True on success.
    bool WriteParam();
    // Resets the record to the defaults, shows them, then sends them (a record without finite
    // floats is refused as in WriteParam). True when all six groups were accepted.
    bool RestoreDefault();

private:
    // Stops a running acquisition, enters command mode and drops stale input.
    void EnterCommandMode();
    // False, after naming the field, when values holds a float that is not finite.
    bool CheckFinite(const RadarParam& values);
    // Sends the six groups of values; on the first refusal shows its message, leaves command mode
    // and returns false.
    bool SendGroups(const RadarParam& values);

    IParamDevice& m_device;
    IParamSequenceUi& m_ui;
    RadarParam& m_record;
};
