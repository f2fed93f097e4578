#pragma once
// The hint over the main window's chart when the line carries no reports: why nothing arrives
// (no byte at all, bytes that never form a report, reports that stopped, or no answer to the
// connect's version request), in the window's language. The decision is DecideLineHint of the
// session library; this class feeds it what the link knows (its state, port, line rate, the
// version's answer, the run's line figures) and puts the text on the chart. UI thread only.
#include <QElapsedTimer>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <string>

#include "session/LineHint.h"
#include "session/RadarConnection.h"

class CWaveWnd;

class CMainDlgLineHint {
public:
    // link: the window's link to the module; chart: the chart the hint goes on (null while there
    // is none). Both must outlive this object.
    CMainDlgLineHint(const CRadarConnection& link, std::function<CWaveWnd*()> chart);
    CMainDlgLineHint(const CMainDlgLineHint&) = delete;
    CMainDlgLineHint& operator=(const CMainDlgLineHint&) = delete;

    // Draws the hint for the link as it is now (the window calls it wherever it renders the link):
    // a run that began starts the hint's clock, a run that ended stops it.
    void Render();
    // A report reached the display: a hint shown goes at once.
    void ReportShown();
    // A further line under a hint shown ("" for none), asked at each update: what the search for
    // the module's rate does or found (MainDlgRateSearch.cpp).
    void SetAddendum(std::function<QString(const LineHint&)> addendum);

    // How long a run may go without a report before the hint shows (kLineHintQuietMs unless
    // changed; a test shortens it instead of waiting seconds).
    void SetQuietMs(std::int64_t ms);
    std::int64_t QuietMs() const { return m_quietMs; }
    // The hint decided last and its text ("" with none).
    const LineHint& Current() const { return m_hint; }
    const QString& Text() const { return m_text; }

private:
    // Asks the decider with what is known now and puts the result on the chart.
    void Update();
    LineHintInput Input() const;

    const CRadarConnection& m_link;
    std::function<CWaveWnd*()> m_chart;
    std::function<QString(const LineHint&)> m_addendum;
    // While a run goes: due a quiet time after the run began or the newest shown report, then a
    // look every m_lookMs until the next report.
    QTimer m_tick;
    int m_lookMs = 500;
    QElapsedTimer m_runClock;
    // The one thing kept of what was last drawn: a run, whose clock goes.
    bool m_drawnRunning = false;
    std::int64_t m_quietMs = kLineHintQuietMs;
    LineHint m_hint;
    QString m_text;
};

// The hint's text in the window's language ("" for none).
QString LineHintText(const LineHint& hint);
