#pragma once
// The tool's main window (dialog 1000): port choice and connection, the controls of an acquisition
// run, the live presence display, the distance chart and the proportional layout. The link to the
// module (port, version, run, loss and return) is a CRadarConnection of the session library; the
// window shows its state. Everything runs on the UI thread except the IRadarConnectionObserver
// calls and the jobs the window posts to the link, which run on the link's owner thread: the
// observer calls store the newest values, hand the history to the chart's buffer and post events;
// the jobs make link calls and hand their outcome back to the UI thread. A press posts its job and
// the UI thread never waits for the line; the link runs the jobs in the order posted (the
// parameter window's sequences among them), but for Disconnect and a close, which go first.
#include <QDialog>
#include <QEvent>
#include <QIcon>
#include <QSize>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/MainDlgLineHint.h"
#include "app/PresenceDisplay.h"
#include "chart/DistanceChart.h"
#include "common/Strings.h"
#include "common/Threads.h"
#include "config/SettingsWriter.h"
#include "controls/WndResizeTool.h"
#include "device/RadarDevice.h"
#include "imaging/GdiplusHelpers.h"
#include "params/ParamLinkLine.h"
#include "params/RadarParam.h"
#include "params/ToolDlgInterface.h"
#include "session/AcquisitionRun.h"
#include "live/LiveSession.h"
#include "session/RadarConnection.h"
#include "session/SessionFiles.h"
#include "tuning/RecordingFacts.h"

class CChartContextMenu;
class CTuningPanel;
class CMainDlgRateSearch;
class CColorStatic;
class CWaveWnd;
class CBaseBuffer;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class CParamConfigDlg;
class CModelessMessageBox;

// Posted by the link's thread after an accepted report frame when none waits (the reports that
// come while one waits are drawn by it); carries no data.
inline constexpr QEvent::Type WM_RADAR_STATE = QEvent::Type(QEvent::User + 0x100);
// Posted when the recording failed (reader thread) and when the link changed its state (any of
// the link's threads); the window reads what happened from its own members.
inline constexpr QEvent::Type WM_RECORDING_FAILED = QEvent::Type(QEvent::User + 0x102);
inline constexpr QEvent::Type WM_LINK_STATE = QEvent::Type(QEvent::User + 0x103);

// Control ids of dialog 1000.
enum MainDialogControl {
    IDC_REFRESH = 1100,
    IDC_PORT_LIST = 1101,
    IDC_BAUD_RATE = 1102,
    IDC_CONNECT = 1103,
    IDC_PARAM_CONFIG = 1104,
    IDC_START_STOP = 1105,
    IDC_UNIT_LABEL = 1107,
    IDC_FIRMWARE = 1208,
    IDC_INDICATOR = 1400,
    IDC_MOTION = 1401,
    IDC_MOTIONLESS = 1402,
    IDC_DISTANCE = 1403,
    IDC_CHART = 1500,
};

// Size types of OnSize: the window was minimised, or any other size change.
inline constexpr int SIZE_RESTORED = 0;
inline constexpr int SIZE_MINIMIZED = 1;

class CZELK_Drelo7_Pem4ToolDlg : public QDialog,
                                 public IThreadFuncInterface,
                                 public IToolDlgInterface,
                                 private ILiveSessionSink {
    Q_OBJECT

public:
    explicit CZELK_Drelo7_Pem4ToolDlg(QWidget* parent = nullptr);
    ~CZELK_Drelo7_Pem4ToolDlg() override;

    // Builds the controls of dialog 1000 and runs the initialisation; once only. True when done.
    bool Create();
    // Create, run modally until the window is closed, then the destroy processing. Returns the
    // dialog's result.
    int DoModal();
    // Ends the window's session at once, as the end of DoModal does (the run, the port, the
    // settings, the session log), for a close that the process does not outlive: Windows' end of
    // session ends the process when its message has been handled. Nothing when already done.
    void FinishCloseNow();

    // ---- IToolDlgInterface
    // Puts the module defaults into m_radarParam (the report period is kept).
    void SetDefaultParameter() override;
    // Ends a run: reader thread stopped, reporting stopped, recording closed, queued state
    // messages dropped, nobody shown. Runs its whole sequence even when no run is active.
    void StopDetection() override;
    // Its two halves, for the parameter window's sequence thread: the link's stop (the run's end
    // and the module's stop command, which waits for the module; no control touched), then, on
    // the UI thread, what the stop shows.
    void EndDetectionRun() override;
    void ShowDetectionStopped() override;
    // Keeps the record as read or written, and when, for the facts beside each recording.
    void OnParamRecordExchanged(bool written) override;

    // ---- IThreadFuncInterface
    // The reader loop of the run (CAcquisitionRun::ThreadFunc, which the run itself starts as its
    // reader thread's body); returns 0 once stopped.
    int ThreadFunc() override;

    // ---- Handlers (the buttons call them; tests may too)
    void OnRefreshPorts();
    void OnConnect();
    void OnStartStop();
    void OnParamConfig();
    // WM_RADAR_STATE: shows the newest state and distance.
    void OnRadarState();
    // Size change of the client area; size type SIZE_MINIMIZED changes nothing.
    void OnSize(int type, int cx, int cy);

    // Shows m_nRadarState and m_nDistance: picture, state buttons, distance text.
    void UpdateStateDisplay();
    // Configures the distance chart for the current scale and restarts the history.
    void ResetDisplay();
    // Shifts m_nDistance into the history and hands the history to the chart through
    // OnFrameAccepted, as the run does itself for every accepted frame (reader thread).
    void PushDistanceHistory();

    // Copies "BaudRate" and the parameter keys of the configuration over the members.
    void LoadConfig();
    // Writes the baud rate and the parameters into the configuration and hands the file's save
    // to the settings writer's thread.
    void SaveConfig();
    // Returns once every save handed to the settings writer is on disk (the close, tests).
    void WaitForSettingsSaved();

    // ---- State, for tests and tools
    bool IsCreated() const { return m_bCreated; }
    // The link's state as the controls show it (they follow the link by a posted event):
    // waiting (the firmware label says so), running (Start reads Stop), connected (Start usable),
    // else not connected. A reconnection shows as waiting.
    LinkState GetShownLinkState() const;
    // A job the window posted to the link (a connect, a start, a stop, a disconnect) has not shown
    // its outcome yet, or a parameter sequence runs.
    bool IsLineBusy() const;
    // The link's own state (m_bRunning of the run).
    bool IsRunning() const { return m_link.State() == LinkState::Running; }
    // True from a device lost until it is back or the user gives the wait up.
    bool IsWaitingForDevice() const {
        const LinkState state = m_link.State();
        return state == LinkState::WaitingForDevice || state == LinkState::Reconnecting;
    }
    const CRadarConnection& GetLink() const { return m_link; }
    // The message about the last device lost; null before any. It does not hold the window.
    CModelessMessageBox* GetDeviceLostBox() const { return m_lostBox.get(); }
    // The device path of the open port, or of the lost one while waiting; "" before a connect.
    std::string GetPortPath() const { return m_link.PortPath(); }
    double GetScale() const { return m_dScale; }
    std::int32_t GetBaudRate() const { return m_nBaudRate; }
    const RadarParam& GetRadarParam() const { return m_radarParam; }
    RadarParam& RadarParamRecord() { return m_radarParam; }
    std::int32_t GetRadarState() const { return m_nRadarState.load(); }
    std::int32_t GetDistance() const { return m_nDistance.load(); }
    int GetHistoryLength() const { return m_link.Run().History().GetLength(); }
    const CDistanceHistory& GetDistanceHistory() const { return m_link.Run().History(); }
    const CAcquisitionRun& GetRun() const { return m_link.Run(); }
    std::string GetFirmwareVersion() const { return m_link.FirmwareVersion(); }
    CWaveWnd* GetChart() const { return m_waveWnd; }
    CColorStatic* GetIndicator() const { return m_indicator; }
    CColorStatic* GetDistanceLabel() const { return m_distanceLabel; }
    CColorStatic* GetUnitLabel() const { return m_unitLabel; }
    // Paths of the session log and of the newest recording; "" when none was opened.
    const std::string& GetLogFilePath() const { return m_logPath; }
    std::string GetDataFilePath() const { return m_link.RecordingPath(); }
    bool IsLogFileOpen() const { return m_sessionLog.IsOpen(); }
    bool IsDataFileOpen() const { return m_link.Run().IsRecording(); }
    // The three presence pictures (null for a picture that did not load).
    const GpBitmap* GetPresenceImage(int state) const;
    // Reads the reader loop has made since the window was created.
    std::uint64_t GetReadCount() const { return m_link.Run().GetReadCount(); }
    // Reports accepted since the window last drew the state (0: no WM_RADAR_STATE waits).
    std::int64_t GetQueuedStateEvents() const { return m_nQueuedStates.load(); }
    CParamConfigDlg* GetParamDialog() const { return m_paramDlg.get(); }
    // The hint over the chart when the line carries no reports.
    CMainDlgLineHint& LineHint() { return m_lineHint; }
    // The search for the module's rate that the chart's menu offers under a wrong-rate hint.
    CMainDlgRateSearch* RateSearch() const { return m_rateSearch.get(); }

    // Feeds one block as the reader does with what the device returned: recording, receive
    // buffer, frame parser (reader thread, or a test/benchmark standing in for it).
    void ProcessReceivedBlock(const std::uint8_t* data, int length, CBaseBuffer& received);

    // ---- ILiveSessionSink (the link's owner thread)
    void OnReport(const LiveReport& report, std::span<const std::int32_t> history) override;
    void OnRecordingFailed(bool written, int error, const std::string& reason) override;
    void OnLinkChanged(const LinkChange& change) override;

protected:
    bool event(QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

public slots:
    // Enter and Esc: nothing; the window closes only on a close request.
    void accept() override;
    void reject() override;

private:
    // Initialisation steps (MainDlgInit.cpp).
    void OnInitDialog();
    void BindControls();
    void SetCaptionWithVersion();
    void OpenLogFile();
    void LoadPresenceImages();
    void InitLabels();
    void CreateParamDialog();
    // The module's line, as the window's presses see it (MainDlgLineTasks.cpp): line (link calls
    // that may wait for the module) runs as a job on the link's owner thread, then then on the UI
    // thread (dropped once the window is destroyed).
    void PostLineJob(std::function<void()> line, std::function<void()> then);
    // Disconnect: ahead of the jobs waiting; a parameter sequence under way shows nothing more and
    // ends at its next command. then runs on the UI thread once the port is closed.
    void PostDisconnect(std::function<void()> then);
    // The chart's context menu and recordings dropped on the window (MainDlgContextMenu.cpp).
    void InstallChartMenuAndDrop();
    // The tuning panel and its entries in the chart's menu (MainDlgContextMenu.cpp).
    void InstallTuningPanel(CChartContextMenu& menu);
    void InstallFleetEntry(CChartContextMenu& menu);
    // A distance font's size at the current scale (size at design size, truncated).
    int ScaledFontSize(int size) const;
    // Destroy processing, once (MainDlgInit.cpp).
    void OnDestroy();
    void CloseLogFile();

    // Acquisition helpers (MainDlgAcquisition.cpp).
    AcquisitionRunSettings RunSettings();
    // What a start shows once its job is done (began: the run reads): display, buttons.
    void ShowRunBegun(bool began);
    // What a stop shows: no queued state left, the nobody picture, the chart's last repaint.
    void ShowRunStopped();
    void HandleRecordingFailed();
    void ReportLogFailure();
    // The close could not save appConfig.xml (MainDlgSettingsFailure.cpp).
    void ReportSettingsNotSaved(int error);

    // A lost device and its return (MainDlgReconnect.cpp): the link's changes on the UI thread.
    void HandleLinkChanges();
    void HandleDeviceLost(const LinkChange& change);
    void HandleDeviceBack(const LinkChange& change);
    // The chart starts afresh for a run the link resumed, with the reports that run already has.
    void ResetChartForResumedRun();

    // Connection helpers (MainDlgConnection.cpp).
    // Shows the link's state: texts and enabled states of 1103, 1105 and 1104, the firmware label.
    // The one place that sets them from the state.
    void RenderLinkState();
    // Selects the port list's entry of port number port; false when the list has none.
    bool SelectPort(int port);
    void ConnectFailed();
    // What a press of Connect or Disconnect shows once it is done: buttons, version, the cleared
    // display; the settings are saved.
    void ShowConnectPressed();
    // Closes the link and shows the not-connected state: Connect usable, Start and parameters not.
    void ShowNotConnected();
    void ShowFirmwareVersion();
    void ShowWholePortNames();
    void SetStartAndParamEnabled(bool enabled);

    // Presence display: picture and buttons of a state.
    void ShowPresence(int state);

    // Edit 1102 as a positive whole number; nullopt for any other text (also 0, a sign or a
    // number beyond 32 bits).
    std::optional<std::int32_t> ReadBaudRateEdit() const;
    // Takes a valid edit 1102 into m_nBaudRate; another text keeps the last good rate. True when
    // the edit held a valid rate.
    bool TakeBaudRateEdit();
    void WriteBaudRateEdit(std::int32_t value);

    // ---- The window's own: what it lays out, draws and owns. Members in the order of the
    // window's data model where it names them.
    QIcon m_hIcon;
    CWndResizeTool m_resizeTool;
    double m_dScale = 1.0;
    QSize m_displayResetSize; // the window's size at the last display reset
    // Controls: the labels and the chart of the template, and those the handlers address.
    CColorStatic* m_indicator = nullptr;
    CColorStatic* m_distanceLabel = nullptr;
    CColorStatic* m_unitLabel = nullptr;
    CWaveWnd* m_waveWnd = nullptr;
    QComboBox* m_portList = nullptr;
    QLineEdit* m_baudEdit = nullptr;
    QPushButton* m_connectButton = nullptr;
    QPushButton* m_paramButton = nullptr;
    QPushButton* m_startButton = nullptr;
    QLabel* m_firmwareLabel = nullptr;
    QRadioButton* m_motionButton = nullptr;
    QRadioButton* m_motionlessButton = nullptr;
    // Texts of 1103 and 1105 come from the string table once a handler has set them (the
    // template's texts stay until then).
    bool m_bConnectTextSet = false;
    bool m_bStartTextSet = false;
    // The session log of this window session (the reader thread logs through it during a run).
    CSessionLogFile m_sessionLog;
    std::string m_logPath;
    // Why the session log could not be created at start-up; said once, when a run starts.
    std::string m_logOpenFailure;
    bool m_logFailureShown = false;
    // The newest state and distance shown (written by the reader thread before it posts
    // WM_RADAR_STATE) and the chart's scale top.
    std::atomic<std::int32_t> m_nRadarState{0};
    std::atomic<std::int32_t> m_nDistance{0};
    std::int32_t m_nMaxDistance = 800;
    // The rate typed in edit 1102 (the line's own rate is the link's).
    std::int32_t m_nBaudRate = 256000;
    // Pictures: the presence display with its three pictures, and the plot picture as the
    // program's resources hold it, decoded once (on a thread of its own while the window is set
    // up) and taken from the decode by the first display reset; null when it is missing or does
    // not decode.
    CPresenceDisplay m_presence;
    BitmapPtr m_pImageNobody;
    BitmapPtr m_pImageMotion;
    BitmapPtr m_pImageMotionLess;
    std::future<GpBitmap*> m_plotPictureDecode;
    BitmapPtr m_plotPicture;
    void StartPlotPictureDecode();
    void TakePlotPicture();
    // The dialogs it owns, and the detection parameter record the parameter dialog works on.
    std::unique_ptr<CParamConfigDlg> m_paramDlg;
    std::unique_ptr<CModelessMessageBox> m_lostBox;
    RadarParam m_radarParam;
    // The parameter record as last read from or written to the module in this session.
    ParamRecordFact m_paramRecordFact;
    // Each start reads the module's parameters in its command mode (the tuning panel's setting,
    // "ReadParamsAtStart" of appConfig.xml).
    bool m_readParamsAtStart = false;
    bool m_bCreated = false;
    bool m_bDestroyed = false;
    // Writes appConfig.xml for the presses that save it; the close waits for it, then saves
    // itself.
    CSettingsWriter m_settingsWriter;
    // The tuning panel (a window of its own, this window's child): it hears of each run's start
    // and end, so its figures are those of the run it speaks of.
    CTuningPanel* m_tuningPanel = nullptr;
    // Jobs posted to the link whose outcome the UI thread has not shown yet (MainDlgLineTasks.cpp).
    int m_nLineJobs = 0;

    // ---- Handed over by the link's threads, for the UI thread's handlers (under m_eventLock,
    // except the counter).
    std::atomic<std::int64_t> m_nQueuedStates{0};
    mutable CBaseLock m_eventLock;
    std::deque<LinkChange> m_linkChanges;
    std::string m_recordingFailure;
    bool m_recordingFailureShown = false;

    // ---- Shown from the live session's link, never copied here: its state, device handle
    // (m_hDevice), port, firmware version (m_strFirmwareVersion), line rate, the run (m_bRunning is
    // its state) with its recording and history, loss and return. RenderLinkState draws the
    // controls from it; what it last drew is in the controls themselves. Declared after everything
    // its sink calls touch, the session goes before them when the window is torn down.
    CLiveSession m_session;
    CRadarConnection& m_link = m_session.Link();
    // The parameter dialog's sequences go through the link, one at a time on the line.
    CLinkParamLine m_paramLine{m_link};
    // The hint over the chart, from what the link knows (MainDlgLineHint.cpp).
    CMainDlgLineHint m_lineHint{m_link, [this] { return m_waveWnd; }};
    // It adds to the hint; its search runs on the link. OnDestroy frees it while the link is
    // still there (MainDlgRateSearch.cpp).
    std::unique_ptr<CMainDlgRateSearch> m_rateSearch;
};
