#pragma once
// Every message box of the tool goes through ShowMessageBox: one OK button, an error or an
// information icon, error boxes kept on top. Tests install a hook that sees each box instead.
#include <functional>
#include <string>
#include <vector>

class QWidget;

enum class MessageBoxKind {
    Error,       // critical icon, kept on top of other windows
    Information, // information icon
};

// What a box would have shown.
struct MessageBoxRecord {
    QWidget* owner = nullptr;
    std::wstring text;
    std::wstring caption;
    MessageBoxKind kind = MessageBoxKind::Information;
};

// The result of a box closed with its OK button.
inline constexpr int IDOK = 1;

// Called instead of showing a box; its result is what ShowMessageBox returns.
using MessageBoxHook = std::function<int(const MessageBoxRecord& box)>;

// Shows a modal box with one OK button over owner (may be null) and returns IDOK when it is closed.
// Null text or caption show as empty. With a hook installed the hook is called instead.
int ShowMessageBox(QWidget* owner, const wchar_t* text, const wchar_t* caption, MessageBoxKind kind);

// Shows string textId of the string table, captioned "Error" (string 50002) for Error boxes and
// "Prompt" (string 50001) for Information boxes, in the current UI language.
int ShowMessageBoxById(QWidget* owner, int textId, MessageBoxKind kind);

// Installs hook (an empty hook shows real boxes again) and returns the one it replaces.
MessageBoxHook SetMessageBoxHook(MessageBoxHook hook);

// For tests: while it lives, every box is recorded and dismissed with OK instead of being shown.
class MessageBoxRecorder {
public:
    MessageBoxRecorder();
    ~MessageBoxRecorder();
    MessageBoxRecorder(const MessageBoxRecorder&) = delete;
    MessageBoxRecorder& operator=(const MessageBoxRecorder&) = delete;

    // Boxes seen so far, oldest first.
    const std::vector<MessageBoxRecord>& Records() const { return m_records; }
    void Clear() { m_records.clear(); }

private:
    MessageBoxHook m_previous;
    std::vector<MessageBoxRecord> m_records;
};
