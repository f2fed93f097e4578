// The distance chart of the main window: its configuration at the current scale, and the history
// the run keeps, handed to the chart.
#include "app/ZELK_Drelo7_Pem4ToolDlg.h"

#include <cstdint>
#include <system_error>
#include <vector>

#include "chart/WaveWnd.h"
#include "resources/Captions.h"

namespace {

// The chart's look at the window's scale, keeping 15 s of reports at the report period.
DistanceChartSettings ChartSettingsAt(double scale, int reportTimeMs, int maxDistance) {
    DistanceChartSettings settings;
    settings.scale = scale;
    settings.historyLength = DistanceHistoryLength(reportTimeMs);
    settings.maxDistance = maxDistance;
    return settings;
}

} // namespace

void CZELK_Drelo7_Pem4ToolDlg::ResetDisplay() {
    DistanceChartSettings settings = ChartSettingsAt(m_dScale, m_radarParam.ReportTimeMS, m_nMaxDistance);
    // The plot picture PNG 198 of the program's resources; null when missing or unreadable. The
    // resources never change, so it is decoded once (each resize resets the display, and a start
    // or resize then costs no decoding of a 1156 x 500 picture).
    TakePlotPicture();
    settings.plotPicture = m_plotPicture.get();
    // The chart keeps its own copy of the picture.
    ApplyDistanceChartConfig(*m_waveWnd, settings, &m_link.History());
    m_displayResetSize = size();
}

void CZELK_Drelo7_Pem4ToolDlg::ResetChartForResumedRun() {
    DistanceChartSettings settings = ChartSettingsAt(m_dScale, m_radarParam.ReportTimeMS, m_nMaxDistance);
    TakePlotPicture();
    settings.plotPicture = m_plotPicture.get();
    // The link reset the history before the resumed run began; the reports since are in it and
    // stay: the chart is configured afresh without a reset of its own and shows them at once.
    CDistanceHistory& history = m_link.History();
    const std::uint64_t generation = history.LastCopyGeneration();
    ApplyDistanceChartConfig(*m_waveWnd, settings, nullptr);
    const std::vector<std::int32_t> reports = history.Snapshot();
    ShowDistanceHistory(*m_waveWnd, {reports, generation});
    m_waveWnd->UpdateIfRepaintPending();
    m_displayResetSize = size();
}

void CZELK_Drelo7_Pem4ToolDlg::StartPlotPictureDecode() {
    const int number = EnglishCaptions() ? kPlotPictureEnglish : kPlotPicture;
    try {
        m_plotPictureDecode = std::async(std::launch::async, LoadDistancePlotPicture, number);
    } catch (const std::system_error&) {
        // No thread to be had: the first display reset decodes it itself.
        m_plotPictureDecode = std::async(std::launch::deferred, LoadDistancePlotPicture, number);
    }
}

void CZELK_Drelo7_Pem4ToolDlg::TakePlotPicture() {
    if (m_plotPictureDecode.valid()) { // once: get() leaves the decode empty
        m_plotPicture.reset(m_plotPictureDecode.get());
    }
}

void CZELK_Drelo7_Pem4ToolDlg::PushDistanceHistory() {
    // The run pushes every accepted frame itself and hands the copy over through OnReport; this is
    // that same hand-off for the newest distance.
    std::vector<std::int32_t> copy;
    if (m_link.History().Push(m_nDistance.load(), copy)) {
        const std::string noRecording;
        OnReport({noRecording, 0, 0, std::uint8_t(m_nRadarState.load()), std::uint16_t(m_nDistance.load())}, copy);
    }
}
