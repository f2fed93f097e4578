// Port selection and the connect/disconnect toggle of the main window.
#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>
#include <memory>
#include <string>

#include "LinkReasonText.h"
#include "WindowTexts.h"
#include "app/ZELK_Drelo7_Pem4ToolDlg.h"
#include "common/Containers.h"
#include "common/SerialPorts.h"
#include "common/Strings.h"
#include "controls/FittedText.h"
#include "controls/MessageBox.h"
#include "resources/StringTable.h"

namespace {

// The port number of a name "COM<n> ...": the digits from the fourth character on (0 without any).
int PortNumberOfName(const wchar_t* name) {
    int number = 0;
    for (int i = 0; i < 3; ++i) {
        if (name[i] == L'\0') {
            return 0;
        }
    }
    for (const wchar_t* p = name + 3; *p >= L'0' && *p <= L'9'; ++p) {
        number = number * 10 + int(*p - L'0');
    }
    return number;
}

} // namespace

using window_text::FormatText;
using window_text::LoadCaption;

void CZELK_Drelo7_Pem4ToolDlg::OnRefreshPorts() {
    m_portList->clear();
    CPtrListCtrl names;
    EnumSerialPortNameW(&names);
    for (int i = 0; i < names.GetCount(); ++i) {
        const auto* name = static_cast<const wchar_t*>(names.GetAt(i));
        m_portList->addItem(QString::fromWCharArray(name), PortNumberOfName(name));
    }
    FreeSerialPortNameA(&names);
    m_portList->setCurrentIndex(m_portList->count() > 0 ? 0 : -1);
    ShowWholePortNames();
}

void CZELK_Drelo7_Pem4ToolDlg::ShowWholePortNames() {
    // Names carry the device path and are wider than the box: the dropped list shows them whole
    // and the box's tip names the selected one.
    int widest = 0;
    for (int i = 0; i < m_portList->count(); ++i) {
        widest = std::max(widest, m_portList->fontMetrics().horizontalAdvance(m_portList->itemText(i)));
    }
    m_portList->view()->setMinimumWidth(widest + 2 * m_portList->fontMetrics().averageCharWidth());
    // Port names carry device paths: the tip shows them as plain text, never as markup.
    m_portList->setToolTip(Qt::convertFromPlainText(m_portList->currentText(), Qt::WhiteSpaceNoWrap));
}

void CZELK_Drelo7_Pem4ToolDlg::OnConnect() {
    const LinkState state = m_link.State();
    if (state == LinkState::Running) {
        // The run's end and the module's stop command on the link's thread, then the disconnect.
        PostLineJob([this] { EndDetectionRun(); },
                    [this] {
                        ShowDetectionStopped();
                        OnConnect();
                    });
        return;
    }
    // While waiting for a lost device the button reads Disconnect: it gives the device up.
    const bool waiting = state == LinkState::WaitingForDevice || state == LinkState::Reconnecting;
    const bool connected = waiting || m_link.IsConnected();
    if (!TakeBaudRateEdit() && !connected) {
        // Nothing is opened at a rate nobody typed; the last good rate stays stored.
        const std::wstring text = m_baudEdit ? m_baudEdit->text().toStdWString() : std::wstring();
        ShowMessageBox(this, FormatText(IDS_BAD_BAUD_RATE, {text}).c_str(), LoadStringW(IDS_CAPTION_ERROR),
                       MessageBoxKind::Error);
        return;
    }
    if (connected) {
        // Ahead of whatever waits for the line: a parameter sequence under way ends at its next
        // command, out of command mode.
        PostDisconnect([this] {
            m_bConnectTextSet = true;
            ShowConnectPressed();
        });
        return;
    }
    const int index = m_portList->currentIndex();
    bool ok = false;
    const int port = index >= 0 ? m_portList->itemData(index).toInt(&ok) : 0;
    if (!ok) {
        SetStartAndParamEnabled(false);
        ShowMessageBoxById(this, IDS_NO_DEVICE, MessageBoxKind::Error);
        ShowConnectPressed();
        return;
    }
    // The open and the version query (which waits for a module that does not answer) on the
    // link's thread; the window shows the outcome once they are done.
    const int baudRate = m_nBaudRate;
    auto opened = std::make_shared<bool>(false);
    PostLineJob(
        [this, port, baudRate, opened] {
            *opened = m_link.OpenPortNumber(port, baudRate);
            if (*opened) {
                // A module that does not answer leaves "Unknown"; the chart says why nothing may
                // come.
                m_link.ReadVersion();
            }
        },
        [this, opened] {
            if (!*opened) {
                ConnectFailed();
                return;
            }
            m_bConnectTextSet = true;
            ShowConnectPressed();
        });
}

void CZELK_Drelo7_Pem4ToolDlg::ShowConnectPressed() {
    // The common tail: the state's buttons and version, the cleared display, the settings.
    RenderLinkState();
    m_nRadarState = 0;
    m_nDistance = 0;
    UpdateStateDisplay();
    SaveConfig();
}

void CZELK_Drelo7_Pem4ToolDlg::RenderLinkState() {
    if (!m_connectButton) {
        return;
    }
    const LinkState state = m_link.State();
    const bool open = state == LinkState::Connected || state == LinkState::Running;
    const bool waiting = state == LinkState::WaitingForDevice || state == LinkState::Reconnecting;
    // Connect stays disabled from a start until the stop button (a stop asked for by the
    // parameter window keeps it so), unless the link is lost or closed: while the port is open, a
    // button drawn disabled stays disabled until the stop button enables it.
    const bool connectHeld = state == LinkState::Running || (open && !m_connectButton->isEnabled());
    if (m_bConnectTextSet) {
        m_connectButton->setText(LoadCaption(state == LinkState::NotConnected ? IDS_CONNECT : IDS_DISCONNECT));
    }
    m_connectButton->setEnabled(!connectHeld);
    if (m_bStartTextSet) {
        m_startButton->setText(LoadCaption(state == LinkState::Running ? IDS_STOP : IDS_START));
    }
    SetStartAndParamEnabled(open);
    if (waiting) {
        SetFittedText(m_firmwareLabel, LoadCaption(IDS_WAITING_FOR_DEVICE));
    } else {
        ShowFirmwareVersion();
    }
    m_lineHint.Render();
}

LinkState CZELK_Drelo7_Pem4ToolDlg::GetShownLinkState() const {
    if (!m_connectButton) {
        return LinkState::NotConnected;
    }
    if (FittedTextOf(m_firmwareLabel) == LoadCaption(IDS_WAITING_FOR_DEVICE)) {
        return LinkState::WaitingForDevice;
    }
    if (!m_startButton->isEnabled()) {
        return LinkState::NotConnected;
    }
    return m_bStartTextSet && m_startButton->text() == LoadCaption(IDS_STOP) ? LinkState::Running
                                                                          : LinkState::Connected;
}

bool CZELK_Drelo7_Pem4ToolDlg::SelectPort(int port) {
    const int index = m_portList->findData(port);
    if (index < 0) {
        return false;
    }
    m_portList->setCurrentIndex(index);
    return true;
}

void CZELK_Drelo7_Pem4ToolDlg::ConnectFailed() {
    // String 50014 as it stands, then why the port would not open in plain words.
    const int port = m_portList->currentData().toInt();
    std::string path = SerialPortPathForNumber(port);
    if (path.empty()) {
        path = "COM" + std::to_string(port);
    }
    const std::wstring text =
        FormatText(IDS_OPEN_DEVICE_FAILED, {}) + L"\n" + OpenFailureReasonText(m_link.LastOpenErrno(), path);
    ShowMessageBox(this, text.c_str(), LoadStringW(IDS_CAPTION_ERROR), MessageBoxKind::Error);
}

void CZELK_Drelo7_Pem4ToolDlg::ShowFirmwareVersion() {
    const QString text = QString::fromWCharArray(CaptionText(L"固件版本:")) +
                         QString::fromStdString(m_link.FirmwareVersion());
    // The version comes from the module: shown as plain text, never interpreted as markup, whole
    // where the label has room, else cut with "…"; the tip shows all of it.
    SetFittedText(m_firmwareLabel, text);
}

void CZELK_Drelo7_Pem4ToolDlg::ShowNotConnected() {
    m_bConnectTextSet = true;
    RenderLinkState();
    PostDisconnect([this] { RenderLinkState(); });
}

void CZELK_Drelo7_Pem4ToolDlg::SetStartAndParamEnabled(bool enabled) {
    m_startButton->setEnabled(enabled);
    m_paramButton->setEnabled(enabled);
}
