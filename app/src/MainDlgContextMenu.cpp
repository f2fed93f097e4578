// What the main window offers beyond its live display: the chart's context menu and review windows
// for recordings, opened from the menu or dropped on the window. The live run is never touched.
#include <QAction>

#include "WindowTexts.h"
#include "app/ChartContextMenu.h"
#include "app/FleetDlg.h"
#include "app/MainDlgRateSearch.h"
#include "app/RecordingDrop.h"
#include "app/ReviewDlg.h"
#include "app/TuningPanel.h"
#include "app/ZELK_Drelo7_Pem4ToolDlg.h"
#include "config/AppConfig.h"
#include "fleet/FleetPorts.h"

void CZELK_Drelo7_Pem4ToolDlg::InstallChartMenuAndDrop() {
    auto* menu = new CChartContextMenu(
        m_waveWnd, this, [this] { return m_link.Run().History().Snapshot(); },
        [this] { return m_radarParam.ReportTimeMS; });
    connect(menu, &CChartContextMenu::OpenRecordingRequested, this,
            [this] { CReviewDlg::AskAndOpen(this, m_radarParam.ReportTimeMS); });
    InstallTuningPanel(*menu);
    m_rateSearch = std::make_unique<CMainDlgRateSearch>(
        m_link, m_lineHint, [this](int rate) { WriteBaudRateEdit(rate); }, [this] { return IsLineBusy(); });
    m_rateSearch->AddTo(*menu);
    InstallFleetEntry(*menu);
    InstallRecordingDrop(this, [this](const QString& path) {
        CReviewDlg::OpenAndShow(path, m_radarParam.ReportTimeMS, this);
    });
}

void CZELK_Drelo7_Pem4ToolDlg::InstallTuningPanel(CChartContextMenu& menu) {
    // The panel is a window of its own, kept by this one; marks apply to the live run.
    auto* panel = new CTuningPanel(this, [this]() -> std::optional<CTuningPanel::LiveRun> {
        const LiveRunPosition position = m_session.Position();
        if (position.recording.empty()) {
            return std::nullopt;
        }
        return CTuningPanel::LiveRun{position.recording, std::size_t(position.nextFrame), m_radarParam.ReportTimeMS};
    });
    m_tuningPanel = panel;
    // The setting goes to the link at once (the next start reads) and to appConfig.xml at the next save.
    panel->SetReadParamsAtStart(m_readParamsAtStart);
    connect(panel, &CTuningPanel::ReadParamsAtStartChanged, this, [this](bool on) {
        m_readParamsAtStart = on;
        m_link.SetReadParametersAtStart(on);
    });
    auto* open = new QAction(window_text::LoadCaption(IDS_MENU_TUNING_PANEL), panel);
    open->setObjectName(QStringLiteral("openTuningPanel"));
    open->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_T));
    connect(open, &QAction::triggered, panel, [panel] {
        panel->show();
        panel->raise();
        panel->activateWindow();
        panel->RefreshFigures();
    });
    for (QAction* action : {open, panel->MarkEmptyAction(), panel->MarkPresentAction(), panel->MarkDistanceAction(),
                            panel->UndoAction()}) {
        menu.AddEntry(action);
        // The shortcuts work in this window too, not only in the panel.
        addAction(action);
    }
}

void CZELK_Drelo7_Pem4ToolDlg::InstallFleetEntry(CChartContextMenu& menu) {
    // Several modules side by side, in a window of its own; this window's own link is not touched.
    auto* open = new QAction(window_text::LoadCaption(IDS_MENU_FLEET), this);
    open->setObjectName(QStringLiteral("openFleet"));
    connect(open, &QAction::triggered, this, [this] {
        CFleetDlg* fleet = findChild<CFleetDlg*>(QString(), Qt::FindDirectChildrenOnly);
        if (fleet == nullptr) {
            fleet = new CFleetDlg(FleetSettingsOf(m_nBaudRate, m_radarParam.ReportTimeMS),
                                  FleetPortsPathBeside(GetAppConfigPath()), this);
            fleet->AddKeptPorts();
        }
        fleet->show();
        fleet->raise();
        fleet->activateWindow();
    });
    menu.AddEntry(open);
}
