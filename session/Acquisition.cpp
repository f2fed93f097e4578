// The acquisition run: start and stop, the reader thread, the recording and the hand-off of each
// report frame to the UI thread.
#include <QCoreApplication>
#include <QPushButton>
#include <vector>

#include "app/SessionFiles.h"
#include "app/ZELK_Drelo7_Pem4ToolDlg.h"
#include "common/Containers.h"
#include "resources/StringTable.h"
#include "session/ReportFrameParser.h"

namespace {

// Module commands of a start: command mode with 2 retries of 150 ms, then drop stale input for up
// to 500 ms.
constexpr int kCmdModeRetries = 2;
constexpr int kCmdModeTimeoutMs = 150;
constexpr int kCleanDataMs = 500;
// The reader waits at most this long per read, so a stop takes at most about as long.
constexpr int kReadTimeoutMs = 2000;
constexpr std::size_t kReaderStackSize = 0x400000;

QString LoadText(int id) {
    const wchar_t* text = LoadStringW(id);
    return text ? QString::fromWCharArray(text) : QString();
}

} // namespace

// What the frame parser finds goes to the window: newest values, one posted message, the log line
// and the distance history, in that order.
class CZELK_Drelo7_Pem4ToolDlg::FrameSink final : public IReportFrameSink {
public:
    explicit FrameSink(CZELK_Drelo7_Pem4ToolDlg& window) : m_window(window) {}
    void OnReportFrame(std::uint8_t state, std::uint16_t distance) override {
        m_window.OnReportFrame(state, distance);
    }
    void OnTailerInvalid() override { LogTailerInvalid(); }

private:
    CZELK_Drelo7_Pem4ToolDlg& m_window;
};

void CZELK_Drelo7_Pem4ToolDlg::OnStartStop() {
    if (m_bRunning) {
        StopDetection();
        m_startButton->setText(LoadText(IDS_START));
        m_connectButton->setEnabled(true);
        return;
    }
    m_nBaudRate = ReadBaudRateEdit();
    if (!ZELK_Interface_RadarDevice_IsConnected(m_hDevice)) {
        return;
    }
    ZELK_Interface_RadarDevice_StartCmdMode(m_hDevice, kCmdModeRetries, kCmdModeTimeoutMs);
    ZELK_Interface_RadarDevice_Protocol_CleanData(m_hDevice, kCleanDataMs);
    ZELK_Interface_RadarDevice_Start(m_hDevice);
    ZELK_Interface_RadarDevice_StopCmdMode(m_hDevice);

    m_nRadarState = 0;
    m_nDistance = 0;
    ResetDisplay();
    UpdateStateDisplay();
    OpenDataFile();

    m_bStopThread = 0;
    m_thread.StartThread("ABDData", this, nullptr, 0, kReaderStackSize, 0);
    m_bRunning = 1;
    m_startButton->setText(LoadText(IDS_STOP));
    m_connectButton->setEnabled(false);
    SaveConfig();
}

void CZELK_Drelo7_Pem4ToolDlg::OpenDataFile() {
    m_pDataFile.reset();
    m_dataPath = MakeSessionFilePath(".dat");
    m_pDataFile.reset(m_dataPath.empty() ? nullptr : std::fopen(m_dataPath.c_str(), "wb"));
    if (!m_pDataFile) {
        m_dataPath.clear();
    }
}

void CZELK_Drelo7_Pem4ToolDlg::StopDetection() {
    m_bStopThread = 1;
    m_thread.StopThread();
    ZELK_Interface_RadarDevice_Stop(m_hDevice);
    m_pDataFile.reset();
    // No stale state may reach the display after the stop.
    QCoreApplication::removePostedEvents(this, WM_RADAR_STATE);
    m_nQueuedStates = 0;
    ShowPresence(0);
    m_bRunning = 0;
    if (m_startButton) {
        m_startButton->setText(LoadText(IDS_START));
    }
}

int CZELK_Drelo7_Pem4ToolDlg::ThreadFunc() {
    CBaseBuffer received;
    const int blockSize = ZELK_Interface_RadarDevice_GetReadBlockBufferSize(m_hDevice);
    std::vector<std::uint8_t> block(std::size_t(blockSize > 0 ? blockSize : 4096));
    while (m_bStopThread == 0) {
        const int n = ZELK_Interface_RadarDevice_ReadData(m_hDevice, block.data(), int(block.size()),
                                                          kReadTimeoutMs, 0);
        m_nReadCount.fetch_add(1);
        if (n <= 0) {
            continue;
        }
        ProcessReceivedBlock(block.data(), n, received);
    }
    return 0;
}

void CZELK_Drelo7_Pem4ToolDlg::ProcessReceivedBlock(const std::uint8_t* data, int length,
                                                    CBaseBuffer& received) {
    if (m_pDataFile) {
        // On disk before the next read, so a crash loses nothing already received.
        WriteAllToFile(m_pDataFile.get(), data, std::size_t(length));
        std::fflush(m_pDataFile.get());
    }
    received.AppendBuffer(data, std::size_t(length));
    FrameSink sink(*this);
    ParseReportFrames(received, sink);
}

void CZELK_Drelo7_Pem4ToolDlg::OnReportFrame(std::uint8_t state, std::uint16_t distance) {
    m_nRadarState = state;
    m_nDistance = distance;
    m_nQueuedStates.fetch_add(1);
    QCoreApplication::postEvent(this, new QEvent(WM_RADAR_STATE));
    LogReportFrame(m_nRadarState, m_nDistance);
    PushDistanceHistory();
}
