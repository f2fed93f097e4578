// Port selection and the connect/disconnect toggle of the main window.
#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>
#include <string>

#include "WindowTexts.h"
#include "app/ZELK_Drelo7_Pem4ToolDlg.h"
#include "common/Containers.h"
#include "common/SerialPortIdentity.h"
#include "common/SerialPorts.h"
#include "common/Strings.h"
#include "controls/MessageBox.h"
#include "resources/StringTable.h"

namespace {

// Open arguments after the baud rate: no parity, one stop bit, drop stale input, 150 ms replies.
constexpr int kParityNone = 2;
constexpr int kStopBits = 1;
constexpr int kFlushInput = 1;
constexpr int kReplyTimeoutMs = 150;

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

using window_text::LoadText;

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
    if (m_bWaitingForDevice) {
        // The button reads Disconnect while waiting: it gives the lost device up.
        EndWaitForDevice();
        ShowNotConnected();
        SaveConfig();
        return;
    }
    if (m_bRunning) {
        StopDetection();
    }
    const bool connected = ZELK_Interface_RadarDevice_IsConnected(m_hDevice) != 0;
    if (!TakeBaudRateEdit() && !connected) {
        // Nothing is opened at a rate nobody typed; the last good rate stays stored.
        const std::wstring text = m_baudEdit ? m_baudEdit->text().toStdWString() : std::wstring();
        std::wstring message = LoadStringW(IDS_BAD_BAUD_RATE) ? LoadStringW(IDS_BAD_BAUD_RATE) : L"%s";
        if (const std::size_t at = message.find(L"%s"); at != std::wstring::npos) {
            message.replace(at, 2, text);
        }
        ShowMessageBox(this, message.c_str(), LoadStringW(IDS_CAPTION_ERROR), MessageBoxKind::Error);
        return;
    }
    if (connected) {
        ZELK_Interface_RadarDevice_Serial_Close(m_hDevice);
        m_connectButton->setText(LoadText(IDS_CONNECT));
        SetStartAndParamEnabled(false);
        m_strFirmwareVersion.Set("Unknown");
        m_lineHint.LinkClosed();
    } else {
        const int index = m_portList->currentIndex();
        bool ok = false;
        const int port = index >= 0 ? m_portList->itemData(index).toInt(&ok) : 0;
        if (!ok) {
            SetStartAndParamEnabled(false);
            ShowMessageBoxById(this, IDS_NO_DEVICE, MessageBoxKind::Error);
        } else if (OpenPort(port)) {
            m_connectButton->setText(LoadText(IDS_DISCONNECT));
            SetStartAndParamEnabled(true);
            const bool answered =
                ZELK_Interface_RadarDevice_GetVersion(m_hDevice, &m_strFirmwareVersion) != 0;
            m_lineHint.LinkOpened(SelectedPortName(), m_nBaudRate, answered);
        } else {
            ConnectFailed();
            return;
        }
    }
    ShowFirmwareVersion();
    m_nRadarState = 0;
    m_nDistance = 0;
    UpdateStateDisplay();
    SaveConfig();
}

bool CZELK_Drelo7_Pem4ToolDlg::OpenPort(int port) {
    if (!ZELK_Interface_RadarDevice_Serial_OpenByPortNum(m_hDevice, port, m_nBaudRate, kParityNone, kStopBits,
                                                         kFlushInput, kReplyTimeoutMs)) {
        return false;
    }
    // Read now: once the adapter is unplugged its sysfs entry is gone.
    m_portPath = SerialPortPathForNumber(port);
    m_portIdentity = ReadSerialPortIdentity(m_portPath);
    return true;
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
    std::wstring text = LoadStringW(IDS_OPEN_DEVICE_FAILED) ? LoadStringW(IDS_OPEN_DEVICE_FAILED) : L"";
    const std::string reason = ZELK_Interface_RadarDevice_GetLastOpenErrorText(m_hDevice);
    if (!reason.empty()) {
        text += L"\n" + Utf8ToWide(reason);
    }
    ShowMessageBox(this, text.c_str(), LoadStringW(IDS_CAPTION_ERROR), MessageBoxKind::Error);
}

void CZELK_Drelo7_Pem4ToolDlg::ShowFirmwareVersion() {
    const QString text =
        QStringLiteral("固件版本:%1").arg(QString::fromUtf8(m_strFirmwareVersion.GetString()));
    // The version comes from the module: shown as plain text, never interpreted as markup.
    m_firmwareLabel->setTextFormat(Qt::PlainText);
    m_firmwareLabel->setText(text);
    // A long version text is cut by the label; the tip shows all of it.
    m_firmwareLabel->setToolTip(Qt::convertFromPlainText(text, Qt::WhiteSpaceNoWrap));
}

void CZELK_Drelo7_Pem4ToolDlg::ShowNotConnected() {
    ZELK_Interface_RadarDevice_Serial_Close(m_hDevice);
    m_connectButton->setText(LoadText(IDS_CONNECT));
    m_connectButton->setEnabled(true);
    SetStartAndParamEnabled(false);
    m_strFirmwareVersion.Set("Unknown");
    ShowFirmwareVersion();
    m_lineHint.LinkClosed();
}

std::string CZELK_Drelo7_Pem4ToolDlg::SelectedPortName() const {
    return m_portList ? m_portList->currentText().toStdString() : std::string();
}

void CZELK_Drelo7_Pem4ToolDlg::SetStartAndParamEnabled(bool enabled) {
    m_startButton->setEnabled(enabled);
    m_paramButton->setEnabled(enabled);
}
