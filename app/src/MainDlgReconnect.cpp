// Waiting for a lost device: after the port went away during a run the window looks for it about
// once a second (the same device path, or the same USB adapter under another path), reopens it
// and goes on with a new run and a new recording. Disconnect gives the wait up.
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <string>

#include "WindowTexts.h"
#include "app/ZELK_Drelo7_Pem4ToolDlg.h"
#include "common/DbgOutput.h"
#include "common/SerialPortIdentity.h"
#include "common/SerialPorts.h"
#include "common/Strings.h"
#include "controls/MessageBox.h"
#include "resources/StringTable.h"

using window_text::FormatText;
using window_text::LoadText;

namespace {

// A look costs one enumeration of the serial ports; once a second finds a returning module soon
// enough without keeping the machine busy.
constexpr int kReconnectPollMs = 1000;

} // namespace

void CZELK_Drelo7_Pem4ToolDlg::BeginWaitForDevice() {
    ZELK_Interface_RadarDevice_Serial_Close(m_hDevice);
    m_bWaitingForDevice = true;
    m_connectButton->setText(LoadText(IDS_DISCONNECT));
    m_connectButton->setEnabled(true);
    SetStartAndParamEnabled(false);
    m_strFirmwareVersion.Set("Unknown");
    m_lineHint.LinkClosed();
    ShowWaitingForDevice();
    if (!m_reconnectTimer) {
        m_reconnectTimer = new QTimer(this);
        connect(m_reconnectTimer, &QTimer::timeout, this, &CZELK_Drelo7_Pem4ToolDlg::OnReconnectTimer);
    }
    m_reconnectTimer->start(kReconnectPollMs);
}

void CZELK_Drelo7_Pem4ToolDlg::EndWaitForDevice() {
    m_bWaitingForDevice = false;
    if (m_reconnectTimer) {
        m_reconnectTimer->stop();
    }
}

void CZELK_Drelo7_Pem4ToolDlg::ShowWaitingForDevice() {
    const QString text = LoadText(IDS_WAITING_FOR_DEVICE);
    m_firmwareLabel->setTextFormat(Qt::PlainText);
    m_firmwareLabel->setText(text);
    m_firmwareLabel->setToolTip(Qt::convertFromPlainText(text, Qt::WhiteSpaceNoWrap));
}

void CZELK_Drelo7_Pem4ToolDlg::OnReconnectTimer() {
    if (!m_bWaitingForDevice) {
        return;
    }
    const std::string path = FindReturnedSerialPort(m_portPath, m_portIdentity);
    if (path.empty()) {
        return;
    }
    const int port = SerialPortNumberForPath(path);
    // A node that is back but not usable yet (the system may still be setting its permissions)
    // is tried again at the next look.
    if (!OpenPort(port)) {
        return;
    }
    EndWaitForDevice();
    OnRefreshPorts();
    SelectPort(port);
    m_connectButton->setText(LoadText(IDS_DISCONNECT));
    SetStartAndParamEnabled(true);
    const bool answered = ZELK_Interface_RadarDevice_GetVersion(m_hDevice, &m_strFirmwareVersion) != 0;
    m_lineHint.LinkOpened(SelectedPortName(), m_nBaudRate, answered);
    ShowFirmwareVersion();
    // The lost run is over; the module goes on in a run of its own with a new recording, never
    // appended to the old one, so the old recording stays exactly what arrived before the loss.
    DbgOutputA(2, "Device back on %s: a new run starts with a new recording\r\n", path.c_str());
    BeginRun();
    if (m_lostBox && m_lostBox->IsOpen()) {
        const std::wstring back = FormatText(IDS_DEVICE_BACK, {Utf8ToWide(SelectedPortName())});
        m_lostBox->SetText((m_lostBox->Text() + L"\n" + back).c_str());
    }
}
