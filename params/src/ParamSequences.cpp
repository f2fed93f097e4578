#include "params/ParamSequences.h"

#include "device/RadarProtocol.h"
#include "params/ParamMessages.h"

void CParamSequences::EnterCommandMode() {
    if (IToolDlgInterface* owner = m_ui.GetOwner()) {
        owner->StopDetection();
    }
    m_device.StartCmdMode(zelk::proto::kCommandModeRetries, zelk::proto::kCommandModeTimeoutMs);
    m_device.CleanData(zelk::proto::kStaleInputDrainMs);
}

bool CParamSequences::CheckFinite(const RadarParam& values) {
    if (float RadarParam::*field = FirstNonFiniteFloatField(values)) {
        m_ui.ShowNotFiniteField(field);
        return false;
    }
    return true;
}

bool CParamSequences::SendGroups(const RadarParam& values) {
    for (const ParamGroup& group : BuildParamGroups(values)) {
        if (m_device.SetParameter(group.id, group.count, group.ids.data(), group.values.data(),
                                  kParamCommandTimeoutMs) == 0) {
            // The module stays in command mode until the box is closed.
            m_ui.ShowMessage(group.failureMessageId, true);
            m_device.StopCmdMode();
            return false;
        }
    }
    return true;
}

bool CParamSequences::ReadParam() {
    if (!m_device.IsConnected()) {
        m_ui.ShowMessage(kMsgNotConnected, true);
        return false;
    }
    EnterCommandMode();
    const bool ok = m_device.SendCommand(zelk::proto::CmdReadAll, &ReadParamCallback, &m_record,
                                         kParamCommandTimeoutMs) == 0;
    if (ok) {
        m_ui.ShowParam();
        m_ui.ShowMessage(kMsgReadOk, false);
    } else {
        m_ui.ShowMessage(kMsgReadFailed, true);
    }
    m_device.StopCmdMode();
    return ok;
}

bool CParamSequences::WriteParam() {
    if (!m_device.IsConnected()) {
        m_ui.ShowMessage(kMsgNotConnected, true);
        return false;
    }
    RadarParam values = m_record;
    // Checked before the run stops or command mode starts: a refused value changes nothing.
    if (!m_ui.ReadEditValues(values) || !CheckFinite(values)) {
        return false;
    }
    EnterCommandMode();
    if (!SendGroups(values)) {
        return false;
    }
    m_device.StopCmdMode();
    CopyModuleFields(m_record, values);
    m_ui.ShowMessage(kMsgWriteOk, false);
    return true;
}

bool CParamSequences::RestoreDefault() {
    // No connection test here: the defaults show at once, and the device calls' results alone
    // decide which message follows.
    if (IToolDlgInterface* owner = m_ui.GetOwner()) {
        owner->SetDefaultParameter();
        owner->StopDetection();
    }
    m_ui.ShowParam();
    // Without an owner the record is sent as it stands, so it is checked like typed values.
    if (!CheckFinite(m_record)) {
        return false;
    }
    m_device.StartCmdMode(zelk::proto::kCommandModeRetries, zelk::proto::kCommandModeTimeoutMs);
    m_device.CleanData(zelk::proto::kStaleInputDrainMs);
    if (!SendGroups(m_record)) {
        return false;
    }
    m_device.StopCmdMode();
    m_ui.ShowMessage(kMsgRestoreOk, false);
    return true;
}
