// The distance chart of the main window: its configuration at the current scale, and the history
// the run keeps, handed to the chart.
#include "app/ZELK_Drelo7_Pem4ToolDlg.h"
#include "chart/WaveWnd.h"

void CZELK_Drelo7_Pem4ToolDlg::ResetDisplay() {
    DistanceChartSettings settings;
    settings.scale = m_dScale;
    settings.historyLength = DistanceHistoryLength(m_radarParam.ReportTimeMS);
    settings.maxDistance = m_nMaxDistance;
    // The plot picture PNG 198 of the program's resources; null when missing or unreadable.
    GpBitmap* picture = LoadDistancePlotPicture();
    settings.plotPicture = picture;
    // The chart keeps its own copy of the picture.
    ApplyDistanceChartConfig(*m_waveWnd, settings, &m_run.History());
    Gdiplus_DeleteBitmap(picture);
}

void CZELK_Drelo7_Pem4ToolDlg::PushDistanceHistory() {
    PushDistanceToChart(m_run.History(), m_nDistance.load(), *m_waveWnd);
}
