// zelk_line_tour: the main window taken through everything that uses the module's line, one press
// at a time, each waited for: connect, start, a run, stop, the parameter window's read, write and
// restore, start again, the module lost during the run and back (the driver says "lose" on its
// standard output and waits; whoever runs it pulls the module's port and brings it back under a
// new pseudo-terminal), stop, a search for the module's rate, disconnect, connect, disconnect,
// close. scripts/check-line-threads runs it under strace to see which threads touch the port.
//
//   zelk_line_tour --port PATH
//
// PATH is the simulator's published link. Exit status 0 when every step came to its end, 1 with
// the step that did not on standard error.
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <cstdio>
#include <functional>
#include <string>

#include "app/MainDlgRateSearch.h"
#include "app/ZELK_Drelo7_Pem4ToolDlg.h"
#include "controls/DialogBuilder.h"
#include "controls/MessageBox.h"
#include "params/ParamConfigDlg.h"

namespace {

constexpr int kStepLimitMs = 20000;

class CTour {
public:
    explicit CTour(std::string port) : m_port(std::move(port)) {}

    bool Run() {
        m_window.Create();
        m_window.show();
        return Step("connect", [&] { return Connect(); }) &&
               Step("start", [&] { return Press(IDC_START_STOP) && WaitForReports(10); }) &&
               Step("stop", [&] { return Press(IDC_START_STOP) && WaitFor([&] { return !m_window.IsRunning(); }); }) &&
               Step("parameters", [&] { return Parameters(); }) &&
               Step("start again", [&] { return Press(IDC_START_STOP) && WaitForReports(10); }) &&
               Step("module lost and back", [&] { return LoseAndComeBack(); }) &&
               Step("stop again", [&] { return Press(IDC_START_STOP) && WaitFor([&] { return !m_window.IsRunning(); }); }) &&
               Step("rate search", [&] { return RateSearch(); }) &&
               Step("disconnect", [&] { return Press(IDC_CONNECT) && WaitForState(LinkState::NotConnected); }) &&
               Step("connect again", [&] { return Connect(); }) &&
               Step("disconnect again", [&] { return Press(IDC_CONNECT) && WaitForState(LinkState::NotConnected); }) &&
               Step("close", [&] {
                   m_window.close();
                   return true;
               });
    }

private:
    bool Step(const char* name, const std::function<bool()>& step) {
        if (!step()) {
            std::fprintf(stderr, "zelk_line_tour: the step \"%s\" did not come to its end\n", name);
            return false;
        }
        std::printf("%s: done\n", name);
        std::fflush(stdout);
        return true;
    }

    // Runs the event loop until done holds or the step's time is up.
    bool WaitFor(const std::function<bool()>& done) {
        QElapsedTimer timer;
        timer.start();
        while (!done()) {
            if (timer.elapsed() > kStepLimitMs) {
                return false;
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        return true;
    }

    bool WaitForState(LinkState state) {
        return WaitFor([&] { return !m_window.IsLineBusy() && m_window.GetLink().State() == state; });
    }

    bool WaitForReports(std::uint64_t count) {
        const std::uint64_t until = m_window.GetRun().GetFrameCount() + count;
        return WaitFor([&] { return m_window.IsRunning() && m_window.GetRun().GetFrameCount() >= until; });
    }

    bool Press(int id) {
        auto* button = qobject_cast<QPushButton*>(ControlById(&m_window, id));
        if (button == nullptr || !WaitFor([&] { return button->isEnabled() && !m_window.IsLineBusy(); })) {
            return false;
        }
        button->click();
        return WaitFor([&] { return !m_window.IsLineBusy(); });
    }

    bool Connect() {
        if (!Press(IDC_REFRESH)) {
            return false;
        }
        auto* ports = qobject_cast<QComboBox*>(ControlById(&m_window, IDC_PORT_LIST));
        const int index = ports ? ports->findText(QString::fromStdString(m_port), Qt::MatchContains) : -1;
        if (index < 0) {
            return false;
        }
        ports->setCurrentIndex(index);
        qobject_cast<QLineEdit*>(ControlById(&m_window, IDC_BAUD_RATE))->setText(QStringLiteral("256000"));
        return Press(IDC_CONNECT) && WaitForState(LinkState::Connected);
    }

    bool Parameters() {
        if (!Press(IDC_PARAM_CONFIG)) {
            return false;
        }
        CParamConfigDlg* dialog = m_window.GetParamDialog();
        for (const int id : {IDC_READ_PARAM, IDC_SET_PARAM, IDC_RESTORE_DEFAULT}) {
            auto* button = qobject_cast<QPushButton*>(ControlById(dialog, id));
            if (button == nullptr) {
                return false;
            }
            button->click();
            if (!WaitFor([&] { return !dialog->IsSequenceRunning(); })) {
                return false;
            }
        }
        dialog->hide();
        return true;
    }

    bool LoseAndComeBack() {
        std::printf("lose\n");
        std::fflush(stdout);
        const LinkState waiting = LinkState::WaitingForDevice;
        return WaitFor([&] { return m_window.GetLink().State() == waiting; }) &&
               WaitFor([&] { return m_window.GetLink().State() == LinkState::Running; }) && WaitForReports(10);
    }

    bool RateSearch() {
        CMainDlgRateSearch* search = m_window.RateSearch();
        return search != nullptr && WaitFor([&] { return search->Start(); }) &&
               WaitFor([&] { return !search->IsSearching(); });
    }

    std::string m_port;
    CZELK_Drelo7_Pem4ToolDlg m_window;
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 3 || std::string(argv[1]) != "--port") {
        std::fprintf(stderr, "usage: zelk_line_tour --port PATH\n");
        return 2;
    }
    QApplication application(argc, argv);
    // The boxes a sequence shows are answered at once: the tour watches the line, not the boxes.
    SetMessageBoxHook([](const MessageBoxRecord&) { return 1; });
    CTour tour(argv[2]);
    return tour.Run() ? 0 : 1;
}
