#include "app/ZELK_Drelo7_Pem4ToolDlg.h"
#include "app/MainDlgRateSearch.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPixmap>
#include <QPointer>
#include <QResizeEvent>
#include <charconv>
#include <optional>
#include <string>

#include "app/UiPost.h"
#include "config/AppConfig.h"
#include "controls/MessageBox.h"
#include "imaging/GdiplusQt.h"
#include "params/ParamConfigDlg.h"

namespace {

// The program's icon (resource ICON 128), through the image library like every other picture of
// the program: it knows the format from the bytes. Read by its suffixless name, Qt would load every
// image format plugin installed to ask each whether it knows the file, tens of milliseconds of the
// start-up.
QIcon ProgramIcon() {
    GpBitmap* bitmap = Gdiplus_LoadBitmapFromResourceA(nullptr, "ICON", 128);
    const QImage* image = Gdiplus_BitmapImage(bitmap);
    QIcon icon = image ? QIcon(QPixmap::fromImage(*image)) : QIcon();
    Gdiplus_DeleteBitmap(bitmap);
    return icon;
}

} // namespace

CZELK_Drelo7_Pem4ToolDlg::CZELK_Drelo7_Pem4ToolDlg(QWidget* parent)
    : QDialog(parent), m_hIcon(ProgramIcon()), m_paramDlg(std::make_unique<CParamConfigDlg>(&m_radarParam)) {
    m_session.AddSink(*this);
}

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

void CZELK_Drelo7_Pem4ToolDlg::FinishCloseNow() {
    if (m_bCreated && !m_bDestroyed) {
        OnDestroy();
    }
}

void CZELK_Drelo7_Pem4ToolDlg::SetDefaultParameter() {
    SetDefaultRadarParam(m_radarParam);
}

void CZELK_Drelo7_Pem4ToolDlg::LoadConfig() {
    ::LoadConfig(AppConfigDocument(), m_nBaudRate, m_radarParam);
    m_readParamsAtStart = LoadReadParamsAtStart(AppConfigDocument());
    m_link.SetReadParametersAtStart(m_readParamsAtStart);
}

void CZELK_Drelo7_Pem4ToolDlg::SaveConfig() {
    // The document changes here, on the UI thread; the file is written (and flushed to disk) on
    // the settings writer's thread, and what the write came to is noted back here.
    XMLParser& document = AppConfigDocument();
    StoreReadParamsAtStart(document, m_readParamsAtStart);
    StoreConfig(document, m_nBaudRate, m_radarParam);
    const std::string path = GetAppConfigPath();
    std::optional<std::string> text = path.empty() ? std::nullopt : document.PrepareSave(path.c_str());
    if (!text) {
        LogConfigFileNotes(document);
        return;
    }
    m_settingsWriter.Post(path, std::move(*text),
                          [guard = QPointer<QObject>(this)](const CSettingsWriter::Outcome& outcome) {
                              PostToUiOf(guard, [outcome] {
                                  AppConfigDocument().NoteSaveOutcome(outcome.saved, outcome.refusal);
                                  LogConfigFileNotes(AppConfigDocument());
                              });
                          });
}

void CZELK_Drelo7_Pem4ToolDlg::WaitForSettingsSaved() {
    m_settingsWriter.WaitIdle();
}

const GpBitmap* CZELK_Drelo7_Pem4ToolDlg::GetPresenceImage(int state) const {
    return m_presence.PictureOf(state);
}

void CZELK_Drelo7_Pem4ToolDlg::OnParamConfig() {
    m_paramDlg->show();
    m_paramDlg->raise();
    m_paramDlg->activateWindow();
}

std::optional<std::int32_t> CZELK_Drelo7_Pem4ToolDlg::ReadBaudRateEdit() const {
    // Decimal digits only, with optional surrounding blanks, and above 0: anything else would be
    // stored and handed to the next session as a rate no line runs at.
    const std::string text = m_baudEdit ? m_baudEdit->text().trimmed().toStdString() : std::string();
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;
    }
    std::int32_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value <= 0) {
        return std::nullopt;
    }
    return value;
}

bool CZELK_Drelo7_Pem4ToolDlg::TakeBaudRateEdit() {
    const std::optional<std::int32_t> rate = ReadBaudRateEdit();
    if (rate) {
        m_nBaudRate = *rate;
    }
    return rate.has_value();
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
        // Taken before drawing: a report that comes while this one draws posts the next message.
        m_nQueuedStates.exchange(0);
        OnRadarState();
        return true;
    }
    if (e->type() == WM_LINK_STATE) {
        HandleLinkChanges();
        return true;
    }
    if (e->type() == WM_RECORDING_FAILED) {
        HandleRecordingFailed();
        return true;
    }
    return QDialog::event(e);
}

void CZELK_Drelo7_Pem4ToolDlg::resizeEvent(QResizeEvent* e) {
    QDialog::resizeEvent(e);
    OnSize(isMinimized() ? SIZE_MINIMIZED : SIZE_RESTORED, e->size().width(), e->size().height());
}

void CZELK_Drelo7_Pem4ToolDlg::closeEvent(QCloseEvent* e) {
    // The close (the close box, Ctrl+C, SIGTERM) cannot wait for the user: a parameter sequence
    // shows no more boxes and sends nothing but leaving command mode (OnDestroy), and the close
    // goes ahead of whatever else waits for the line.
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
