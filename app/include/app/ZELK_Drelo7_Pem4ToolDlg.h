#pragma once
// The tool's main window (dialog 1000): port choice and connection, the acquisition run with its
// reader thread, the live presence display, the distance chart and the proportional layout.
// Everything runs on the UI thread except ThreadFunc, the reader loop of a run, which shares only
// the stop flag, the newest state and distance, the distance history and the chart's buffers.
#include <QDialog>
#include <QEvent>
#include <QIcon>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "chart/DistanceChart.h"
#include "common/Strings.h"
#include "common/Threads.h"
#include "controls/WndResizeTool.h"
#include "device/RadarDevice.h"
#include "imaging/GdiplusHelpers.h"
#include "params/RadarParam.h"
#include "params/ToolDlgInterface.h"

class CColorStatic;
class CWaveWnd;
class CBaseBuffer;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class CParamConfigDlg;

// Posted by the reader thread after each accepted report frame; carries no data.
inline constexpr QEvent::Type WM_RADAR_STATE = QEvent::Type(QEvent::User + 0x100);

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

// Size types of OnSize.
inline constexpr int SIZE_RESTORED = 0;
inline constexpr int SIZE_MINIMIZED = 1;
inline constexpr int SIZE_MAXIMIZED = 2;
inline constexpr int SIZE_MAXHIDE = 4;

// Prefix of the session log and the run recordings in the folder "Log" beside the program.
inline constexpr const char* kLogFilePrefix = "Drelo7Pem4TOOL_";

class CZELK_Drelo7_Pem4ToolDlg : public QDialog, public IThreadFuncInterface, public IToolDlgInterface {
    Q_OBJECT

public:
    explicit CZELK_Drelo7_Pem4ToolDlg(QWidget* parent = nullptr);
    ~CZELK_Drelo7_Pem4ToolDlg() override;

    // Builds the controls of dialog 1000 and runs the initialisation; once only. True when done.
    bool Create();
    // Create, run modally until the window is closed, then the destroy processing. Returns the
    // dialog's result.
    int DoModal();

    // ---- IToolDlgInterface
    // Puts the module defaults into m_radarParam (the report period is kept).
    void SetDefaultParameter() override;
    // Ends a run: reader thread stopped, reporting stopped, recording closed, queued state
    // messages dropped, nobody shown. Runs its whole sequence even when no run is active.
    void StopDetection() override;

    // ---- IThreadFuncInterface
    // The reader loop of a run; returns 0 once the stop flag is set.
    int ThreadFunc() override;

    // ---- Handlers (the buttons call them; tests may too)
    void OnRefreshPorts();
    void OnConnect();
    void OnStartStop();
    void OnParamConfig();
    // WM_RADAR_STATE: shows the newest state and distance. Returns 1.
    int OnRadarState();
    // Size change of the client area; size type SIZE_MINIMIZED or SIZE_MAXHIDE changes nothing.
    void OnSize(int type, int cx, int cy);

    // Shows m_nRadarState and m_nDistance: picture, state buttons, distance text.
    void UpdateStateDisplay();
    // Configures the distance chart for the current scale and restarts the history.
    void ResetDisplay();
    // Shifts m_nDistance into the history and hands it to the chart (reader thread).
    void PushDistanceHistory();

    // Copies "BaudRate" and the parameter keys of the configuration over the members.
    void LoadConfig();
    // Writes the baud rate and the parameters into the configuration and saves the file.
    void SaveConfig();

    // ---- State, for tests and tools
    bool IsCreated() const { return m_bCreated; }
    bool IsRunning() const { return m_bRunning != 0; }
    double GetScale() const { return m_dScale; }
    std::int32_t GetBaudRate() const { return m_nBaudRate; }
    const RadarParam& GetRadarParam() const { return m_radarParam; }
    RadarParam& RadarParamRecord() { return m_radarParam; }
    std::int32_t GetRadarState() const { return m_nRadarState.load(); }
    std::int32_t GetDistance() const { return m_nDistance.load(); }
    int GetHistoryLength() const { return m_history.GetLength(); }
    const CDistanceHistory& GetDistanceHistory() const { return m_history; }
    std::string GetFirmwareVersion() const { return m_strFirmwareVersion.GetString(); }
    ZELK_HANDLE GetDevice() const { return m_hDevice; }
    CWaveWnd* GetChart() const { return m_waveWnd; }
    CColorStatic* GetIndicator() const { return m_indicator; }
    CColorStatic* GetDistanceLabel() const { return m_distanceLabel; }
    CColorStatic* GetUnitLabel() const { return m_unitLabel; }
    // Paths of the session log and of the newest recording; "" when none was opened.
    const std::string& GetLogFilePath() const { return m_logPath; }
    const std::string& GetDataFilePath() const { return m_dataPath; }
    bool IsLogFileOpen() const { return m_pLogFile != nullptr; }
    bool IsDataFileOpen() const { return m_pDataFile != nullptr; }
    // The three presence pictures (null for a picture that did not load).
    const GpBitmap* GetPresenceImage(int state) const;
    // Reads the reader loop has made since the window was created.
    std::uint64_t GetReadCount() const { return m_nReadCount.load(); }
    // WM_RADAR_STATE events posted and not yet handled or purged.
    std::int64_t GetQueuedStateEvents() const { return m_nQueuedStates.load(); }
    CParamConfigDlg* GetParamDialog() const { return m_paramDlg.get(); }

    // Feeds one block as the reader does with what the device returned: recording, receive
    // buffer, frame parser (reader thread, or a test/benchmark standing in for it).
    void ProcessReceivedBlock(const std::uint8_t* data, int length, CBaseBuffer& received);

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
    class FrameSink;
    friend class FrameSink;
    struct FileCloser {
        void operator()(std::FILE* f) const {
            if (f) {
                std::fclose(f);
            }
        }
    };
    struct BitmapDeleter {
        void operator()(GpBitmap* bitmap) const { Gdiplus_DeleteBitmap(bitmap); }
    };
    using FilePtr = std::unique_ptr<std::FILE, FileCloser>;
    using BitmapPtr = std::unique_ptr<GpBitmap, BitmapDeleter>;

    // Initialisation steps (MainDlgInit.cpp).
    void OnInitDialog();
    void BindControls();
    void SetCaptionWithVersion();
    void OpenLogFile();
    void LoadPresenceImages();
    void InitLabels();
    void CreateParamDialog();
    // Destroy processing, once (MainDlgInit.cpp).
    void OnDestroy();
    void CloseLogFile();

    // Acquisition helpers (Acquisition.cpp).
    void OpenDataFile();
    void OnReportFrame(std::uint8_t state, std::uint16_t distance);

    // Connection helpers (Connection.cpp).
    void ConnectFailed();
    void ShowFirmwareVersion();
    void ShowWholePortNames();
    void SetStartAndParamEnabled(bool enabled);

    // Presence display helper (PresenceDisplay.cpp).
    void ShowPresence(int state);

    // Edit 1102 as a signed integer (0 when it holds no number) and back.
    std::int32_t ReadBaudRateEdit() const;
    void WriteBaudRateEdit(std::int32_t value);

    // Members in the order of the window's data model.
    QIcon m_hIcon;
    CWndResizeTool m_resizeTool;
    double m_dScale = 1.0;
    CColorStatic* m_indicator = nullptr;
    CColorStatic* m_distanceLabel = nullptr;
    CColorStatic* m_unitLabel = nullptr;
    CWaveWnd* m_waveWnd = nullptr;
    FilePtr m_pLogFile;
    FilePtr m_pDataFile;
    std::atomic<std::int32_t> m_nRadarState{0};
    std::atomic<std::int32_t> m_nDistance{0};
    std::int32_t m_nMaxDistance = 800;
    CDistanceHistory m_history;
    std::int32_t m_nBaudRate = 256000;
    ZELK_HANDLE m_hDevice = nullptr;
    CBaseStringA m_strFirmwareVersion{"Unknown"};
    std::int32_t m_bRunning = 0;
    CBaseThread m_thread;
    std::atomic<std::int32_t> m_bStopThread{0};
    BitmapPtr m_pImageNobody;
    BitmapPtr m_pImageMotion;
    BitmapPtr m_pImageMotionLess;
    std::unique_ptr<CParamConfigDlg> m_paramDlg;
    RadarParam m_radarParam;

    // Controls of the template that the handlers address.
    QComboBox* m_portList = nullptr;
    QLineEdit* m_baudEdit = nullptr;
    QPushButton* m_connectButton = nullptr;
    QPushButton* m_paramButton = nullptr;
    QPushButton* m_startButton = nullptr;
    QLabel* m_firmwareLabel = nullptr;
    QRadioButton* m_motionButton = nullptr;
    QRadioButton* m_motionlessButton = nullptr;

    bool m_bCreated = false;
    bool m_bDestroyed = false;
    std::string m_logPath;
    std::string m_dataPath;
    std::atomic<std::uint64_t> m_nReadCount{0};
    std::atomic<std::int64_t> m_nQueuedStates{0};
};
