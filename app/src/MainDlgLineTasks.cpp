// The module's line as the window's presses see it. A command on the line may wait for the module
// (2 s a parameter command, about 1.1 s for a start's commands at another line rate): every press
// posts its job to the link, whose owner thread runs the jobs in the order posted (the parameter
// window's sequences among them) and hands each outcome back to the UI thread, which shows it.
// The UI thread never waits for the line. Disconnect goes ahead of the jobs waiting.
#include <utility>

#include "app/UiPost.h"
#include "app/ZELK_Drelo7_Pem4ToolDlg.h"
#include "params/ParamConfigDlg.h"

bool CZELK_Drelo7_Pem4ToolDlg::IsLineBusy() const {
    return m_nLineJobs > 0 || (m_paramDlg && m_paramDlg->IsSequenceRunning());
}

void CZELK_Drelo7_Pem4ToolDlg::PostLineJob(std::function<void()> line, std::function<void()> then) {
    ++m_nLineJobs;
    m_link.Post([this, guard = QPointer<QObject>(this), line = std::move(line), then = std::move(then)]() mutable {
        line();
        PostToUiOf(guard, [this, then = std::move(then)] {
            --m_nLineJobs;
            if (!m_bDestroyed) {
                then();
            }
        });
    });
}

void CZELK_Drelo7_Pem4ToolDlg::PostDisconnect(std::function<void()> then) {
    if (m_paramDlg) {
        m_paramDlg->AbandonSequence();
    }
    ++m_nLineJobs;
    m_link.PostClose([this, guard = QPointer<QObject>(this), then = std::move(then)]() mutable {
        PostToUiOf(guard, [this, then = std::move(then)] {
            --m_nLineJobs;
            if (!m_bDestroyed) {
                then();
            }
        });
    });
}
