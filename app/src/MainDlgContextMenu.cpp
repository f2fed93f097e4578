// What the main window offers beyond its live display: the chart's context menu and review windows
// for recordings, opened from the menu or dropped on the window. The live run is never touched.
#include "app/ChartContextMenu.h"
#include "app/RecordingDrop.h"
#include "app/ReviewDlg.h"
#include "app/ZELK_Drelo7_Pem4ToolDlg.h"

void CZELK_Drelo7_Pem4ToolDlg::InstallChartMenuAndDrop() {
    auto* menu = new CChartContextMenu(
        m_waveWnd, this, [this] { return m_link.Run().History().Snapshot(); },
        [this] { return m_radarParam.ReportTimeMS; });
    connect(menu, &CChartContextMenu::OpenRecordingRequested, this,
            [this] { CReviewDlg::AskAndOpen(this, m_radarParam.ReportTimeMS); });
    InstallRecordingDrop(this, [this](const QString& path) {
        CReviewDlg::OpenAndShow(path, m_radarParam.ReportTimeMS, this);
    });
}
