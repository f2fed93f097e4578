/*
 * Checks that a dialog template becomes a Qt dialog with the right geometry, font, ids and
 * keyboard behaviour. The DialogUnits tests pin down the conversion from dialog units to pixels,
 * and later tests use that same conversion to work out expected positions. The dialog fixtures
 * build a fresh dialog through BuildDialog for each test, which then looks controls up with
 * ControlById and compares them with the template or a table. The closing test counts layout
 * requests to show that new label text costs the dialog no layout pass.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDialog>
#include <QFontDatabase>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <vector>

#include "controls/ColorStatic.h"
#include "controls/DialogBuilder.h"

namespace {

TEST(DialogUnits, ConvertByTheDialogManagerRule) {
    const DialogBaseUnits units{6, 13};
    const struct {
        int dlu, x, y;
    } cases[] = {
        {0, 0, 0},    {1, 2, 2},                        // 1.5 and 1.625 round up
        {2, 3, 3},                                      // 3.0 and 3.25
        {4, 6, 7},                                      // 6.0 and 6.5 (half rounds away from zero)
        {8, 12, 13},  {224, 336, 364}, {449, 674, 730}, // 673.5 and 729.625
        {-3, -5, -5},                                   // -4.5 and -4.875
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DluToPixelsX(c.dlu, units), c.x) << c.dlu;
        EXPECT_EQ(DluToPixelsY(c.dlu, units), c.y) << c.dlu;
    }
    // Each member is converted by itself: 2 to 3, 60 * 13 / 8 = 97.5 to 98, 443 * 6 / 4 = 664.5 to
    // 665, and 159 * 13 / 8 = 258.375 to 258.
    EXPECT_EQ(MapDialogRect(QRect(2, 60, 443, 159), units), QRect(3, 98, 665, 258));
}

TEST(DialogUnits, BaseUnitsComeFromTheFontsLetters) {
    QFont font;
    font.setPixelSize(12);
    const DialogBaseUnits units = DialogBaseUnitsForFont(font);
    const QFontMetrics metrics(font);
    const int letters =
        metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // Dividing the width of 52 letters by 26 gives twice the average, and adding 1 before halving
    // rounds to the nearest pixel: a total of 338 gives 13, then 14 / 2 = 7 for an average of 6.5.
    EXPECT_EQ(units.cx, (letters / 26 + 1) / 2);
    EXPECT_EQ(units.cy, metrics.height());
    QFont larger = font;
    larger.setPixelSize(24);
    EXPECT_GT(DialogBaseUnitsForFont(larger).cx, units.cx);
}

class MainDialog : public ::testing::Test {
protected:
    QDialog dialog;
    const DialogTemplate& tpl = *FindDialogTemplate(IDD_MAIN_DIALOG);
    // Members are initialised in declaration order, so the dialog and the template must stay above
    // this line, which uses both.
    DialogBaseUnits units = BuildDialog(&dialog, tpl);
};

TEST_F(MainDialog, SizesEverythingFromItsFont) {
    EXPECT_EQ(units.cx, DialogBaseUnitsForFont(dialog.font()).cx);
    EXPECT_EQ(dialog.size(), QSize(DluToPixelsX(449, units), DluToPixelsY(224, units)));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("ZELK_Drelo7_Pem4Tool"));
    for (const DialogControlTemplate& c : tpl.controls) {
        // Controls with IDC_STATIC share that id, so a lookup cannot tell them apart, and the
        // drop-down list gets its own checks below because its height does not follow the
        // template.
        if (c.id == IDC_STATIC || c.kind == ControlKind::DropDownList) {
            continue;
        }
        EXPECT_EQ(ControlById(&dialog, c.id)->geometry(), MapDialogRect(QRect(c.x, c.y, c.cx, c.cy), units))
            << c.id;
    }
    // The closed list is as tall as its font, at the template's place and width.
    const QRect list = ControlById(&dialog, 1101)->geometry();
    EXPECT_EQ(list.topLeft(), QPoint(DluToPixelsX(85, units), DluToPixelsY(2, units)));
    EXPECT_EQ(list.width(), DluToPixelsX(46, units));
    EXPECT_LT(list.height(), DluToPixelsY(30, units));
}

TEST_F(MainDialog, SongFaceFallsBackToAnInstalledChineseFace) {
    if (QFontDatabase::families().isEmpty()) {
        GTEST_SKIP() << "this platform lists no font at all (the offscreen platform on Windows)";
    }
    const QString family = dialog.font().family();
    EXPECT_TRUE(QFontDatabase::hasFamily(family)) << family.toStdString();
    // The stronger check applies where at least one installed family covers simplified Chinese;
    // elsewhere it is enough that the chosen family exists.
    if (!QFontDatabase::families(QFontDatabase::SimplifiedChinese).isEmpty()) {
        EXPECT_TRUE(QFontDatabase::writingSystems(family).contains(QFontDatabase::SimplifiedChinese))
            << family.toStdString();
    }
    EXPECT_EQ(dialog.font().pointSize(), 9);
}

TEST_F(MainDialog, EveryControlKeepsItsIdAndKind) {
    const struct {
        int id;
        const char* className;
        const char* text;
    } rows[] = {
        {1100, "QPushButton", "刷新"},
        {1101, "QComboBox", ""},
        {1102, "QLineEdit", ""},
        {1103, "QPushButton", "连接设备"},
        {1104, "QPushButton", "参数配置"},
        {1105, "QPushButton", "开始"},
        {1208, "QLabel", "固件版本:Unknown"},
        {1400, "CColorStatic", "指示灯"},
        {1401, "QRadioButton", "运动目标"},
        {1402, "QRadioButton", "微动目标"},
        {1403, "CColorStatic", "460"},
        {1107, "CColorStatic", "厘米"},
        {1500, "CColorStatic", "波形图"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.id);
        QWidget* w = ControlById(&dialog, r.id);
        ASSERT_NE(w, nullptr);
        EXPECT_STREQ(w->metaObject()->className(), r.className);
        EXPECT_EQ(w->objectName(), QStringLiteral("ctl%1").arg(r.id));
        EXPECT_EQ(ControlIdOf(w), r.id);
        EXPECT_EQ(w->parentWidget(), &dialog);
        QString text;
        // Colour labels are read through the QLabel branch. The combo box and the line edit match
        // neither cast, so their text stays empty, as their rows expect.
        if (auto* b = qobject_cast<QAbstractButton*>(w)) {
            text = b->text();
        } else if (auto* l = qobject_cast<QLabel*>(w)) {
            text = l->text();
        }
        EXPECT_EQ(text, QString::fromUtf8(r.text));
    }
    EXPECT_FALSE(ControlById(&dialog, 1401)->isEnabled());
    EXPECT_FALSE(ControlById(&dialog, 1402)->isEnabled());
    EXPECT_TRUE(ControlById(&dialog, 1103)->isEnabled());
    // Qt makes push buttons inside a dialog auto-default unless told otherwise, which would let
    // Enter press one.
    EXPECT_FALSE(qobject_cast<QPushButton*>(ControlById(&dialog, 1103))->autoDefault());
    EXPECT_EQ(ControlById(&dialog, 1102)->accessibleName(), QStringLiteral("波特率"));
    EXPECT_EQ(ControlById(&dialog, 4242), nullptr);
    EXPECT_EQ(ControlIdOf(&dialog), IDC_STATIC);
}

TEST(DialogBuilder, FactoryAndReplacementTakeTheControlsPlace) {
    QDialog dialog;
    const DialogTemplate& tpl = *FindDialogTemplate(IDD_MAIN_DIALOG);
    QWidget* chart = nullptr;
    // Returning null leaves the control to the builder, so only 1500 comes from this factory.
    BuildDialog(&dialog, tpl, [&](const DialogControlTemplate& c, QWidget* parent) -> QWidget* {
        if (c.id != 1500) {
            return nullptr;
        }
        chart = new QWidget(parent);
        return chart;
    });
    EXPECT_EQ(ControlById(&dialog, 1500), chart);

    // Created without a parent; ReplaceControl hands it to the dialog, which then deletes it.
    auto* adopted = new QLabel(QStringLiteral("adopted"));
    const QRect before = ControlById(&dialog, 1403)->geometry();
    EXPECT_EQ(ReplaceControl(&dialog, 1403, adopted), adopted);
    EXPECT_EQ(ControlById(&dialog, 1403), adopted);
    EXPECT_EQ(adopted->geometry(), before);
    EXPECT_EQ(adopted->parentWidget(), &dialog);
    // Of the four colour labels, 1500 went to the factory's widget and 1403 to the adopted one,
    // which leaves 1400 and 1107.
    EXPECT_EQ(dialog.findChildren<CColorStatic*>().size(), 2) << "the old label is gone";

    QLabel orphan;
    // An unknown id returns null and leaves the widget with its present owner, here the stack.
    EXPECT_EQ(ReplaceControl(&dialog, 4242, &orphan), nullptr);
    EXPECT_EQ(orphan.parentWidget(), nullptr);
}

class ParamDialog : public ::testing::Test {
protected:
    QDialog dialog;
    DialogBaseUnits units = BuildDialog(&dialog, *FindDialogTemplate(IDD_PARAM_DIALOG));
};

TEST_F(ParamDialog, TabOrderFollowsTheTemplate) {
    std::vector<int> order;
    QWidget* start = ControlById(&dialog, 1187);
    ASSERT_NE(start, nullptr);
    QWidget* w = start;
    // The focus chain is a ring that also holds widgets Tab skips, so those are filtered out. The
    // walk ends back at the start; the limit of 40, well above the 22 ids expected, stops it if
    // tab stops keep coming without reaching the start.
    do {
        if (w->focusPolicy() & Qt::TabFocus) {
            order.push_back(ControlIdOf(w));
        }
        w = w->nextInFocusChain();
    } while (w != start && order.size() < 40);
    EXPECT_EQ(order, (std::vector<int>{1187, 1188, 1189, 1190, 1191, 1207, 1194, 1206, 1197, 1198, 1193,
                                       1199, 1200, 1195, 1202, 1203, 1204, 1205, 1208, 1196, 1209, 1005}));
}

TEST_F(ParamDialog, ReportPeriodTakesDigitsOnly) {
    dialog.show();
    auto* period = qobject_cast<QLineEdit*>(ControlById(&dialog, 1005));
    auto* range = qobject_cast<QLineEdit*>(ControlById(&dialog, 1187));
    ASSERT_NE(period, nullptr);
    ASSERT_NE(range, nullptr);
    QTest::keyClicks(period, QStringLiteral("1-2a.5 0"));
    // Keys arrive one at a time and the refused ones are dropped, so 1, 2, 5 and 0 remain.
    EXPECT_EQ(period->text(), QStringLiteral("1250"));
    QTest::keyClicks(range, QStringLiteral("-3.5e1"));
    EXPECT_EQ(range->text(), QStringLiteral("-3.5e1")) << "other edits take any text";
}

TEST_F(ParamDialog, LabelsAndGroupsAreNotTabStops) {
    int groups = 0;
    // Looking at direct children leaves out the inner widgets that Qt's composite controls create
    // for themselves.
    for (QWidget* w : dialog.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (qobject_cast<QLabel*>(w) || qobject_cast<QGroupBox*>(w)) {
            EXPECT_FALSE(w->focusPolicy() & Qt::TabFocus) << w->objectName().toStdString();
            groups += qobject_cast<QGroupBox*>(w) != nullptr;
        }
    }
    EXPECT_EQ(groups, 2);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("参数配置"));
    EXPECT_EQ(dialog.size(), QSize(DluToPixelsX(261, units), DluToPixelsY(271, units)));
    EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize()) << "a dialog frame does not size";
}

} // namespace

namespace {

class LayoutRequestCounter : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::LayoutRequest) {
            ++requests;
        }
        // Returning false lets the event go on to the dialog, so counting does not alter its
        // handling.
        return false;
    }
    int requests = 0;
};

// A dialog control's new text repaints it and nothing more: the dialog has no layout to redo.
TEST(ControlGeometry, ATextChangeAsksTheDialogForNoLayoutPassAndTheControlCanStillBeMoved) {
    QWidget dialog;
    dialog.resize(300, 200);
    auto* label = new CColorStatic(&dialog);
    SetControlGeometry(label, QRect(10, 20, 120, 40));
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog, 5000)) << "waited 5 s for the dialog to show";
    // Drains the events caused by showing the dialog before the counter is attached, so the count
    // starts with the text changes.
    QCoreApplication::processEvents();
    LayoutRequestCounter counter;
    dialog.installEventFilter(&counter);

    for (int value = 1; value <= 5; ++value) {
        label->setText(QString::number(value * 111));
        // Qt posts layout requests instead of sending them, so they must be delivered here or the
        // count could stay 0 whatever setText did.
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(counter.requests, 0);
    EXPECT_EQ(label->geometry(), QRect(10, 20, 120, 40));

    // Placing it again moves and resizes it, however it was held.
    SetControlGeometry(label, QRect(30, 40, 200, 60));
    EXPECT_EQ(label->geometry(), QRect(30, 40, 200, 60));
    SetControlGeometry(label, QRect(5, 5, -10, 8)); // a negative width stands for none
    EXPECT_EQ(label->geometry(), QRect(5, 5, 0, 8));
    dialog.removeEventFilter(&counter);
}

} // namespace
