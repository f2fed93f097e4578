#include "controls/MessageBox.h"

#include <QMessageBox>

#include "resources/StringTable.h"

namespace {

// Boxes are shown from the UI thread only, so the hook needs no lock.
MessageBoxHook& Hook() {
    static MessageBoxHook hook;
    return hook;
}

} // namespace

int ShowMessageBox(QWidget* owner, const wchar_t* text, const wchar_t* caption, MessageBoxKind kind) {
    MessageBoxRecord box{owner, text ? text : L"", caption ? caption : L"", kind};
    if (Hook()) {
        return Hook()(box);
    }
    const bool error = kind == MessageBoxKind::Error;
    QMessageBox dialog(error ? QMessageBox::Critical : QMessageBox::Information,
                       QString::fromStdWString(box.caption), QString::fromStdWString(box.text),
                       QMessageBox::Ok, owner);
    // Messages carry port names and reasons from the system: never interpreted as markup.
    dialog.setTextFormat(Qt::PlainText);
    if (error) {
        dialog.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    }
    dialog.exec();
    return IDOK;
}

int ShowMessageBoxById(QWidget* owner, int textId, MessageBoxKind kind) {
    const int captionId = kind == MessageBoxKind::Error ? IDS_CAPTION_ERROR : IDS_CAPTION_PROMPT;
    return ShowMessageBox(owner, LoadStringW(textId), LoadStringW(captionId), kind);
}

MessageBoxHook SetMessageBoxHook(MessageBoxHook hook) {
    MessageBoxHook previous = std::move(Hook());
    Hook() = std::move(hook);
    return previous;
}

MessageBoxRecorder::MessageBoxRecorder() {
    m_previous = SetMessageBoxHook([this](const MessageBoxRecord& box) {
        m_records.push_back(box);
        return IDOK;
    });
}

MessageBoxRecorder::~MessageBoxRecorder() {
    SetMessageBoxHook(std::move(m_previous));
}
