// The module's line as the window's presses see it. A command on the line may wait for the module
// (2 s a parameter command, about 1.1 s for a start's commands at another line rate): the
// parameter window's sequences and the window's own start commands run beside the UI thread, and
// a press of Connect, Start or a parameter button made meanwhile, like a close, is carried out
// once the line is free, in the order made, as a press on a busy window would be. The UI thread
// never waits for the line behind them.
#include <QMetaObject>
#include <utility>

#include "app/ZELK_Drelo7_Pem4ToolDlg.h"
#include "params/ParamConfigDlg.h"

bool CZELK_Drelo7_Pem4ToolDlg::IsLineBusy() const {
    return m_bLineThreadBusy || (m_paramDlg && m_paramDlg->IsSequenceRunning());
}

void CZELK_Drelo7_Pem4ToolDlg::WhenLineFree(std::function<void()> press) {
    if (!RunWhenLineFree(press)) {
        press();
    }
}

bool CZELK_Drelo7_Pem4ToolDlg::RunWhenLineFree(std::function<void()> press) {
    // Presses that wait keep their order: a new one waits behind them even once the line is free.
    if (!IsLineBusy() && m_pressesWhenLineFree.empty()) {
        return false;
    }
    m_pressesWhenLineFree.push_back(std::move(press));
    return true;
}

void CZELK_Drelo7_Pem4ToolDlg::RunOnLineThread(std::function<void()> line, std::function<void()> then) {
    JoinLineThread();
    m_bLineThreadBusy = true;
    m_lineThread = std::thread([this, line = std::move(line), then = std::move(then)]() mutable {
        line();
        // The window outlives this thread (OnDestroy joins it), so the job finds it.
        QMetaObject::invokeMethod(
            this,
            [this, then = std::move(then)] {
                JoinLineThread();
                m_bLineThreadBusy = false;
                if (!m_bDestroyed) {
                    then();
                }
                OnLineFree();
            },
            Qt::QueuedConnection);
    });
}

void CZELK_Drelo7_Pem4ToolDlg::JoinLineThread() {
    if (m_lineThread.joinable()) {
        m_lineThread.join();
    }
}

void CZELK_Drelo7_Pem4ToolDlg::OnLineFree() {
    if (m_bDestroyed) {
        m_pressesWhenLineFree.clear();
        return;
    }
    if (m_bCloseWhenLineFree) {
        if (IsLineBusy()) {
            return;
        }
        m_bCloseWhenLineFree = false;
        m_pressesWhenLineFree.clear();
        close();
        return;
    }
    // Each press may take the line again (a start): the rest wait for that.
    while (!IsLineBusy() && !m_pressesWhenLineFree.empty()) {
        std::function<void()> press = std::move(m_pressesWhenLineFree.front());
        m_pressesWhenLineFree.pop_front();
        press();
    }
}
