#include "controls/RepaintPacer.h"

#include <QCoreApplication>
#include <QEvent>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace {

constexpr double kUnknownRefreshRate = 60.0;

double FramesPerSecondOf(const QWidget* window, double requested) {
    if (requested > 0 && std::isfinite(requested)) {
        return requested;
    }
    const QScreen* screen = window->screen();
    const double rate = screen ? screen->refreshRate() : 0.0;
    // A screen that reports nothing sensible is paced like a common monitor.
    return (std::isfinite(rate) && rate >= 20.0 && rate <= 500.0) ? rate : kUnknownRefreshRate;
}

} // namespace

CRepaintPacer::CRepaintPacer(QWidget* window, double framesPerSecond)
    : QObject(window), m_window(window),
      m_intervalNs(std::max<qint64>(1, qint64(1e9 / FramesPerSecondOf(window, framesPerSecond)))) {
    m_held.setSingleShot(true);
    m_held.setTimerType(Qt::PreciseTimer);
    connect(&m_held, &QTimer::timeout, this, [this] { SendHeldRequest(); });
    m_window->installEventFilter(this);
}

CRepaintPacer::~CRepaintPacer() {
    m_window->removeEventFilter(this);
}

bool CRepaintPacer::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_window || event->type() != QEvent::UpdateRequest || m_sending) {
        return false;
    }
    if (m_held.isActive()) {
        return true; // one request is already waiting for its frame
    }
    const qint64 elapsed = m_sinceRepaint.isValid() ? m_sinceRepaint.nsecsElapsed() : m_intervalNs;
    if (elapsed >= m_intervalNs) {
        m_sinceRepaint.start();
        return false;
    }
    // Held back: the window keeps its regions marked and posts no further request until this
    // one is delivered, so nothing marked in the meantime is lost.
    const qint64 remainingMs = (m_intervalNs - elapsed + 999'999) / 1'000'000;
    m_held.start(int(std::max<qint64>(1, remainingMs)));
    return true;
}

void CRepaintPacer::SendHeldRequest() {
    m_sinceRepaint.start();
    m_sending = true;
    QEvent request(QEvent::UpdateRequest);
    QCoreApplication::sendEvent(m_window, &request);
    m_sending = false;
}
