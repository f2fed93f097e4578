#pragma once
// The hint over the main window's chart when the line carries no reports: why nothing arrives
// (no byte at all, bytes that never form a report, reports that stopped, or no answer to the
// connect's version request), in the window's language. The decision is DecideLineHint of the
// session library; this class feeds it what the window knows (the port and rate of the connect,
// the version's answer, the run's line figures and times) and puts the text on the chart.
// UI thread only.
#include <QElapsedTimer>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <string>

#include "session/AcquisitionRun.h"
#include "session/LineHint.h"

class CWaveWnd;

class CMainDlgLineHint {
public:
    // run: the window's acquisition run (its line figures); chart: the chart the hint goes on
    // (null while there is none). Both must outlive this object.
    CMainDlgLineHint(const CAcquisitionRun& run, std::function<CWaveWnd*()> chart);
    CMainDlgLineHint(const CMainDlgLineHint&) = delete;
    CMainDlgLineHint& operator=(const CMainDlgLineHint&) = delete;

    // A port was opened ("COM<n> (<path>)" at baudRate) and the module answered the version
    // request, or not.
    void LinkOpened(const std::string& portLabel, int baudRate, bool versionAnswered);
    // The port was closed, or went away.
    void LinkClosed();
    // A run began reading / ended (stopped or lost).
    void RunBegan();
    void RunEnded();
    // A report reached the display: a hint shown goes at once.
    void ReportShown();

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

    const CAcquisitionRun& m_run;
    std::function<CWaveWnd*()> m_chart;
    QTimer m_tick; // while a run goes
    QElapsedTimer m_runClock;
    bool m_connected = false;
    bool m_versionAnswered = true;
    bool m_running = false;
    std::string m_portLabel;
    int m_baudRate = 0;
    std::int64_t m_quietMs = kLineHintQuietMs;
    LineHint m_hint;
    QString m_text;
};

// The hint's text in the window's language ("" for none).
QString LineHintText(const LineHint& hint);
