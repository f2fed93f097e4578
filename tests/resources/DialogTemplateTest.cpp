/*
 * Pins the layout data of the main and parameter dialogs: captions, fonts, sizes, styles, and the
 * order and place of their controls. Each test finds a dialog by its number, then walks its
 * controls in stored order or looks single ones up by id within that dialog. The order matters as
 * much as the content, because the tab order is read straight from the sequence of controls that
 * carry the tab-stop style. Ids are unique only in part: 1208 occurs in both dialogs, so a lookup
 * needs the dialog as well.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "resources/DialogTemplate.h"

namespace {

bool IsTabStop(const DialogControlTemplate& c) {
    return (c.style & CS_TABSTOP) != 0;
}

TEST(DialogTemplates, MainDialogControlsInOrder) {
    const DialogTemplate* d = FindDialogTemplate(IDD_MAIN_DIALOG);
    // Ends the test on a missing dialog, because everything after it reads through the pointer.
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(std::wstring(d->caption), L"ZELK_Drelo7_Pem4Tool");
    EXPECT_EQ(std::wstring(d->fontFace), L"宋体");
    EXPECT_EQ(d->pointSize, 9);
    EXPECT_EQ(d->cx, 449);
    EXPECT_EQ(d->cy, 224);
    EXPECT_TRUE(d->style & DS_THICKFRAME);
    EXPECT_TRUE(d->style & DS_MAXIMIZEBOX);

    std::vector<int> ids;
    for (const DialogControlTemplate& c : d->controls) {
        ids.push_back(c.id);
    }
    // The full sequence is compared, so an added, lost or moved control fails. -1 occurs twice,
    // which means that id cannot pick out one control.
    EXPECT_EQ(ids, (std::vector<int>{-1, 1100, 1101, -1, 1102, 1103, 1104, 1105, 1208, 1400, 1401, 1402, 1403,
                                     1107, 1500}));

    // A sample of controls checked in detail, with position and size in the template's own
    // numbers.
    const struct {
        int id;
        ControlKind kind;
        const wchar_t* text;
        int x, y, cx, cy;
    } rows[] = {
        {1100, ControlKind::PushButton, L"刷新", 53, 2, 28, 12},
        {1101, ControlKind::DropDownList, L"", 85, 2, 46, 30},
        {1102, ControlKind::Edit, L"", 52, 18, 40, 14},
        {1103, ControlKind::PushButton, L"连接设备", 94, 18, 37, 14},
        {1208, ControlKind::Static, L"固件版本:Unknown", 2, 39, 65, 8},
        {1400, ControlKind::OwnerDrawnStatic, L"指示灯", 139, 2, 57, 55},
        {1402, ControlKind::RadioButton, L"微动目标", 209, 31, 55, 19},
        {1107, ControlKind::OwnerDrawnStatic, L"厘米", 371, 2, 74, 55},
        {1500, ControlKind::OwnerDrawnStatic, L"波形图", 2, 60, 443, 159},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.id);
        const DialogControlTemplate* c = FindControlTemplate(*d, r.id);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->kind, r.kind);
        EXPECT_EQ(std::wstring(c->text), r.text);
        // Packing the four numbers into vectors makes one comparison that prints the whole
        // rectangle when it fails.
        EXPECT_EQ((std::vector<int>{c->x, c->y, c->cx, c->cy}), (std::vector<int>{r.x, r.y, r.cx, r.cy}));
    }
    EXPECT_TRUE(FindControlTemplate(*d, 1401)->style & CS_DISABLED);
    EXPECT_TRUE(FindControlTemplate(*d, 1402)->style & CS_DISABLED);
    EXPECT_TRUE(FindControlTemplate(*d, 1102)->style & CS_AUTOHSCROLL);
}

TEST(DialogTemplates, ParameterDialogTabOrderAndEdits) {
    const DialogTemplate* d = FindDialogTemplate(IDD_PARAM_DIALOG);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(std::wstring(d->caption), L"参数配置");
    EXPECT_EQ(std::wstring(d->fontFace), L"MS Shell Dlg");
    EXPECT_EQ(d->pointSize, 8);
    EXPECT_EQ(d->cx, 261);
    EXPECT_EQ(d->cy, 271);
    EXPECT_FALSE(d->style & DS_VISIBLE);

    std::vector<int> tabOrder;
    int labels = 0;
    int groups = 0;
    for (const DialogControlTemplate& c : d->controls) {
        // Controls that are no tab stops, such as labels, are passed over, so the list holds just
        // the stops in the order the Tab key visits them.
        if (IsTabStop(c)) {
            tabOrder.push_back(c.id);
        }
        labels += c.kind == ControlKind::Static;
        groups += c.kind == ControlKind::GroupBox;
        if (c.kind == ControlKind::Edit) {
            // Both styles must be set: the masked value has to equal the full mask, not merely be
            // nonzero.
            EXPECT_EQ(c.style & (CS_BORDER | CS_AUTOHSCROLL), unsigned(CS_BORDER | CS_AUTOHSCROLL)) << c.id;
            // Works in both directions: 1005 must have the digits-only style, and every other edit
            // must lack it, since those may need a sign or a decimal point.
            EXPECT_EQ((c.style & CS_NUMBER) != 0, c.id == 1005) << c.id;
            EXPECT_NE(c.accessibleName, nullptr) << c.id;
        }
    }
    EXPECT_EQ(tabOrder, (std::vector<int>{1187, 1188, 1189, 1190, 1191, 1207, 1194, 1206, 1197, 1198, 1193,
                                          1199, 1200, 1195, 1202, 1203, 1204, 1205, 1208, 1196, 1209, 1005}));
    // Labels and group boxes are not looked up by id here, so their counts are what reveals a lost
    // or extra one.
    EXPECT_EQ(labels, 23);
    EXPECT_EQ(groups, 2);

    const DialogControlTemplate* report = FindControlTemplate(*d, 1005);
    ASSERT_NE(report, nullptr);
    EXPECT_EQ((std::vector<int>{report->x, report->y, report->cx, report->cy}),
              (std::vector<int>{193, 216, 27, 14}));
    const DialogControlTemplate* restore = FindControlTemplate(*d, 1200);
    ASSERT_NE(restore, nullptr);
    EXPECT_EQ(std::wstring(restore->text), L"恢复默认");
    EXPECT_EQ((std::vector<int>{restore->x, restore->y, restore->cx, restore->cy}),
              (std::vector<int>{190, 243, 50, 14}));
}

TEST(DialogTemplates, UnknownNumbers) {
    EXPECT_EQ(FindDialogTemplate(0), nullptr);
    EXPECT_EQ(FindDialogTemplate(200), nullptr);
    // 1005 exists in the parameter dialog but not in the main one, so the search must stay within
    // the dialog it is given.
    EXPECT_EQ(FindControlTemplate(*FindDialogTemplate(IDD_MAIN_DIALOG), 1005), nullptr);
}

} // namespace
