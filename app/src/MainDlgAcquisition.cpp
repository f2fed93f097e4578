// The main window's side of an acquisition run: the start/stop button, the hand-off of each
// report from the reader thread to the display, and what the window shows when the run ends by
// itself or the recording fails. The run itself belongs to the link m_link (session library).
#include <QCoreApplication>
#include <QPushButton>
#include <QRadioButton>
#include <chrono>
#include <cstdio>
#include <string>

#include "WindowTexts.h"
#include "app/ZELK_Drelo7_Pem4ToolDlg.h"
#include "chart/WaveWnd.h"
#include "common/DbgOutput.h"
#include "common/Files.h"
#include "common/Strings.h"
#include "controls/ColorStatic.h"
#include "controls/MessageBox.h"
#include "resources/StringTable.h"

using window_text::FormatText;
using window_text::LoadText;

void CZELK_Drelo7_Pem4ToolDlg::OnStartStop() {
    if (m_link.State() == LinkState::Running) {
        // The module's stop command waits for its answer: on the link's thread.
        PostLineJob([this] { EndDetectionRun(); },
                    [this] {
                        ShowDetectionStopped();
                        // Only the stop button lets go of Connect (RenderLinkState keeps a
                        // disabled one so).
                        m_connectButton->setEnabled(true);
                        RenderLinkState();
                    });
        return;
    }
    TakeBaudRateEdit();
    if (!m_link.IsConnected()) {
        // The link went away after the connect (unplugged, or a parameter command found it gone):
        // say so and offer Connect again instead of a button that does nothing.
        ShowMessageBoxById(this, IDS_DEVICE_NOT_CONNECTED, MessageBoxKind::Error);
        ShowNotConnected();
        return;
    }
    {
        CAutoBaseLock guard(m_eventLock);
        m_recordingFailure.clear();
        m_recordingFailureShown = false;
    }
    // The start's commands wait for the module (about 1.1 s for one at another line rate): the
    // whole start is one job of the link's, and the run reads on the link's thread from its end.
    // The display and the settings follow once it is done.
    auto began = std::make_shared<bool>(false);
    PostLineJob(
        [this, settings = RunSettings(), began] {
            m_link.SendStartCommands();
            m_link.PrepareRun(settings);
            *began = m_link.BeginRun();
        },
        [this, began] {
            ShowRunBegun(*began);
            SaveConfig();
        });
}

void CZELK_Drelo7_Pem4ToolDlg::ShowRunBegun(bool began) {
    m_nRadarState = m_link.Run().GetState();
    m_nDistance = m_link.Run().GetDistance();
    // The link reset the history for the run; the chart starts afresh with the reports it already
    // holds.
    ResetChartForResumedRun();
    UpdateStateDisplay();
    m_bStartTextSet = true;
    RenderLinkState();
    if (!began) {
        // The port went away between the start commands and the run: no run goes, and the link's
        // loss (said by its own message) is what the window shows.
        ShowRunStopped();
        return;
    }
    // What the start read is the newest record the session knows, for the recordings after it too.
    if (const std::optional<StartParameterRead> read = m_link.StartParameters()) {
        m_paramRecordFact = {ParamRecordSource::Read, read->unixMs, read->values};
    }
    // A session log that could not be created is said once the run is under way.
    if (!m_logOpenFailure.empty()) {
        QMetaObject::invokeMethod(this, &CZELK_Drelo7_Pem4ToolDlg::ReportLogFailure, Qt::QueuedConnection);
    }
}

AcquisitionRunSettings CZELK_Drelo7_Pem4ToolDlg::RunSettings() {
    // What each recording is made with, beside it (also the new recording after a module came
    // back); the line's rate, port and firmware are the session's.
    LiveRecordingFacts facts;
    wchar_t version[260] = {};
    GetFileVersionW(Utf8ToWide(ProgramFilePath()).c_str(), version, 260);
    facts.toolVersion = WideToUtf8(version);
    facts.reportPeriodMs = m_radarParam.ReportTimeMS;
    facts.parameters = m_paramRecordFact;
    return m_session.RunSettings(SessionLogFolder(), true, DistanceHistoryLength(m_radarParam.ReportTimeMS), facts,
                                 [](const std::string& error) {
                                     DbgOutputA(2, "Recording facts not written: %s\r\n", error.c_str());
                                 });
}

void CZELK_Drelo7_Pem4ToolDlg::OnParamRecordExchanged(bool written) {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    m_paramRecordFact = {written ? ParamRecordSource::Written : ParamRecordSource::Read,
                         std::chrono::duration_cast<std::chrono::milliseconds>(now).count(), m_radarParam};
}

void CZELK_Drelo7_Pem4ToolDlg::StopDetection() {
    // The whole stop, as a caller of this interface expects it: the link's job (made after the
    // jobs posted before it; the run's read is cut short at once), then what the window shows. The
    // module is told to stop whether or not a run went. The window's own presses post instead.
    EndDetectionRun();
    ShowDetectionStopped();
}

void CZELK_Drelo7_Pem4ToolDlg::EndDetectionRun() {
    m_link.StopDetection();
}

void CZELK_Drelo7_Pem4ToolDlg::ShowDetectionStopped() {
    ShowRunStopped();
    m_bStartTextSet = true;
    RenderLinkState();
}

void CZELK_Drelo7_Pem4ToolDlg::ShowRunStopped() {
    // No stale state may reach the display after the stop.
    QCoreApplication::removePostedEvents(this, WM_RADAR_STATE);
    m_nQueuedStates = 0;
    // A purged message may have carried the last curve's repaint.
    if (m_waveWnd) {
        m_waveWnd->UpdateIfRepaintPending();
    }
    if (m_indicator) {
        ShowPresence(0);
    }
}

int CZELK_Drelo7_Pem4ToolDlg::ThreadFunc() {
    // The run's reads are the link's owner thread's; nothing starts this one.
    return m_link.ReaderLoop();
}

void CZELK_Drelo7_Pem4ToolDlg::ProcessReceivedBlock(const std::uint8_t* data, int length,
                                                    CBaseBuffer& received) {
    m_link.ProcessReceivedBlock(data, length, received);
}

void CZELK_Drelo7_Pem4ToolDlg::OnReport(const LiveReport& report, std::span<const std::int32_t> history) {
    m_nRadarState = report.state;
    m_nDistance = report.distance;
    // The copy goes with its generation: the chart refuses it when a display reset (a resize
    // during the run) came after the copy. The curve goes first: the state message posted next
    // also carries the chart's repaint, so a report wakes the UI thread once.
    if (m_waveWnd) {
        ShowDistanceHistory(*m_waveWnd, {history, m_link.Run().History().LastCopyGeneration()});
    }
    // Told once per change to draw: while a state message waits, the reports after it only
    // change the values it will draw, so the UI thread wakes once however many came meanwhile.
    if (m_nQueuedStates.fetch_add(1) == 0) {
        QCoreApplication::postEvent(this, new QEvent(WM_RADAR_STATE));
    }
}

void CZELK_Drelo7_Pem4ToolDlg::OnRecordingFailed(bool /*written*/, int /*error*/, const std::string& reason) {
    // A recording that cannot be created or that stops while bytes arrive is worth one message;
    // the run goes on without it.
    {
        CAutoBaseLock guard(m_eventLock);
        m_recordingFailure = reason;
    }
    QCoreApplication::postEvent(this, new QEvent(WM_RECORDING_FAILED));
}

void CZELK_Drelo7_Pem4ToolDlg::HandleRecordingFailed() {
    std::string reason;
    {
        CAutoBaseLock guard(m_eventLock);
        if (m_recordingFailureShown || m_recordingFailure.empty()) {
            return;
        }
        m_recordingFailureShown = true;
        reason = m_recordingFailure;
    }
    ShowMessageBox(this, FormatText(IDS_RECORDING_STOPPED, {Utf8ToWide(reason)}).c_str(),
                   LoadStringW(IDS_CAPTION_ERROR), MessageBoxKind::Error);
}

void CZELK_Drelo7_Pem4ToolDlg::ReportLogFailure() {
    const int error = m_sessionLog.FailureErrno();
    if ((error == 0 && m_logOpenFailure.empty()) || m_logFailureShown) {
        return;
    }
    m_logFailureShown = true;
    const std::string reason =
        error != 0 ? "writing " + m_sessionLog.Path() + " failed: " + std::strerror(error) : m_logOpenFailure;
    ShowMessageBox(this, FormatText(IDS_RECORDING_STOPPED, {Utf8ToWide(reason)}).c_str(),
                   LoadStringW(IDS_CAPTION_ERROR), MessageBoxKind::Error);
}

void CZELK_Drelo7_Pem4ToolDlg::OnRadarState() {
    UpdateStateDisplay();
    m_lineHint.ReportShown();
    if (m_waveWnd) {
        m_waveWnd->UpdateIfRepaintPending();
    }
    ReportLogFailure();
}

void CZELK_Drelo7_Pem4ToolDlg::UpdateStateDisplay() {
    // The values may come from two consecutive frames; each is the newest the reader stored.
    m_presence.Show(m_nRadarState.load(), m_nDistance.load());
}

void CZELK_Drelo7_Pem4ToolDlg::ShowPresence(int state) {
    m_presence.ShowPresence(state);
}
