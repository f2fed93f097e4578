/*
 * Checks blocking message boxes, boxes whose text comes from the string table, and modeless boxes
 * that live as long as a returned object. In most tests a CMessageBoxRecorder hooks the calls, so
 * no window appears and blocking calls return at once. The remaining tests use real QMessageBox
 * windows and press OK themselves. The hook and the interface language are shared state, so the
 * order of changes to them matters.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include "controls/MessageBox.h"
#include "resources/StringTable.h"

namespace {

TEST(MessageBox, RecorderSeesAndDismissesEveryBox) {
    CMessageBoxRecorder recorder;
    QWidget owner;
    EXPECT_EQ(ShowMessageBox(&owner, L"设备打开失败", L"错误", MessageBoxKind::Error), IDOK);
    // Null text is accepted and recorded as an empty string, and no owner is needed.
    EXPECT_EQ(ShowMessageBox(nullptr, nullptr, nullptr, MessageBoxKind::Information), IDOK);
    ASSERT_EQ(recorder.Records().size(), 2u);
    EXPECT_EQ(recorder.Records()[0].owner, &owner);
    EXPECT_EQ(recorder.Records()[0].text, L"设备打开失败");
    EXPECT_EQ(recorder.Records()[0].caption, L"错误");
    EXPECT_EQ(recorder.Records()[0].kind, MessageBoxKind::Error);
    EXPECT_EQ(recorder.Records()[1].text, L"");
    EXPECT_EQ(recorder.Records()[1].kind, MessageBoxKind::Information);
}

TEST(MessageBox, ByIdTakesTextAndCaptionFromTheCurrentTable) {
    CMessageBoxRecorder recorder;
    SetUiLanguageId(0x0409);
    ShowMessageBoxById(nullptr, IDS_OPEN_DEVICE_FAILED, MessageBoxKind::Error);
    ShowMessageBoxById(nullptr, IDS_READ_CONFIG_OK, MessageBoxKind::Information);
    // The table is consulted when a box is shown, so this switch affects only the third record;
    // the first two keep their English text.
    SetUiLanguageId(0x0804);
    ShowMessageBoxById(nullptr, IDS_RESTORE_DEFAULTS_OK, MessageBoxKind::Information);
    ASSERT_EQ(recorder.Records().size(), 3u);
    EXPECT_EQ(recorder.Records()[0].text, L"Fail to Open Device");
    EXPECT_EQ(recorder.Records()[0].caption, L"Error");
    // Compared exactly as the table spells it.
    EXPECT_EQ(recorder.Records()[1].text, L"Read Configuration Succefully");
    EXPECT_EQ(recorder.Records()[1].caption, L"Prompt");
    EXPECT_EQ(recorder.Records()[2].text, L"恢复默认值成功");
    EXPECT_EQ(recorder.Records()[2].caption, L"信息");
}

TEST(MessageBox, NestedRecordersRestoreTheOuterHook) {
    CMessageBoxRecorder outer;
    {
        // The inner recorder takes over the hook for this scope only. Its box does not reach the
        // outer one, which afterwards holds a single record.
        CMessageBoxRecorder inner;
        ShowMessageBox(nullptr, L"inner", L"", MessageBoxKind::Information);
        EXPECT_EQ(inner.Records().size(), 1u);
    }
    ShowMessageBox(nullptr, L"outer", L"", MessageBoxKind::Information);
    ASSERT_EQ(outer.Records().size(), 1u);
    EXPECT_EQ(outer.Records()[0].text, L"outer");
}

// Without a hook a real modal box appears: one OK button, the icon of its kind, error boxes on top.
TEST(MessageBox, RealBoxHasOneOkButtonAndTheKindsIcon) {
    for (MessageBoxKind kind : {MessageBoxKind::Error, MessageBoxKind::Information}) {
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        bool onTop = false;
        int buttons = 0;
        QString text;
        QString caption;
        // Must be queued before ShowMessageBox, which blocks until the box closes. The timer then
        // fires inside the box's own event loop, where the box is the active modal widget.
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            icon = box->icon();
            onTop = box->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
            buttons = int(box->buttons().size());
            text = box->text();
            caption = box->windowTitle();
            // Comes last because it ends the modal loop; the box's properties have to be copied
            // out before that.
            box->button(QMessageBox::Ok)->click();
        });
        EXPECT_EQ(ShowMessageBox(nullptr, L"未检测到设备", L"错误", kind), IDOK);
        const bool error = kind == MessageBoxKind::Error;
        EXPECT_EQ(icon, error ? QMessageBox::Critical : QMessageBox::Information);
        EXPECT_EQ(onTop, error);
        EXPECT_EQ(buttons, 1);
        EXPECT_EQ(text, QStringLiteral("未检测到设备"));
        EXPECT_EQ(caption, QStringLiteral("错误"));
    }
}

} // namespace

namespace {

// A modeless box leaves the caller going: it returns at once, the box stays open with its text
// replaceable, until the user presses OK (a box the user closed takes no new text) or its object
// goes.
TEST(CModelessMessageBox, RealBoxReturnsAtOnceTakesNewTextAndClosesWithOk) {
    QWidget owner;
    auto box = ShowModelessMessageBox(&owner, L"设备 COM1 已断开", L"错误", MessageBoxKind::Error);
    ASSERT_TRUE(box->IsOpen());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "nothing modal holds the window";
    auto* dialog = owner.findChild<QMessageBox*>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->text(), QStringLiteral("设备 COM1 已断开"));
    EXPECT_EQ(dialog->icon(), QMessageBox::Critical);
    // Plain format makes tags in a message show as typed. The text comparison below would hold for
    // rich text too, so the format needs its own check.
    EXPECT_EQ(dialog->textFormat(), Qt::PlainText);
    EXPECT_EQ(dialog->buttons().size(), 1);

    box->SetText(L"<b>back</b>");
    EXPECT_EQ(dialog->text(), QStringLiteral("<b>back</b>"));
    dialog->button(QMessageBox::Ok)->click();
    // A widget released with deleteLater goes only when its deferred delete event is delivered. No
    // event loop is running here, so the test delivers it by hand before looking for the box.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(box->IsOpen());
    EXPECT_EQ(owner.findChild<QMessageBox*>(), nullptr) << "the closed box is gone";
    box->SetText(L"ignored");
    // Text set after closing is dropped, so the object still reports the last text the box
    // accepted.
    EXPECT_EQ(box->Text(), L"<b>back</b>");

    auto second = ShowModelessMessageBox(&owner, L"two", L"", MessageBoxKind::Information);
    ASSERT_NE(owner.findChild<QMessageBox*>(), nullptr);
    second.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(owner.findChild<QMessageBox*>(), nullptr) << "the object closes its box";
}

TEST(CModelessMessageBox, HookSeesTheBoxAndEachNewTextAndMayDismissIt) {
    CMessageBoxRecorder recorder;
    auto box = ShowModelessMessageBox(nullptr, L"lost", L"错误", MessageBoxKind::Error);
    // Unlike a blocking box, a modeless one is left open by the recorder, so that later text
    // changes can be recorded.
    EXPECT_TRUE(box->IsOpen());
    box->SetText(L"back");
    // Opening makes one record and the new text a second; textChanged tells them apart.
    ASSERT_EQ(recorder.Records().size(), 2u);
    EXPECT_TRUE(recorder.Records()[0].modeless);
    EXPECT_FALSE(recorder.Records()[0].textChanged);
    EXPECT_EQ(recorder.Records()[0].text, L"lost");
    EXPECT_TRUE(recorder.Records()[1].textChanged);
    EXPECT_EQ(recorder.Records()[1].text, L"back");
    box->Close();
    box->SetText(L"after");
    EXPECT_EQ(recorder.Records().size(), 2u) << "a closed box takes no text";

    // A hook answering OK is the user dismissing it at once.
    const MessageBoxHook previous = SetMessageBoxHook([](const MessageBoxRecord&) { return IDOK; });
    EXPECT_FALSE(ShowModelessMessageBox(nullptr, L"x", L"", MessageBoxKind::Error)->IsOpen());
    // Hooks are undone in reverse order, so the recorder's own is put back while the recorder
    // still exists.
    SetMessageBoxHook(previous);
}

} // namespace
