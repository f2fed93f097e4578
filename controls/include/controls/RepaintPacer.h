#pragma once
// Bounds how often a top-level window repaints. A window fed by a fast stream (thousands of
// reports a second) would otherwise paint and flush to the display every time its event loop
// turns; no screen shows more than its frame rate. Updates stay as they are: every update() marks
// its region, and the next paint shows all of them. Only the repaint request that would come
// sooner than one frame after the last one is held back and re-sent when the frame is due, so a
// slow stream (a report every 50 ms) paints every report at once, and the newest state is always
// painted. Exposes and synchronous repaint() calls are not paced.
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

class QWidget;

class CRepaintPacer : public QObject {
public:
    // Paces `window` (a top-level widget) to `framesPerSecond`; 0 takes the refresh rate of the
    // window's screen (60 when it is unknown).
    explicit CRepaintPacer(QWidget* window, double framesPerSecond = 0);
    ~CRepaintPacer() override;

    CRepaintPacer(const CRepaintPacer&) = delete;
    CRepaintPacer& operator=(const CRepaintPacer&) = delete;

    // The shortest time between two paced repaints, in nanoseconds.
    qint64 FrameIntervalNs() const { return m_intervalNs; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void SendHeldRequest();

    QWidget* m_window;
    qint64 m_intervalNs;
    QElapsedTimer m_sinceRepaint;
    QTimer m_held;
    bool m_sending = false;
};
