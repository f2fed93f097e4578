// The parameter dialog as a window: its layout, keyboard order and accessible names, how it shows
// the record, what Enter, Escape and the close box do, and the report period it stores on close.
#include <QAccessible>
#include <QTest>

#include "ParamDialogFixture.h"
#include "resources/DialogTemplate.h"
#include "resources/StringTable.h"

namespace zelk::test {
namespace {

using ParamDialogWindow = ParamDialogOnSimulator;

// The fixture has already called Create once, so this test inspects a built but not yet shown
// dialog. The second Create must return false.
TEST_F(ParamDialogWindow, IsAHiddenModelessWindowOfItsOwnerLaidOutFromTemplate199) {
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_TRUE(dialog->isWindow());
    EXPECT_FALSE(dialog->isModal());
    EXPECT_EQ(dialog->parentWidget(), window.get());
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("参数配置"));
    EXPECT_FALSE(dialog->Create(window.get())) << "a second Create must not build the controls again";

    const DialogTemplate& tpl = *FindDialogTemplate(IDD_PARAM_DIALOG);
    // Template coordinates are dialog units, which scale with the font. The expected pixels are
    // therefore computed from the dialog's own font instead of being written down as fixed
    // numbers.
    const DialogBaseUnits units = DialogBaseUnitsForFont(dialog->font());
    EXPECT_EQ(dialog->size(), QSize(DluToPixelsX(261, units), DluToPixelsY(271, units)));
    for (const DialogControlTemplate& c : tpl.controls) {
        // IDC_STATIC does not identify a single control, so a lookup by id could not tell which
        // label it returned. Those entries are left out of the geometry check.
        if (c.id != IDC_STATIC) {
            EXPECT_EQ(ControlById(dialog.get(), c.id)->geometry(),
                      MapDialogRect(QRect(c.x, c.y, c.cx, c.cy), units))
                << c.id;
        }
    }
    // Qt makes a push button in a dialog an auto-default one unless told otherwise, and Enter
    // would then press it. EnterAndEscapeNeitherCloseNorChangeAnything depends on both flags being
    // off.
    for (const int id : {1193, 1199, 1200}) {
        auto* button = qobject_cast<QPushButton*>(ControlById(dialog.get(), id));
        EXPECT_FALSE(button->isDefault() || button->autoDefault()) << id;
    }
}

TEST_F(ParamDialogWindow, TabMovesThroughTheControlsInTemplateOrder) {
    // These are 22 stops, 19 edits and 3 buttons. The ids do not ascend, so neither sorting them
    // nor following the table order of the edits gives the right sequence.
    const std::vector<int> expected = {1187, 1188, 1189, 1190, 1191, 1207, 1194, 1206, 1197, 1198, 1193,
                                       1199, 1200, 1195, 1202, 1203, 1204, 1205, 1208, 1196, 1209, 1005};
    std::vector<int> order;
    QWidget* first = ControlById(dialog.get(), 1187);
    QWidget* w = first;
    // The focus chain is a ring that also holds widgets Tab never stops at, hence the policy
    // filter. The walk ends back at 1187, or once 23 ids are collected, so one surplus stop shows
    // up as a mismatch instead of prolonging the loop.
    do {
        if ((w->focusPolicy() & Qt::TabFocus) && ControlIdOf(w) != IDC_STATIC) {
            order.push_back(ControlIdOf(w));
        }
        w = w->nextInFocusChain();
    } while (w != first && order.size() <= expected.size());
    EXPECT_EQ(order, expected);
}

TEST_F(ParamDialogWindow, ControlsReportTheirNamesRolesAndTexts) {
    // Each edit is named after the label(s) of its row.
    const struct {
        int id;
        const char* label;
    } edits[] = {
        {1187, "微动范围(单位cm):"},
        {1188, "微动范围(单位cm):"},
        {1189, "运动范围(单位cm):"},
        {1190, "运动范围(单位cm):"},
        {1191, "无人等待时间(单位:50 ms):"},
        {1207, "杂波抑制系数: 运动:"},
        {1208, "杂波抑制系数: 微动:"},
        {1206, "滑窗大小: 运动:"},
        {1205, "滑窗大小: 微动:"},
        {1194, "底噪系数: 近端运动:"},
        {1195, "底噪系数: 远端运动:"},
        {1196, "底噪系数: 近端微动:"},
        {1209, "底噪系数: 远端微动:"},
        {1197, "滤波系数1:"},
        {1202, "滤波系数2:"},
        {1203, "滤波系数3:"},
        {1204, "滤波系数4:"},
        {1198, "距离校准参数:"},
        {1005, "上报周期(ms):"},
    };
    for (const auto& e : edits) {
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(Edit(e.id));
        // This must be an ASSERT because the pointer is dereferenced in the next checks.
        ASSERT_NE(a, nullptr) << e.id;
        EXPECT_EQ(a->role(), QAccessible::EditableText) << e.id;
        // The name only has to contain the label, since a name may be built from more than one
        // label. Both boxes of a range, such as 1187 and 1188, are found under the same text.
        EXPECT_TRUE(a->text(QAccessible::Name).contains(QString::fromUtf8(e.label)))
            << e.id << ": " << a->text(QAccessible::Name).toStdString();
        EXPECT_EQ(a->text(QAccessible::Value), Text(e.id)) << e.id;
    }
    const struct {
        int id;
        const char* text;
    } buttons[] = {{1193, "读取参数"}, {1199, "设置参数"}, {1200, "恢复默认"}};
    for (const auto& b : buttons) {
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(ControlById(dialog.get(), b.id));
        EXPECT_EQ(a->role(), QAccessible::Button) << b.id;
        EXPECT_EQ(a->text(QAccessible::Name), QString::fromUtf8(b.text));
        EXPECT_FALSE(a->state().disabled);
    }
    QAccessibleInterface* self = QAccessible::queryAccessibleInterface(dialog.get());
    EXPECT_EQ(self->role(), QAccessible::Dialog);
    EXPECT_EQ(self->text(QAccessible::Name), QStringLiteral("参数配置"));
}

TEST_F(ParamDialogWindow, ShowsTheDefaultsInTableOrder) {
    // kEditsInTableOrder fixes which box each text belongs to. A change of a default value or of
    // that order has to be followed here and in the ShowParam test below.
    EXPECT_EQ(Texts(kEditsInTableOrder),
              (std::vector<std::string>{"30", "425", "30", "717", "20", "2", "8", "5", "10", "40", "6", "40",
                                        "9", "0.5", "0.5", "0.85", "0.15", "0", "50"}));
}

TEST_F(ParamDialogWindow, ShowParamWritesEveryFieldWithAtMostTwoDecimals) {
    // Every expected text below differs from the default shown before, so a field that ShowParam
    // forgot would still display its old text and fail.
    record = RecordWithNoFieldAtDefault();
    record.fKalman1 = 1.0f / 3.0f;
    record.fKalman2 = 2.5f;
    record.fKalman3 = 0.999f;
    record.fKalman4 = 2.004f;
    record.fMotionNearEndCoef = 1.25f;
    dialog->ShowParam();
    // Rounding cases: 1/3 shows as 0.33, 0.999 rounds up to 1.00 and keeps its zeros, while 2.004
    // rounds to a bare 2. Whole numbers such as 7 carry no decimals.
    EXPECT_EQ(Texts(kEditsInTableOrder),
              (std::vector<std::string>{"45", "380", "60", "650", "40", "3", "7", "6", "12", "1.25", "7.25",
                                        "38", "8.5", "0.33", "2.5", "1.00", "2", "-12", "120"}));
}

TEST_F(ParamDialogWindow, TextHelpersUseTheDecimalPointWhateverTheText) {
    const struct {
        const char* text;
        // The number at the start of the text counts and the rest is ignored: "  7.5xyz" gives 7.5
        // and "3,5" stops at the comma and gives 3. Text without a leading number, or no text,
        // gives 0.
        double value;
    } cases[] = {{"12.7", 12.7},    {"-3.7", -3.7}, {"abc", 0.0}, {"1e2", 100.0},
                 {"  7.5xyz", 7.5}, {"3,5", 3.0},   {"", 0.0}};
    for (const auto& c : cases) {
        Type(1197, QString::fromUtf8(c.text));
        EXPECT_EQ(dialog->GetDlgItemDouble(1197), c.value) << c.text;
    }
    dialog->SetDlgItemFloat(1197, 0.85f);
    EXPECT_EQ(Text(1197), QStringLiteral("0.85"));
    EXPECT_EQ(dialog->GetDlgItemDouble(4242), 0.0) << "no such control";
}

TEST_F(ParamDialogWindow, EnterAndEscapeNeitherCloseNorChangeAnything) {
    dialog->show();
    // 33 is not the default 30, so a key press that refreshed the boxes from the record would wipe
    // it out and be caught at the end.
    Type(1187, QStringLiteral("33"));
    const RadarParam before = record;
    for (const int focus : {1187, 1005, 1193, 1199, 1200}) {
        QWidget* target = ControlById(dialog.get(), focus);
        target->setFocus();
        // Qt reports the main Return key and the keypad Enter key as different keys, so both are
        // tried on two edits and on each button.
        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
            QTest::keyClick(target, key);
            EXPECT_TRUE(dialog->isVisible()) << focus << " key " << key;
        }
    }
    QTest::keyClick(dialog.get(), Qt::Key_Escape);
    EXPECT_TRUE(dialog->isVisible());
    // An accept() would have left 1 here.
    EXPECT_EQ(dialog->result(), 0);
    EXPECT_TRUE(boxes.Records().empty());
    EXPECT_TRUE(sim.ReceivedCommands().empty());
    EXPECT_TRUE(window->calls.empty());
    EXPECT_EQ(record, before);
    EXPECT_EQ(Text(1187), QStringLiteral("33"));
}

TEST_F(ParamDialogWindow, CloseStoresTheReportPeriodAndHides) {
    // 1 and 15000 are the two ends of the accepted range, 100 lies between them. Closing only
    // hides the dialog, so the same object is shown again for each round.
    for (const char* period : {"100", "1", "15000"}) {
        dialog->show();
        Type(1005, QString::fromUtf8(period));
        EXPECT_TRUE(dialog->close()) << period;
        EXPECT_FALSE(dialog->isVisible()) << period;
        EXPECT_EQ(record.ReportTimeMS, std::stoi(period));
    }
    EXPECT_TRUE(boxes.Records().empty());
    EXPECT_TRUE(sim.ReceivedCommands().empty()) << "closing talks to nobody";
}

TEST_F(ParamDialogWindow, CloseRefusesAPeriodTheChartCannotUse) {
    // 120 differs from the default of 50, so the checks can tell "keeps the stored period" from
    // "falls back to the default".
    record.ReportTimeMS = 120;
    // 0 and 15001 lie just outside the range, the long number overflows even 64 bits, and the
    // empty text holds no number. All of them must end in the same refusal.
    for (const char* period : {"0", "20000", "", "15001", "99999999999999999999999", "-5"}) {
        // Boxes pile up over the rounds, so the list is emptied to let each period be checked for
        // exactly one.
        boxes.Clear();
        dialog->show();
        Type(1005, QString::fromUtf8(period));
        dialog->close();
        EXPECT_FALSE(dialog->isVisible()) << period;
        EXPECT_EQ(record.ReportTimeMS, 120) << period;
        // A refusal does not keep the window open. The dialog hides and the box is set back to the
        // stored period, so the next show starts from a valid text.
        EXPECT_EQ(Text(1005), QStringLiteral("120")) << period;
        ASSERT_EQ(boxes.Records().size(), 1u) << period;
        const MessageBoxRecord& box = boxes.Records()[0];
        EXPECT_EQ(box.owner, dialog.get());
        EXPECT_EQ(box.kind, MessageBoxKind::Error);
        EXPECT_EQ(box.caption, L"错误");
        EXPECT_NE(box.text.find(L"15000"), std::wstring::npos);
        EXPECT_NE(box.text.find(L"120 ms"), std::wstring::npos) << "says which period stays";
    }
}

TEST_F(ParamDialogWindow, RefusedPeriodIsExplainedInEnglishToo) {
    SetUiLanguageId(kLangIdEnglishUS);
    dialog->show();
    Type(1005, QString());
    dialog->close();
    // The language is set outside the fixture, so it is put back before the first ASSERT. A
    // failing ASSERT leaves the test at once and would otherwise pass English on to later tests.
    SetUiLanguageId(kLangIdChineseSimplified);
    ASSERT_EQ(boxes.Records().size(), 1u);
    EXPECT_EQ(boxes.Records()[0].caption, L"Error");
    // rfind with position 0 can match only at the start, so this is a "starts with" test.
    EXPECT_EQ(boxes.Records()[0].text.rfind(L"The report period must be", 0), 0u);
}

TEST_F(ParamDialogWindow, TypedTextsSurviveHideAndShowWhileTheRecordKeepsItsValues) {
    const RadarParam before = record;
    dialog->show();
    Type(1187, QStringLiteral("55"));
    Type(1203, QStringLiteral("0.7"));
    Type(1198, QStringLiteral("abc"));
    dialog->close();
    dialog->show();
    EXPECT_EQ(Texts({1187, 1203, 1198}), (std::vector<std::string>{"55", "0.7", "abc"}));
    // Close stores only the report period. Its box was not touched and still holds the record's
    // own value, so the whole record compares equal although three other boxes were edited.
    EXPECT_EQ(record, before);
}

} // namespace
} // namespace zelk::test
