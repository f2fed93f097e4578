#pragma once
// SIGTERM, SIGINT and SIGHUP as a Qt signal on the thread that owns the object. A logout, `kill`
// or Ctrl+C in the starting terminal then closes the tool the way its close box does (the run
// stops, appConfig.xml is saved, the session log is closed) instead of ending the process on the
// spot. A second request while the first is still being handled ends the process at once, so a
// close that hangs can still be interrupted.
//
// On Windows the same requests come as the console's control events (Ctrl+C as SIGINT,
// Ctrl+Break as SIGBREAK, a closed console, a logoff or a shutdown as SIGTERM) where the program
// has a console, and as WM_ENDSESSION otherwise (a closed window is its close box). Windows
// ends the process once those events are handled: a closed console's handler waits, at most
// 4.5 s, until this object is destroyed, and WM_ENDSESSION emits SessionEnding after Requested,
// whose slots must finish the close before they return.
//
// Threads: the object, its notifier and (on Windows) its hidden session window belong to the
// thread that made it, which emits both signals. The POSIX signal handler and Windows' console
// handler thread only write a byte or set an event for that thread, and read lock-free atomics.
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
    // Windows only, right after the Requested of a WM_ENDSESSION: the process ends when the
    // slots return.
    void SessionEnding();

private:
#ifdef _WIN32
    void OnConsoleEvent();

public:
    // Called by the hidden session window's procedure on the owning thread.
    void OnSessionEnd();

private:
    QObject* m_notifier = nullptr; // a QWinEventNotifier on the console handler's event
    void* m_sessionWindow = nullptr;
#else
    void OnReadable();

    int m_readFd = -1;
    int m_writeFd = -1;
    QSocketNotifier* m_notifier = nullptr;
    struct sigaction m_previous[3] = {};
#endif
};
