#pragma once
// Every message box of the tool goes through ShowMessageBox (modal) or ShowModelessMessageBox:
// one OK button, an error or an information icon, error boxes kept on top. Tests install a hook
// that sees each box instead.
#include <QPointer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QMessageBox;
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
    // A box that does not wait (ShowModelessMessageBox); textChanged: a new text for a box that
    // is already open rather than a new box.
    bool modeless = false;
    bool textChanged = false;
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

// A box that leaves its owner usable while it is open, so the owner's work goes on behind it (a
// message the user may read long after it appeared). Its text can change while it is open. The
// object closes the box when it goes; a box the user closed stays closed.
class CModelessMessageBox {
public:
    ~CModelessMessageBox();
    CModelessMessageBox(const CModelessMessageBox&) = delete;
    CModelessMessageBox& operator=(const CModelessMessageBox&) = delete;

    // Replaces the text of a box that is still open; nothing for a closed one.
    void SetText(const wchar_t* text);
    const std::wstring& Text() const { return m_record.text; }
    // False once the user pressed OK or closed it, or Close ran.
    bool IsOpen() const;
    // Closes it as the OK button does.
    void Close();

private:
    friend std::unique_ptr<CModelessMessageBox> ShowModelessMessageBox(QWidget*, const wchar_t*,
                                                                      const wchar_t*, MessageBoxKind);
    explicit CModelessMessageBox(MessageBoxRecord record);

    MessageBoxRecord m_record;
    QPointer<QMessageBox> m_dialog; // null under a hook, and once the box closed itself
    bool m_shown = false;           // a real box was shown (no hook)
    bool m_closed = false;
};

// Shows a box over owner (may be null) and returns at once. With a hook installed the hook is
// called instead (also for each text change); a hook result of IDOK closes the box at once (the
// user pressed OK), any other leaves it open.
std::unique_ptr<CModelessMessageBox> ShowModelessMessageBox(QWidget* owner, const wchar_t* text,
                                                           const wchar_t* caption, MessageBoxKind kind);

// Installs hook (an empty hook shows real boxes again) and returns the one it replaces.
MessageBoxHook SetMessageBoxHook(MessageBoxHook hook);

// For tests: while it lives, every box is recorded and modal boxes are dismissed with OK instead of
// being shown; modeless boxes stay open until their owner or the test closes them.
class CMessageBoxRecorder {
public:
    CMessageBoxRecorder();
    ~CMessageBoxRecorder();
    CMessageBoxRecorder(const CMessageBoxRecorder&) = delete;
    CMessageBoxRecorder& operator=(const CMessageBoxRecorder&) = delete;

    // Boxes seen so far, oldest first.
    const std::vector<MessageBoxRecord>& Records() const { return m_records; }
    void Clear() { m_records.clear(); }

private:
    MessageBoxHook m_previous;
    std::vector<MessageBoxRecord> m_records;
};
