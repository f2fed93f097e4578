/*
 * Shows modal and modeless message boxes, or hands them to an installed hook instead. Both kinds
 * are described by a MessageBoxRecord, which Configure turns into a QMessageBox when no hook is
 * set. A modeless box is held through a CModelessMessageBox whose destructor closes it, so the
 * caller must keep the returned object for as long as the box should stay up. CMessageBoxRecorder
 * installs a hook that collects the records and puts the previous hook back when destroyed.
 */
#include "controls/MessageBox.h"

#include <QMessageBox>
#include <utility>

#include "resources/StringTable.h"

namespace {

// Boxes are shown from the UI thread only, so the hook needs no lock.
MessageBoxHook& Hook() {
    static MessageBoxHook hook;
    return hook;
}

// The box's look: one OK button, the icon of its kind, plain text, error boxes on top.
void Configure(QMessageBox& dialog, const MessageBoxRecord& box) {
    const bool error = box.kind == MessageBoxKind::Error;
    dialog.setIcon(error ? QMessageBox::Critical : QMessageBox::Information);
    dialog.setWindowTitle(QString::fromStdWString(box.caption));
    dialog.setStandardButtons(QMessageBox::Ok);
    // Messages carry port names and reasons from the system: never interpreted as markup.
    dialog.setTextFormat(Qt::PlainText);
    dialog.setText(QString::fromStdWString(box.text));
    if (error) {
        dialog.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    }
}

} // namespace

int ShowMessageBox(QWidget* owner, const wchar_t* text, const wchar_t* caption, MessageBoxKind kind) {
    MessageBoxRecord box{owner, text ? text : L"", caption ? caption : L"", kind};
    // A hook takes the place of the box, and its return value becomes the user's answer.
    if (Hook()) {
        return Hook()(box);
    }
    QMessageBox dialog(owner);
    Configure(dialog, box);
    dialog.exec();
    // The box has a single OK button, so closing it in another way gives the same result.
    return IDOK;
}

CModelessMessageBox::CModelessMessageBox(MessageBoxRecord record) : m_record(std::move(record)) {}

CModelessMessageBox::~CModelessMessageBox() {
    Close();
}

std::unique_ptr<CModelessMessageBox> ShowModelessMessageBox(QWidget* owner, const wchar_t* text,
                                                           const wchar_t* caption, MessageBoxKind kind) {
    MessageBoxRecord record{owner, text ? text : L"", caption ? caption : L"", kind, true, false};
    std::unique_ptr<CModelessMessageBox> box(new CModelessMessageBox(record));
    if (Hook()) {
        // An IDOK from the hook means the box was dismissed at once; any other answer leaves it
        // open.
        box->m_closed = Hook()(record) == IDOK;
        return box;
    }
    auto* dialog = new QMessageBox(owner);
    Configure(*dialog, record);
    dialog->setWindowModality(Qt::NonModal);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    box->m_dialog = dialog;
    box->m_shown = true;
    dialog->show();
    return box;
}

// A real box is updated in place. A hooked one is reported again as a copy marked textChanged, and
// answering IDOK closes it. The stored record keeps the new text without the mark.
void CModelessMessageBox::SetText(const wchar_t* text) {
    if (!IsOpen()) {
        return;
    }
    m_record.text = text ? text : L"";
    if (m_dialog) {
        m_dialog->setText(QString::fromStdWString(m_record.text));
        return;
    }
    MessageBoxRecord change = m_record;
    change.textChanged = true;
    if (Hook() && Hook()(change) == IDOK) {
        m_closed = true;
    }
}

bool CModelessMessageBox::IsOpen() const {
    if (m_closed) {
        return false;
    }
    // A real box deletes itself when the user closes it; a hooked one is open until closed.
    return m_shown ? m_dialog && m_dialog->isVisible() : true;
}

void CModelessMessageBox::Close() {
    m_closed = true;
    if (m_dialog) {
        m_dialog->close();
    }
}

int ShowMessageBoxById(QWidget* owner, int textId, MessageBoxKind kind) {
    const int captionId = kind == MessageBoxKind::Error ? IDS_CAPTION_ERROR : IDS_CAPTION_PROMPT;
    return ShowMessageBox(owner, LoadStringW(textId), LoadStringW(captionId), kind);
}

// Returns the previous hook so that the caller can restore it; an empty hook brings the real boxes
// back.
MessageBoxHook SetMessageBoxHook(MessageBoxHook hook) {
    MessageBoxHook previous = std::move(Hook());
    Hook() = std::move(hook);
    return previous;
}

CMessageBoxRecorder::CMessageBoxRecorder() {
    // The hook captures this object's address, so the recorder must stay where it is while
    // installed. Nested recorders have to be destroyed in reverse order, or an outdated hook is
    // put back.
    m_previous = SetMessageBoxHook([this](const MessageBoxRecord& box) {
        m_records.push_back(box);
        // Zero keeps a modeless box open so that later text changes are recorded too, while a
        // modal box is answered with OK.
        return box.modeless ? 0 : IDOK;
    });
}

CMessageBoxRecorder::~CMessageBoxRecorder() {
    SetMessageBoxHook(std::move(m_previous));
}
