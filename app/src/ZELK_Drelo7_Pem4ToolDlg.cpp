#include "app/ZELK_Drelo7_Pem4ToolDlg.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QResizeEvent>
#include <charconv>
#include <string>

#include "config/AppConfig.h"
#include "params/ParamConfigDlg.h"

CZELK_Drelo7_Pem4ToolDlg::CZELK_Drelo7_Pem4ToolDlg(QWidget* parent)
    : QDialog(parent), m_hIcon(QStringLiteral(":/ICON/128")),
      m_paramDlg(std::make_unique<CParamConfigDlg>(&m_radarParam)) {}

CZELK_Drelo7_Pem4ToolDlg::~CZELK_Drelo7_Pem4ToolDlg() {
    // A window that was created but never closed still stops its run and frees its session.
    if (m_bCreated && !m_bDestroyed) {
        OnDestroy();
    }
}

bool CZELK_Drelo7_Pem4ToolDlg::Create() {
    if (m_bCreated) {
        return true;
    }
    m_bCreated = true;
    OnInitDialog();
    return true;
}

int CZELK_Drelo7_Pem4ToolDlg::DoModal() {
    Create();
    const int result = exec();
    if (!m_bDestroyed) {
        OnDestroy();
    }
    return result;
}

void CZELK_Drelo7_Pem4ToolDlg::SetDefaultParameter() {
    SetDefaultRadarParam(m_radarParam);
}

void CZELK_Drelo7_Pem4ToolDlg::LoadConfig() {
    ::LoadConfig(AppConfigDocument(), m_nBaudRate, m_radarParam);
}

void CZELK_Drelo7_Pem4ToolDlg::SaveConfig() {
    ::SaveConfig(AppConfigDocument(), m_nBaudRate, m_radarParam);
}

const GpBitmap* CZELK_Drelo7_Pem4ToolDlg::GetPresenceImage(int state) const {
    switch (state) {
    case 1:
        return m_pImageMotion.get();
    case 2:
        return m_pImageMotionLess.get();
    default:
        return m_pImageNobody.get();
    }
}

void CZELK_Drelo7_Pem4ToolDlg::OnParamConfig() {
    m_paramDlg->show();
    m_paramDlg->raise();
    m_paramDlg->activateWindow();
}

std::int32_t CZELK_Drelo7_Pem4ToolDlg::ReadBaudRateEdit() const {
    // A signed decimal number with optional surrounding blanks; anything else reads as 0.
    const std::string text = m_baudEdit ? m_baudEdit->text().trimmed().toStdString() : std::string();
    const char* first = text.data();
    const char* last = first + text.size();
    if (first != last && *first == '+') {
        ++first;
    }
    std::int32_t value = 0;
    const auto [end, ec] = std::from_chars(first, last, value);
    return (ec == std::errc() && end == last) ? value : 0;
}

void CZELK_Drelo7_Pem4ToolDlg::WriteBaudRateEdit(std::int32_t value) {
    char text[16] = {};
    const auto result = std::to_chars(text, text + sizeof(text) - 1, value);
    *result.ptr = '\0';
    if (m_baudEdit) {
        m_baudEdit->setText(QString::fromLatin1(text));
    }
}

bool CZELK_Drelo7_Pem4ToolDlg::event(QEvent* e) {
    if (e->type() == WM_RADAR_STATE) {
        m_nQueuedStates.fetch_sub(1);
        OnRadarState();
        return true;
    }
    return QDialog::event(e);
}

void CZELK_Drelo7_Pem4ToolDlg::resizeEvent(QResizeEvent* e) {
    QDialog::resizeEvent(e);
    const Qt::WindowStates state = windowState();
    const int type = (state & Qt::WindowMinimized)   ? SIZE_MINIMIZED
                     : (state & Qt::WindowMaximized) ? SIZE_MAXIMIZED
                                                     : SIZE_RESTORED;
    OnSize(type, e->size().width(), e->size().height());
}

void CZELK_Drelo7_Pem4ToolDlg::closeEvent(QCloseEvent* e) {
    // The close box ends the dialog with the cancel result; the destroy processing follows.
    e->accept();
    done(QDialog::Rejected);
    if (!m_bDestroyed && m_bCreated && !isModal()) {
        OnDestroy();
    }
}

void CZELK_Drelo7_Pem4ToolDlg::keyPressEvent(QKeyEvent* e) {
    switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        e->accept(); // neither closes nor presses a button
        return;
    default:
        QDialog::keyPressEvent(e);
    }
}

void CZELK_Drelo7_Pem4ToolDlg::accept() {}

void CZELK_Drelo7_Pem4ToolDlg::reject() {}
