// The distance chart of the main window: its configuration at the current scale and the feed of
// each reported distance into the history it draws.
#include <QFile>

#include "app/ZELK_Drelo7_Pem4ToolDlg.h"
#include "chart/WaveWnd.h"

namespace {

// The plot picture PNG 198 of the program's resources; null when it is missing or unreadable.
GpBitmap* LoadPlotPicture() {
    QFile resource(QStringLiteral(":/PNG/198"));
    if (!resource.open(QIODevice::ReadOnly)) {
        return nullptr;
    }
    const QByteArray data = resource.readAll();
    GpBitmap* bitmap = Gdiplus_LoadBitmapFromData(data.constData(), std::size_t(data.size()));
    if (bitmap && !Gdiplus_BitmapOK(bitmap)) {
        Gdiplus_DeleteBitmap(bitmap);
        return nullptr;
    }
    return bitmap;
}

} // namespace

void CZELK_Drelo7_Pem4ToolDlg::ResetDisplay() {
    DistanceChartSettings settings;
    settings.scale = m_dScale;
    settings.historyLength = DistanceHistoryLength(m_radarParam.ReportTimeMS);
    settings.maxDistance = m_nMaxDistance;
    GpBitmap* picture = LoadPlotPicture();
    settings.plotPicture = picture;
    // The chart keeps its own copy of the picture.
    ApplyDistanceChartConfig(*m_waveWnd, settings, &m_history);
    Gdiplus_DeleteBitmap(picture);
}

void CZELK_Drelo7_Pem4ToolDlg::PushDistanceHistory() {
    m_history.Push(m_nDistance.load(), m_waveWnd);
}
