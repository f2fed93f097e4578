// A lost device and its return, as the window shows them. The link (m_link) notices the loss, looks
// for the port about once a second (the same device path, or the same USB adapter under another
// path), reopens it, reads the version and, when the loss ended a run, goes on with a new run and a
// new recording, all on its own thread; the window only shows what it reports. Disconnect gives
// the wait up.
#include <QComboBox>
#include <QCoreApplication>
#include <string>

#include "LinkReasonText.h"
#include "WindowTexts.h"
#include "app/TuningPanel.h"
#include "app/ZELK_Drelo7_Pem4ToolDlg.h"
#include "common/SerialPorts.h"
#include "common/Strings.h"
#include "controls/MessageBox.h"
#include "resources/StringTable.h"

using window_text::FormatText;

void CZELK_Drelo7_Pem4ToolDlg::OnLinkChanged(const LinkChange& change) {
    // Any of the link's threads, the UI thread included: handled in order by the event.
    {
        CAutoBaseLock guard(m_eventLock);
        m_linkChanges.push_back(change);
    }
    QCoreApplication::postEvent(this, new QEvent(WM_LINK_STATE));
}

void CZELK_Drelo7_Pem4ToolDlg::HandleLinkChanges() {
    std::deque<LinkChange> changes;
    {
        CAutoBaseLock guard(m_eventLock);
        changes.swap(m_linkChanges);
    }
    if (m_bDestroyed) {
        return;
    }
    bool runBeganOrEnded = false;
    for (const LinkChange& change : changes) {
        if (change.cause == LinkCause::DeviceLost) {
            HandleDeviceLost(change);
        } else if (change.cause == LinkCause::DeviceBack) {
            HandleDeviceBack(change);
        }
        runBeganOrEnded = runBeganOrEnded || change.from == LinkState::Running || change.to == LinkState::Running;
    }
    RenderLinkState();
    if (runBeganOrEnded && m_tuningPanel) {
        // A run that ended has its whole recording on disk by now (the link closed it before it
        // said so): the panel's figures count every report of it, the stop's last ones too.
        m_tuningPanel->RefreshFigures();
    }
}

void CZELK_Drelo7_Pem4ToolDlg::HandleDeviceLost(const LinkChange& change) {
    if (change.runWasActive) {
        ShowRunStopped();
        m_bStartTextSet = true;
    }
    // The message names the port the link was opened on, whatever the list shows now, and must
    // not hold the window: the device may come back while it is still open.
    m_lostBox = ShowModelessMessageBox(
        this,
        FormatText(IDS_DEVICE_LOST,
                   {Utf8ToWide(change.portLabel), LostReasonText(change.reasonCode, change.reasonErrno)})
            .c_str(),
        LoadStringW(IDS_CAPTION_ERROR), MessageBoxKind::Error);
}

void CZELK_Drelo7_Pem4ToolDlg::HandleDeviceBack(const LinkChange& change) {
    OnRefreshPorts();
    SelectPort(SerialPortNumberForPath(change.portPath));
    if (change.to == LinkState::Running) {
        // The new run began on the link's thread; the display starts afresh with it.
        m_nRadarState = m_link.Run().GetState();
        m_nDistance = m_link.Run().GetDistance();
        ResetChartForResumedRun();
        {
            // The new run may tell of a failed recording already: its text stays.
            CAutoBaseLock guard(m_eventLock);
            m_recordingFailureShown = false;
        }
    } else {
        m_nRadarState = 0;
        m_nDistance = 0;
    }
    UpdateStateDisplay();
    if (m_lostBox && m_lostBox->IsOpen()) {
        // What the link went back to: a new run, or connected and idle as before the loss.
        const int backId = change.to == LinkState::Running ? IDS_DEVICE_BACK : IDS_DEVICE_BACK_CONNECTED;
        const std::wstring back = FormatText(backId, {Utf8ToWide(change.portLabel)});
        m_lostBox->SetText((m_lostBox->Text() + L"\n" + back).c_str());
    }
}
