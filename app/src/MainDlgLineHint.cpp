#include "app/MainDlgLineHint.h"

#include <QDateTime>
#include <algorithm>
#include <chrono>
#include <string>
#include <utility>

#include "WindowTexts.h"
#include "chart/WaveWnd.h"
#include "common/Strings.h"
#include "resources/StringTable.h"

using window_text::FormatCaption;

namespace {

std::wstring Number(std::int64_t value) {
    return std::to_wstring(value); // digits only, whatever the locale
}

std::int64_t WallClockMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

} // namespace

QString LineHintText(const LineHint& hint) {
    std::wstring text;
    switch (hint.kind) {
    case LineHintKind::None:
        break;
    case LineHintKind::NoVersionAnswer:
        // Only what was seen: the rate in use gave no answer. What the module's rate is, nobody
        // measured here.
        text = FormatCaption(IDS_HINT_NO_VERSION, {Utf8ToWide(hint.portLabel), Number(hint.baudRate)});
        break;
    case LineHintKind::NoByte:
        text = FormatCaption(IDS_HINT_NO_BYTE, {Utf8ToWide(hint.portLabel)});
        break;
    case LineHintKind::BytesButNoReport:
        text = FormatCaption(IDS_HINT_NO_REPORT, {Number(std::int64_t(hint.bytesReceived)), Number(hint.baudRate)});
        break;
    case LineHintKind::ReportsStopped: {
        const QString time =
            QDateTime::fromMSecsSinceEpoch(hint.lastReportMs).toString(QStringLiteral("HH:mm:ss"));
        text = FormatCaption(IDS_HINT_REPORTS_STOPPED, {time.toStdWString()});
        break;
    }
    }
    return QString::fromStdWString(text);
}

CMainDlgLineHint::CMainDlgLineHint(const CRadarConnection& link, std::function<CWaveWnd*()> chart)
    : m_link(link), m_chart(std::move(chart)) {
    m_tick.setSingleShot(true);
    QObject::connect(&m_tick, &QTimer::timeout, [this] {
        Update();
        // Past a quiet time: a few looks per quiet time, so a hint shows at most a sixth of it late
        // and follows what the line does while it shows.
        if (m_drawnRunning) {
            m_tick.start(m_lookMs);
        }
    });
    SetQuietMs(kLineHintQuietMs);
}

void CMainDlgLineHint::SetQuietMs(std::int64_t ms) {
    m_quietMs = std::max<std::int64_t>(ms, 1);
    m_lookMs = int(std::clamp<std::int64_t>(m_quietMs / 6, 10, 500));
}

void CMainDlgLineHint::Render() {
    const bool running = m_link.State() == LinkState::Running;
    if (running && !m_drawnRunning) {
        m_runClock.start();
        // Nothing can be due before a quiet time has passed.
        m_tick.start(int(std::min<std::int64_t>(m_quietMs, INT32_MAX)));
    } else if (!running && m_drawnRunning) {
        m_tick.stop();
    }
    m_drawnRunning = running;
    Update();
}

void CMainDlgLineHint::SetAddendum(std::function<QString(const LineHint&)> addendum) {
    m_addendum = std::move(addendum);
    Update();
}

void CMainDlgLineHint::ReportShown() {
    if (m_hint.kind != LineHintKind::None) {
        Update();
    }
    // While reports come, the hint's timer never fires: each shown report moves the next look to a
    // quiet time after it, so a report wakes the UI thread once, for its own display.
    if (m_drawnRunning) {
        m_tick.start(int(std::min<std::int64_t>(m_quietMs, INT32_MAX)));
    }
}

LineHintInput CMainDlgLineHint::Input() const {
    LineHintInput input;
    const LinkState state = m_link.State();
    input.connected = state == LinkState::Connected || state == LinkState::Running;
    input.versionAnswered = m_link.VersionAnswered();
    input.running = m_drawnRunning;
    input.portLabel = m_link.PortLabel();
    input.baudRate = m_link.BaudRate();
    input.quietMs = m_quietMs;
    if (m_drawnRunning) {
        input.figures = m_link.Run().GetLineFigures();
        input.msSinceRunBegan = m_runClock.elapsed();
        if (input.figures.lastReportMs > 0) {
            input.msSinceLastReport = std::max<std::int64_t>(WallClockMs() - input.figures.lastReportMs, 0);
        }
    }
    return input;
}

void CMainDlgLineHint::Update() {
    m_hint = DecideLineHint(Input());
    QString text = LineHintText(m_hint);
    if (m_addendum && m_hint.kind != LineHintKind::None) {
        if (const QString more = m_addendum(m_hint); !more.isEmpty()) {
            text += u'\n' + more;
        }
    }
    if (text == m_text) {
        return; // only a changed text is drawn again
    }
    m_text = text;
    if (CWaveWnd* chart = m_chart()) {
        chart->SetHintText(m_text);
    }
}
