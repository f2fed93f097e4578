#pragma once
// SIGTERM, SIGINT and SIGHUP as a Qt signal on the thread that owns the object. A logout, `kill`
// or Ctrl+C in the starting terminal then closes the tool the way its close box does (the run
// stops, appConfig.xml is saved, the session log is closed) instead of ending the process on the
// spot. A second request while the first is still being handled ends the process at once, so a
// close that hangs can still be interrupted.
#include <QObject>
#include <csignal>

class QSocketNotifier;

class CTerminationSignals : public QObject {
    Q_OBJECT
public:
    // Takes the signals over for the life of the object. Only one object at a time can hold them;
    // a second one stays inactive. Needs a Qt application for its notifier.
    explicit CTerminationSignals(QObject* parent = nullptr);
    // Gives the signals back their previous dispositions.
    ~CTerminationSignals() override;
    CTerminationSignals(const CTerminationSignals&) = delete;
    CTerminationSignals& operator=(const CTerminationSignals&) = delete;

    bool IsActive() const { return m_notifier != nullptr; }
    // True once a signal asked the process to end: the close then asks nothing of the user.
    static bool WasRequested();

signals:
    void Requested(int signalNumber);

private:
    void OnReadable();

    int m_readFd = -1;
    int m_writeFd = -1;
    QSocketNotifier* m_notifier = nullptr;
    struct sigaction m_previous[3] = {};
};
