// Initialisation and destroy processing of the main window, each in its fixed order.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <cerrno>
#include <cstring>

#include "app/MainDlgRateSearch.h"
#include "app/ZELK_Drelo7_Pem4ToolDlg.h"
#include "chart/WaveWnd.h"
#include "common/DbgOutput.h"
#include "common/Files.h"
#include "common/UserFileFolders.h"
#include "config/AppConfig.h"
#include "controls/ColorStatic.h"
#include "controls/DialogBuilder.h"
#include "controls/MessageBox.h"
#include "controls/RepaintPacer.h"
#include "params/ParamConfigDlg.h"
#include "resources/DialogTemplate.h"

namespace {

template <typename T> T* Control(QWidget* dialog, int id) {
    return qobject_cast<T*>(ControlById(dialog, id));
}

} // namespace

void CZELK_Drelo7_Pem4ToolDlg::OnInitDialog() {
    // The order is fixed: the log exists before anything can log, the record holds the defaults
    // before the configuration overwrites them, the labels are set up before the layout is
    // recorded, and the device exists before the parameter dialog is given it.
    // The largest picture is decoded beside the rest of the set-up; the display reset takes it.
    StartPlotPictureDecode();
    BindControls();
    // A fast stream must not make the window paint more often than a screen can show.
    new CRepaintPacer(this);
    setWindowIcon(m_hIcon);
    SetCaptionWithVersion();
    OpenLogFile();
    LoadPresenceImages();
    OnRefreshPorts();
    static_cast<IToolDlgInterface*>(this)->SetDefaultParameter();
    LoadConfig();
    WriteBaudRateEdit(m_nBaudRate);
    SetStartAndParamEnabled(false);
    InitLabels();
    ResetDisplay();
    UpdateStateDisplay();
    m_resizeTool.Init(this);
    // The link makes the device object and watches its port from now on.
    m_link.CreateDevice();
    CreateParamDialog();
    InstallChartMenuAndDrop();
}

void CZELK_Drelo7_Pem4ToolDlg::BindControls() {
    const DialogTemplate* dialog = FindDialogTemplate(IDD_MAIN_DIALOG);
    BuildDialog(this, *dialog, [](const DialogControlTemplate& control, QWidget* parent) -> QWidget* {
        if (control.id == IDC_CHART) {
            return new CWaveWnd(parent);
        }
        return nullptr;
    });
    m_indicator = Control<CColorStatic>(this, IDC_INDICATOR);
    m_distanceLabel = Control<CColorStatic>(this, IDC_DISTANCE);
    m_unitLabel = Control<CColorStatic>(this, IDC_UNIT_LABEL);
    m_waveWnd = Control<CWaveWnd>(this, IDC_CHART);
    m_portList = Control<QComboBox>(this, IDC_PORT_LIST);
    m_baudEdit = Control<QLineEdit>(this, IDC_BAUD_RATE);
    m_connectButton = Control<QPushButton>(this, IDC_CONNECT);
    m_paramButton = Control<QPushButton>(this, IDC_PARAM_CONFIG);
    m_startButton = Control<QPushButton>(this, IDC_START_STOP);
    m_firmwareLabel = Control<QLabel>(this, IDC_FIRMWARE);
    m_motionButton = Control<QRadioButton>(this, IDC_MOTION);
    m_motionlessButton = Control<QRadioButton>(this, IDC_MOTIONLESS);
    // The state buttons only display: both may be clear at once.
    m_motionButton->setAutoExclusive(false);
    m_motionlessButton->setAutoExclusive(false);
    m_presence.Bind(m_indicator, m_motionButton, m_motionlessButton, m_distanceLabel);

    connect(Control<QPushButton>(this, IDC_REFRESH), &QPushButton::clicked, this,
            &CZELK_Drelo7_Pem4ToolDlg::OnRefreshPorts);
    connect(m_connectButton, &QPushButton::clicked, this, [this] { OnConnect(); });
    connect(m_startButton, &QPushButton::clicked, this, [this] { OnStartStop(); });
    connect(m_paramButton, &QPushButton::clicked, this, &CZELK_Drelo7_Pem4ToolDlg::OnParamConfig);
    connect(m_portList, &QComboBox::currentTextChanged, m_portList, [this](const QString& name) {
        m_portList->setToolTip(Qt::convertFromPlainText(name, Qt::WhiteSpaceNoWrap));
    });
}

void CZELK_Drelo7_Pem4ToolDlg::SetCaptionWithVersion() {
    wchar_t version[260] = {};
    GetFileVersionW(Utf8ToWide(ProgramFilePath()).c_str(), version, 260);
    setWindowTitle(QStringLiteral("%1(v%2)").arg(windowTitle(), QString::fromWCharArray(version)));
}

void CZELK_Drelo7_Pem4ToolDlg::OpenLogFile() {
    const std::string folder = SessionLogFolder();
    m_logPath = MakeSessionFilePathIn(folder, ".log");
    errno = 0;
    if (!m_sessionLog.Open(m_logPath)) {
        // Said when a run starts: nothing of it would be logged.
        m_logOpenFailure = "cannot create a session log in " +
                           (folder.empty() ? std::string("(no folder)") : folder) + ": " +
                           std::strerror(errno != 0 ? errno : ENOENT);
        m_logPath.clear();
    }
    DbgOutputSetTag(0, 0);
    DbgOutputSetTimeType(1);
    DbgOutputSetIncludePIDTID(0);
    for (const std::string& line : DescribeUserFileLocations(CurrentUserFileLocations())) {
        DbgOutputA(0, "%s\r\n", line.c_str());
    }
}

void CZELK_Drelo7_Pem4ToolDlg::LoadPresenceImages() {
    const auto pictures = LoadPresencePictures();
    m_pImageNobody.reset(pictures[0]);
    m_pImageMotion.reset(pictures[1]);
    m_pImageMotionLess.reset(pictures[2]);
    m_presence.SetPictures(m_pImageNobody.get(), m_pImageMotion.get(), m_pImageMotionLess.get());
}

void CZELK_Drelo7_Pem4ToolDlg::InitLabels() {
    InitPresenceLabels(*this, m_indicator, m_distanceLabel, m_unitLabel, m_dScale);
}

void CZELK_Drelo7_Pem4ToolDlg::CreateParamDialog() {
    // The dialog gets no bare device handle: the module's line is the link's, and each of the
    // dialog's sequences is an exchange of it (m_paramLine), never interleaved with another.
    m_paramDlg->SetDeviceAndOwner(nullptr, this);
    m_paramDlg->SetParamLine(&m_paramLine);
    m_paramDlg->Create(this);
}

void CZELK_Drelo7_Pem4ToolDlg::OnDestroy() {
    m_bDestroyed = true;
    // A parameter sequence still under way shows nothing more and ends at its next command, out of
    // command mode; what the window posted to the link shows nothing any more.
    m_paramDlg->AbandonSequence();
    m_paramDlg->hide();
    // A search for the module's rate stops, and takes its part of the hint back, while the link
    // it reads is still there (the link is the window's last member and goes first).
    m_rateSearch.reset();
    m_lostBox.reset();
    // Ahead of the jobs waiting: the run ends (or the module is told to stop reporting) and the
    // port closes; then no look for a lost port, and the link's thread ends once the jobs that
    // waited have found the port closed. The log closes last, so every line of the run reaches it.
    m_link.PostClose({}, true);
    m_link.DestroyDevice();
    // The sequence's body has run (the link ran every job before its thread ended): its exchange
    // of the line goes now, while the link is still there.
    m_paramDlg->EndSequenceNow();
    TakeBaudRateEdit();
    StoreReadParamsAtStart(AppConfigDocument(), m_readParamsAtStart);
    // A press's save still on its way lands first; the close's own save is the file's last word.
    m_settingsWriter.WaitIdle();
    errno = 0;
    if (!::SaveConfig(AppConfigDocument(), m_nBaudRate, m_radarParam)) {
        ReportSettingsNotSaved(errno);
    }
    CloseLogFile();
    m_presence.SetPictures(nullptr, nullptr, nullptr);
    m_pImageNobody.reset();
    m_pImageMotion.reset();
    m_pImageMotionLess.reset();
    TakePlotPicture(); // a decode still under way ends before its picture is freed
    m_plotPicture.reset();
    m_link.History().Reset(0);
}

void CZELK_Drelo7_Pem4ToolDlg::CloseLogFile() {
    // Once the callback is unregistered no thread can be writing to the stream.
    m_sessionLog.Close();
}
