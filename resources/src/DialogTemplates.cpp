/*
 * Holds the layouts of the three dialogs as compile-time constants and hands out pointers to them.
 * A caller first gets a dialog by its number from FindDialogTemplate, then walks its controls or
 * picks one with FindControlTemplate. The control arrays and the dialogs that refer to them have
 * static storage, so the pointers and spans stay valid for the whole run and can be read from
 * several threads. The Chinese texts double as lookup keys of the caption glossary, so a changed
 * text or accessible name needs the same change there.
 */
#include "resources/DialogTemplate.h"

namespace {

using K = ControlKind;
// The bits common to the edit boxes; a box adds its own on top, as the report period (1005) does
// with CS_NUMBER. The edits have empty texts, so each row also gives an accessible name as its
// last value.
constexpr std::uint32_t kEdit = CS_TABSTOP | CS_BORDER | CS_AUTOHSCROLL;
// Push buttons only need to be reachable with Tab. The presence radio buttons do not use this:
// they carry CS_DISABLED and no tab stop.
constexpr std::uint32_t kButton = CS_TABSTOP;

// The main window: port and baud rate on the left, the presence picture, the two state buttons,
// the distance number and its unit along the top, the distance chart below.
constexpr DialogControlTemplate kMainControls[] = {
    {IDC_STATIC, K::Static, L"串口号", 2, 4, 23, 8, CS_NONE},
    {1100, K::PushButton, L"刷新", 53, 2, 28, 12, kButton},
    {1101, K::DropDownList, L"", 85, 2, 46, 30, CS_TABSTOP, L"串口号"},
    {IDC_STATIC, K::Static, L"波特率", 2, 20, 24, 8, CS_NONE},
    {1102, K::Edit, L"", 52, 18, 40, 14, kEdit, L"波特率"},
    {1103, K::PushButton, L"连接设备", 94, 18, 37, 14, kButton},
    {1104, K::PushButton, L"参数配置", 68, 36, 37, 14, kButton},
    {1105, K::PushButton, L"开始", 106, 36, 25, 14, kButton},
    {1208, K::Static, L"固件版本:Unknown", 2, 39, 65, 8, CS_NONE},
    {1400, K::OwnerDrawnStatic, L"指示灯", 139, 2, 57, 55, CS_NONE},
    {1401, K::RadioButton, L"运动目标", 209, 2, 55, 19, CS_DISABLED},
    {1402, K::RadioButton, L"微动目标", 209, 31, 55, 19, CS_DISABLED},
    {1403, K::OwnerDrawnStatic, L"460", 293, 2, 72, 55, CS_NONE},
    {1107, K::OwnerDrawnStatic, L"厘米", 371, 2, 74, 55, CS_NONE},
    {1500, K::OwnerDrawnStatic, L"波形图", 2, 60, 443, 159, CS_NONE},
};

// The parameter dialog. Edits and buttons stand in their tab order; each label precedes the
// control it names where the rows allow it.
constexpr DialogControlTemplate kParamControls[] = {
    {IDC_STATIC, K::GroupBox, L"普通设置", 6, 7, 248, 68, CS_NONE},
    {IDC_STATIC, K::Static, L"微动范围(单位cm):", 9, 21, 75, 8, CS_NONE},
    {1187, K::Edit, L"", 89, 18, 27, 14, kEdit, L"微动范围(单位cm):"},
    {IDC_STATIC, K::Static, L"-", 120, 20, 8, 8, CS_CENTER},
    {1188, K::Edit, L"", 130, 18, 27, 14, kEdit, L"微动范围(单位cm): -"},
    {IDC_STATIC, K::Static, L"运动范围(单位cm):", 9, 41, 76, 8, CS_NONE},
    {1189, K::Edit, L"", 89, 37, 27, 14, kEdit, L"运动范围(单位cm):"},
    {IDC_STATIC, K::Static, L"-", 119, 39, 8, 8, CS_CENTER},
    {1190, K::Edit, L"", 131, 37, 27, 14, kEdit, L"运动范围(单位cm): -"},
    {IDC_STATIC, K::Static, L"无人等待时间(单位:50 ms):", 9, 59, 103, 8, CS_NONE},
    {1191, K::Edit, L"", 116, 55, 36, 14, kEdit, L"无人等待时间(单位:50 ms):"},
    {IDC_STATIC, K::GroupBox, L"高级设置", 6, 78, 248, 160, CS_NONE},
    {IDC_STATIC, K::Static, L"杂波抑制系数:", 9, 91, 58, 8, CS_NONE},
    {IDC_STATIC, K::Static, L"运动:", 67, 91, 22, 8, CS_NONE},
    {1207, K::Edit, L"", 94, 88, 27, 14, kEdit, L"杂波抑制系数: 运动:"},
    {IDC_STATIC, K::Static, L"底噪系数:", 10, 130, 44, 8, CS_NONE},
    {IDC_STATIC, K::Static, L"近端运动:", 63, 130, 40, 8, CS_NONE},
    {1194, K::Edit, L"", 107, 127, 27, 14, kEdit, L"底噪系数: 近端运动:"},
    {IDC_STATIC, K::Static, L"滑窗大小:", 9, 109, 43, 8, CS_NONE},
    {IDC_STATIC, K::Static, L"运动:", 68, 109, 22, 8, CS_NONE},
    {1206, K::Edit, L"", 94, 106, 27, 14, kEdit, L"滑窗大小: 运动:"},
    {IDC_STATIC, K::Static, L"α-β滤波系数:", 8, 166, 66, 8, CS_NONE},
    {IDC_STATIC, K::Static, L"滤波系数1:", 7, 181, 45, 8, CS_NONE},
    {1197, K::Edit, L"", 54, 179, 34, 14, kEdit, L"α-β滤波系数: 滤波系数1:"},
    {IDC_STATIC, K::Static, L"距离校准参数:", 9, 219, 55, 8, CS_NONE},
    {1198, K::Edit, L"", 69, 216, 27, 14, kEdit, L"距离校准参数:"},
    {1193, K::PushButton, L"读取参数", 19, 243, 50, 14, kButton},
    {1199, K::PushButton, L"设置参数", 104, 243, 50, 14, kButton},
    {1200, K::PushButton, L"恢复默认", 190, 243, 50, 14, kButton},
    {IDC_STATIC, K::Static, L"远端运动:", 137, 130, 40, 8, CS_NONE},
    {1195, K::Edit, L"", 180, 127, 27, 14, kEdit, L"底噪系数: 远端运动:"},
    {IDC_STATIC, K::Static, L"滤波系数2:", 106, 181, 45, 8, CS_NONE},
    {1202, K::Edit, L"", 154, 179, 34, 14, kEdit, L"α-β滤波系数: 滤波系数2:"},
    {IDC_STATIC, K::Static, L"滤波系数3:", 7, 196, 45, 8, CS_NONE},
    {1203, K::Edit, L"", 54, 194, 34, 14, kEdit, L"α-β滤波系数: 滤波系数3:"},
    {IDC_STATIC, K::Static, L"滤波系数4:", 106, 196, 45, 8, CS_NONE},
    {1204, K::Edit, L"", 154, 194, 34, 14, kEdit, L"α-β滤波系数: 滤波系数4:"},
    {IDC_STATIC, K::Static, L"微动:", 144, 109, 22, 8, CS_NONE},
    {1205, K::Edit, L"", 169, 106, 27, 14, kEdit, L"滑窗大小: 微动:"},
    {IDC_STATIC, K::Static, L"微动:", 144, 91, 22, 8, CS_NONE},
    {1208, K::Edit, L"", 169, 88, 27, 14, kEdit, L"杂波抑制系数: 微动:"},
    {IDC_STATIC, K::Static, L"近端微动:", 63, 150, 40, 8, CS_NONE},
    {1196, K::Edit, L"", 107, 147, 27, 14, kEdit, L"底噪系数: 近端微动:"},
    {IDC_STATIC, K::Static, L"远端微动:", 137, 150, 40, 8, CS_NONE},
    {1209, K::Edit, L"", 180, 147, 27, 14, kEdit, L"底噪系数: 远端微动:"},
    {IDC_STATIC, K::Static, L"上报周期(ms):", 135, 219, 54, 8, CS_NONE},
    {1005, K::Edit, L"", 193, 216, 27, 14, kEdit | CS_NUMBER, L"上报周期(ms):"},
};

// The review window: the main window's presence display and chart in their places, what the
// recording is and where playback stands on the left, the position slider and the timeline of
// presence under the chart, and the player's buttons along the bottom. Slider and timeline are
// made by the window. Texts come from the string table at run time.
constexpr DialogControlTemplate kReviewControls[] = {
    {2110, K::OwnerDrawnStatic, L"位置", 2, 222, 445, 11, CS_NONE},
    {2111, K::OwnerDrawnStatic, L"时间线", 2, 234, 445, 22, CS_NONE},
    {2120, K::PushButton, L"播放", 2, 260, 40, 14, kButton},
    {2121, K::PushButton, L"上一帧", 44, 260, 38, 14, kButton},
    {2122, K::PushButton, L"下一帧", 84, 260, 38, 14, kButton},
    {2123, K::DropDownList, L"", 124, 260, 30, 60, CS_TABSTOP, L"速度"},
    {2124, K::PushButton, L"上一变化", 158, 260, 52, 14, kButton},
    {2125, K::PushButton, L"下一变化", 212, 260, 52, 14, kButton},
    {2126, K::PushButton, L"标记A", 268, 260, 36, 14, kButton},
    {2127, K::PushButton, L"标记B", 306, 260, 36, 14, kButton},
    {2128, K::PushButton, L"导出区间为CSV…", 346, 260, 101, 14, kButton},
    {2100, K::Static, L"", 2, 1, 133, 8, CS_NONE},
    {2101, K::Static, L"", 2, 9, 133, 8, CS_NONE},
    {2102, K::Static, L"", 2, 17, 133, 8, CS_NONE},
    {2104, K::Static, L"", 2, 25, 133, 8, CS_NONE},
    {2105, K::Static, L"", 2, 33, 133, 8, CS_NONE},
    {2103, K::Static, L"", 2, 41, 133, 16, CS_NONE},
    {1400, K::OwnerDrawnStatic, L"指示灯", 139, 2, 57, 55, CS_NONE},
    {1401, K::RadioButton, L"运动目标", 209, 2, 55, 19, CS_DISABLED},
    {1402, K::RadioButton, L"微动目标", 209, 31, 55, 19, CS_DISABLED},
    {1403, K::OwnerDrawnStatic, L"460", 293, 2, 72, 55, CS_NONE},
    {1107, K::OwnerDrawnStatic, L"厘米", 371, 2, 74, 55, CS_NONE},
    {1500, K::OwnerDrawnStatic, L"波形图", 2, 60, 443, 159, CS_NONE},
};

// The size has to hold the lowest and rightmost control: the chart ends at 2 + 443 = 445 across
// and 60 + 159 = 219 down, inside 449 by 224. Of the three dialogs this is the one with DS_VISIBLE
// and DS_CENTER.
constexpr DialogTemplate kMainDialog{
    IDD_MAIN_DIALOG,
    L"ZELK_Drelo7_Pem4Tool",
    L"宋体",
    9,
    449,
    224,
    DS_VISIBLE | DS_CAPTION | DS_SYSMENU | DS_THICKFRAME | DS_MINIMIZEBOX | DS_MAXIMIZEBOX | DS_CENTER,
    kMainControls,
};

// DS_MODALFRAME without DS_THICKFRAME or the minimize and maximize boxes gives a window of fixed
// size. The array order decides how Tab moves, not the position on screen: after the calibration
// box (1198) come the three buttons (1193, 1199, 1200), and only then the far noise-floor box
// (1195) and the remaining edits. Moving a row in the array therefore changes keyboard use even
// though the picture stays the same.
constexpr DialogTemplate kParamDialog{
    IDD_PARAM_DIALOG, L"参数配置", L"MS Shell Dlg", 8, 261, 271, DS_CAPTION | DS_SYSMENU | DS_MODALFRAME,
    kParamControls,
};

// As wide as the main window but 277 - 224 = 53 units taller, which makes room under the chart for
// the slider, the timeline and the button row ending at 260 + 14 = 274. The presence display and
// the chart keep the main window's ids and rectangles, so a change to those rows in one array has
// to be repeated in the other to keep the two windows alike.
constexpr DialogTemplate kReviewDialog{
    IDD_REVIEW_DIALOG,
    L"ZELK_Drelo7_Pem4Tool",
    L"宋体",
    9,
    449,
    277,
    DS_CAPTION | DS_SYSMENU | DS_THICKFRAME | DS_MINIMIZEBOX | DS_MAXIMIZEBOX,
    kReviewControls,
};

} // namespace

// Repeated calls with the same number return the same address. A new dialog needs its own case
// here, or its number ends in the null branch.
const DialogTemplate* FindDialogTemplate(int id) {
    switch (id) {
    case IDD_MAIN_DIALOG:
        return &kMainDialog;
    case IDD_PARAM_DIALOG:
        return &kParamDialog;
    case IDD_REVIEW_DIALOG:
        return &kReviewDialog;
    default:
        return nullptr;
    }
}

// The dialog is part of the key because ids are unique only within one template: 1208 is the
// firmware label in the main window but the clutter suppression edit for still targets in the
// parameter window.
const DialogControlTemplate* FindControlTemplate(const DialogTemplate& dialog, int id) {
    for (const DialogControlTemplate& control : dialog.controls) {
        // The first match in template order wins, which matters for IDC_STATIC, shared by many
        // rows: -1 finds the "串口号" label in the main window and the "普通设置" group box in the
        // parameter window. The other ids occur once per template.
        if (control.id == id) {
            return &control;
        }
    }
    // Reached for an id that belongs to another dialog, such as 1500 in the parameter window, and
    // for IDC_STATIC in the review window, where every control has an id of its own.
    return nullptr;
}
