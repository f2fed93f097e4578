#pragma once
// The parameter window's read, write and restore run beside the window: a test that pressed one
// of its buttons looks at the outcome once the sequence has ended (its boxes answered by a
// recorder), with the UI thread's events processed meanwhile.
#include <QCoreApplication>
#include <QPushButton>
#include <QThread>
#include <chrono>

#include "controls/DialogBuilder.h"
#include "params/ParamConfigDlg.h"

namespace zelk::test {

// Waits, processing events, until dialog's sequence has ended; false when it still runs after
// timeoutMs.
inline bool WaitForParamSequenceEnd(CParamConfigDlg& dialog, int timeoutMs = 20000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (dialog.IsSequenceRunning()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

// Presses button id of dialog and waits for the sequence it started to end.
inline bool PressAndWaitForParamSequence(CParamConfigDlg& dialog, int id, int timeoutMs = 20000) {
    auto* button = qobject_cast<QPushButton*>(ControlById(&dialog, id));
    if (button == nullptr) {
        return false;
    }
    button->click();
    return WaitForParamSequenceEnd(dialog, timeoutMs);
}

} // namespace zelk::test
