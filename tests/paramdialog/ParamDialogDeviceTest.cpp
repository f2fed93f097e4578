// The dialog's three buttons against the simulated module, through the real device library: what
// reaches the module, what the record and the edit boxes hold afterwards, and which box shows.
#include <bit>
#include <chrono>
#include <thread>

#include "ParamDialogFixture.h"
#include "device/RadarProtocol.h"
#include "resources/StringTable.h"

namespace zelk::test {
namespace {

using zelk::sim::ParamField;
using zelk::sim::ToWords;

// One box as the tests expect it.
struct Box {
    std::wstring text;
    std::wstring caption;
    MessageBoxKind kind;
    // Comparing whole vectors of boxes with this checks their number, order, text, caption and
    // kind at once, so an extra box fails a test just as a wrong one does.
    friend bool operator==(const Box&, const Box&) = default;
};

// The owner is checked here because Box has no field for it. EXPECT is used since GoogleTest's
// ASSERT macros cannot stand in a function that returns a value.
std::vector<Box> Shown(const CMessageBoxRecorder& boxes, const QWidget* owner) {
    std::vector<Box> shown;
    for (const MessageBoxRecord& r : boxes.Records()) {
        EXPECT_EQ(r.owner, owner) << "every box belongs to the dialog";
        shown.push_back({r.text, r.caption, r.kind});
    }
    return shown;
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Box.
// It turns the wide strings into UTF-8 to make a failed comparison readable.
void PrintTo(const Box& box, std::ostream* os) {
    *os << QString::fromStdWString(box.caption + L": " + box.text).toStdString()
        << (box.kind == MessageBoxKind::Error ? " (error)" : " (information)");
}

// These are the Chinese texts, so a test that switches the UI language has to switch back before
// another test compares against them.
const Box kReadOk{L"读取参数成功", L"信息", MessageBoxKind::Information};
const Box kWriteOk{L"设置参数成功", L"信息", MessageBoxKind::Information};
const Box kRestoreOk{L"恢复默认值成功", L"信息", MessageBoxKind::Information};
const Box kNotConnected{L"设备未连接", L"错误", MessageBoxKind::Error};
const Box kGeneralRefused{L"写入普通参数失败", L"错误", MessageBoxKind::Error};

using ParamDialogDevice = ParamDialogOnSimulator;

TEST_F(ParamDialogDevice, ReadShowsWhatTheModuleHolds) {
    const RadarParam other = RecordWithNoFieldAtDefault();
    sim.SetParams(ToSim(other));
    // The report period does not come from the module. A value of its own, 75, shows that a
    // successful read keeps the record's period and puts it back into edit 1005.
    record.ReportTimeMS = 75;
    dialog->show();
    Click(IDC_READ_PARAM);

    RadarParam expected = other;
    expected.ReportTimeMS = 75;
    EXPECT_EQ(record, expected);
    // Every box is reloaded from the record, with floats in short form (0.6, not 0.600000). The
    // order follows the edit table, where 1207 and 1208 come before 1206 and 1205.
    EXPECT_EQ(Texts(kEditsInTableOrder),
              (std::vector<std::string>{"45", "380", "60", "650", "40", "3", "7", "6", "12", "35.5", "7.25",
                                        "38", "8.5", "0.25", "0.75", "0.6", "0.4", "-12", "75"}));
    EXPECT_EQ(Shown(boxes, dialog.get()), std::vector<Box>{kReadOk});
    EXPECT_EQ(window->calls, std::vector<std::string>{"StopDetection"});
    // The whole exchange is pinned: the run is stopped through the window, then one read is framed
    // by entering and leaving command mode. SetUp clears the received commands, so nothing from
    // opening the port appears here.
    EXPECT_EQ(sim.ReceivedCommands(),
              (std::vector<std::uint16_t>{proto::CmdStopReport, proto::CmdEnterCommandMode, proto::CmdReadAll,
                                          proto::CmdLeaveCommandMode}));
    EXPECT_FALSE(sim.InCommandMode());
}

TEST_F(ParamDialogDevice, ReadThatTheModuleDoesNotAnswerChangesNothing) {
    // The module differs from the record in its values, so a reply that was applied in part would
    // show up in the record.
    sim.SetParams(ToSim(RecordWithNoFieldAtDefault()));
    sim.SetReplyFault(proto::CmdReadAll, zelk::sim::ReplyFault::Short);
    // 31 is neither the default 30 nor the module's 45, so finding it afterwards proves that the
    // failed read did not reload the boxes.
    Type(1187, QStringLiteral("31"));
    const RadarParam before = record;
    Click(IDC_READ_PARAM);
    EXPECT_EQ(record, before);
    EXPECT_EQ(Text(1187), QStringLiteral("31"));
    EXPECT_EQ(Shown(boxes, dialog.get()),
              (std::vector<Box>{{L"读取参数失败", L"错误", MessageBoxKind::Error}}));
    // Command mode is left on the failure path too; otherwise the module would stay in it after
    // the error box.
    EXPECT_FALSE(sim.InCommandMode());
}

TEST_F(ParamDialogDevice, WriteSendsTheTypedValuesAndTheRecordTakesThem) {
    const RadarParam other = RecordWithNoFieldAtDefault();
    // The texts match the fields of other except for two: 1203, which gets a value of its own, and
    // 1005, whose 300 must be ignored.
    const std::pair<int, const char*> typed[] = {
        {1187, "45"},   {1188, "380"}, {1189, "60"},  {1190, "650"},  {1191, "40"},
        {1207, "3"},    {1208, "7"},   {1206, "6"},   {1205, "12"},   {1194, "35.5"},
        {1195, "7.25"}, {1196, "38"},  {1209, "8.5"}, {1197, "0.25"}, {1202, "0.75"},
        {1203, "0.85"}, {1204, "0.4"}, {1198, "-12"}, {1005, "300"}};
    for (const auto& [id, text] : typed) {
        Type(id, QString::fromUtf8(text));
    }
    // Neither the record nor the module starts at 0.85, so only edit 1203 can bring it.
    record.fKalman3 = 0.6f;
    record.ReportTimeMS = 75;
    // The module starts out equal to the record, so each difference found after the click was
    // brought by the write.
    sim.SetParams(ToSim(record));
    Click(IDC_SET_PARAM);

    RadarParam expected = other;
    expected.fKalman3 = 0.85f;
    expected.ReportTimeMS = 75; // edit 1005 is not part of a write
    EXPECT_EQ(record, expected);
    EXPECT_EQ(ToWords(sim.GetParams()), ToWords(ToSim(expected)));
    // The bit pattern pins the rounding: 0.85 is 1.7 × 2^-1, and 0.7 × 2^23 is 5872025.6, which
    // rounds up to 0x59999A. Truncation would end in 99 instead of 9A.
    EXPECT_EQ(sim.GetParamWord(ParamField::Kalman3), 0x3F59999Au);
    // The groups go out in this fixed order. The refusal test relies on it to tell which groups
    // came before the failure.
    EXPECT_EQ(GroupsReceived(), (std::vector<std::uint16_t>{103, 104, 105, 112, 113, 114}));
    EXPECT_EQ(Shown(boxes, dialog.get()), std::vector<Box>{kWriteOk});
    EXPECT_EQ(window->calls, std::vector<std::string>{"StopDetection"});
    EXPECT_FALSE(sim.InCommandMode());
}

TEST_F(ParamDialogDevice, WriteConvertsTextLikeTheDialogItemsDo) {
    // Integers are truncated toward zero and clamped to 32 bits; floats are rounded to the nearest.
    Type(1190, QStringLiteral("12.7"));
    // A negative value tells truncation from flooring: -3.7 has to give -3, while flooring would
    // give -4.
    Type(1198, QStringLiteral("-3.7"));
    // Blanks around a number are accepted, although a box holding nothing but a blank is refused
    // as not a number.
    Type(1191, QStringLiteral(" 25 "));
    Type(1197, QStringLiteral("1e2"));
    Click(IDC_SET_PARAM);
    // Without the success box the module's values below would say nothing about conversion, so the
    // test ends here.
    ASSERT_EQ(Shown(boxes, dialog.get()), std::vector<Box>{kWriteOk});
    EXPECT_EQ(sim.GetParams().nMotionRangeMax, 12);
    EXPECT_EQ(sim.GetParams().nDistanceCalibration, -3);
    EXPECT_EQ(sim.GetParams().nOffTime, 25);
    EXPECT_EQ(sim.GetParams().fKalman1, 100.0f);

    // Out-of-range integers are no error: 99999999999 becomes 2147483647 and -1e12 becomes
    // -2147483648. The success box still shows, and record and module take the same clamped value.
    for (const auto& [text, value] : {std::pair{"99999999999", INT32_MAX}, std::pair{"-1e12", INT32_MIN}}) {
        boxes.Clear();
        Type(1198, QString::fromUtf8(text));
        Click(IDC_SET_PARAM);
        ASSERT_EQ(Shown(boxes, dialog.get()), std::vector<Box>{kWriteOk}) << text;
        EXPECT_EQ(sim.GetParams().nDistanceCalibration, value) << text;
        EXPECT_EQ(record.nDistanceCalibration, value) << text;
    }
}

// "1e39" rounds to infinity in a float box, and wcstod's "nan" or "inf" would be numbers: none of
// them may reach the module or the record.
TEST_F(ParamDialogDevice, FloatBoxWithoutAFiniteValueIsNamedAndNothingIsSent) {
    // Both signs are covered. The largest finite float is about 3.4e38, so 1e39 and -1e40 become
    // infinities, and the message says "not finite" rather than "not a number".
    const struct {
        int id;
        const char* text;
        const wchar_t* message;
    } cases[] = {
        {1203, "1e39", L"α-β滤波系数 滤波系数3不是有限的数值，未向模块写入任何参数"},
        {1194, "-1e40", L"底噪系数 近端运动不是有限的数值，未向模块写入任何参数"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        boxes.Clear();
        sim.ClearReceived();
        // Reloading the boxes from the record removes the previous case's bad text, so c.id is the
        // one box that can be named.
        dialog->ShowParam();
        const RadarParam before = record;
        Type(1189, QStringLiteral("89")); // a valid change in an earlier group is not sent either
        Type(c.id, QString::fromLatin1(c.text));
        Click(IDC_SET_PARAM);
        EXPECT_EQ(Shown(boxes, dialog.get()),
                  (std::vector<Box>{{c.message, L"错误", MessageBoxKind::Error}}));
        EXPECT_TRUE(GroupsReceived().empty());
        EXPECT_EQ(record, before);
        EXPECT_TRUE(window->calls.empty()) << "the run is not stopped for a write that cannot happen";
        EXPECT_FALSE(sim.InCommandMode());
    }
}

// A box that holds anything but one number (a typo, an empty box, wcstod's words) is named before
// anything is sent: nothing reaches the module or the record, the run goes on, the box has the focus.
TEST_F(ParamDialogDevice, BoxWithoutANumberIsNamedAndNothingIsSent) {
    // "2O" ends in a letter, so a parser that stopped after the leading 2 would wrongly accept it.
    // In the English row the sentence and caption change, but the label of the box stays Chinese.
    const struct {
        std::uint16_t language;
        int id;
        const char* text;
        const wchar_t* message;
        const wchar_t* caption;
    } cases[] = {
        {kLangIdChineseSimplified, 1191, "abc", L"无人等待时间(单位:50 ms)不是数值，未向模块写入任何参数",
         L"错误"},
        {kLangIdChineseSimplified, 1190, "2O", L"运动范围(单位cm) 上限不是数值，未向模块写入任何参数",
         L"错误"},
        {kLangIdChineseSimplified, 1198, " ", L"距离校准参数不是数值，未向模块写入任何参数", L"错误"},
        {kLangIdChineseSimplified, 1203, "nan", L"α-β滤波系数 滤波系数3不是数值，未向模块写入任何参数",
         L"错误"},
        {kLangIdEnglishUS, 1204, "",
         L"α-β滤波系数 滤波系数4 is not a number; no parameter was written to the module", L"Error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        SetUiLanguageId(c.language);
        boxes.Clear();
        sim.ClearReceived();
        dialog->show();
        dialog->ShowParam();
        const RadarParam before = record;
        Type(1189, QStringLiteral("89")); // a valid change in an earlier group is not sent either
        Type(c.id, QString::fromLatin1(c.text));
        Click(IDC_SET_PARAM);
        EXPECT_EQ(Shown(boxes, dialog.get()),
                  (std::vector<Box>{{c.message, c.caption, MessageBoxKind::Error}}));
        EXPECT_TRUE(GroupsReceived().empty());
        EXPECT_EQ(record, before);
        EXPECT_TRUE(window->calls.empty()) << "the run is not stopped for a write that cannot happen";
        // focusWidget() gives the child that last took the focus within the dialog, so the check
        // does not depend on the dialog being the active window, as hasFocus() would.
        EXPECT_EQ(dialog->focusWidget(), Edit(c.id)) << "the box has no focus";
    }
    // The language is not a property of the dialog and would carry over into later tests. The loop
    // uses EXPECT, so a failed case still gets here.
    SetUiLanguageId(kLangIdChineseSimplified);
}

TEST_F(ParamDialogDevice, RefusedGroupStopsTheWriteAndKeepsTheRecord) {
    const struct {
        std::uint16_t language;
        const wchar_t* text;
        const wchar_t* caption;
    } languages[] = {
        {kLangIdChineseSimplified, L"写入IIR滤波系数失败", L"错误"},
        {kLangIdEnglishUS, L"Failed to write the IIR filter coefficients", L"Error"},
    };
    // The refusal stays in force for both languages. Group 105 sits in the middle of the sequence,
    // so there are groups before it to arrive and groups after it to be held back.
    sim.RefuseGroup(105);
    for (const auto& language : languages) {
        SetUiLanguageId(language.language);
        boxes.Clear();
        sim.ClearReceived();
        // The first pass leaves 89 and 94 in the module, since accepted groups are not rolled
        // back. Without this reset the second pass could find them there without having written
        // them.
        sim.SetParams(ToSim(RadarParam{}));
        const RadarParam before = record;
        dialog->ShowParam();
        // The boxes are listed in sending order: 1189 goes with group 103, 1194 with 104, 1207
        // with 105 and 1206 with 112. Each typed value differs from the default, so a group that
        // arrived can be told from one that did not.
        for (const int id : {1189, 1194, 1207, 1206, 1197, 1198}) {
            Type(id, QStringLiteral("%1").arg(id % 100)); // 89, 94, 7, 6, 97, 98
        }
        Click(IDC_SET_PARAM);

        EXPECT_EQ(Shown(boxes, dialog.get()),
                  (std::vector<Box>{{language.text, language.caption, MessageBoxKind::Error}}));
        EXPECT_EQ(GroupsReceived(), (std::vector<std::uint16_t>{103, 104, 105}));
        const zelk::sim::SimParams held = sim.GetParams();
        EXPECT_EQ(held.nMotionRangeMin, 89) << "group 103 reached the module";
        EXPECT_EQ(held.fMotionNearEndCoef, 94.0f) << "group 104 reached the module";
        EXPECT_EQ(held.nMotionIIR, 2) << "group 105 was refused";
        EXPECT_EQ(held.nMotionWindowRange, 5) << "group 112 was never sent";
        EXPECT_EQ(held.fKalman1, 0.5f);
        EXPECT_EQ(held.nDistanceCalibration, 0);
        // The record takes the typed values after the whole write has succeeded. After a refusal
        // it can therefore differ from the module, which keeps the groups it accepted.
        EXPECT_EQ(record, before);
        EXPECT_EQ(Texts({1189, 1207, 1198}), (std::vector<std::string>{"89", "7", "98"}))
            << "typed texts stay";
        EXPECT_FALSE(sim.InCommandMode());
    }
    SetUiLanguageId(kLangIdChineseSimplified);
}

TEST_F(ParamDialogDevice, RestoreResetsRecordBoxesAndModule) {
    record = RecordWithNoFieldAtDefault();
    sim.SetParams(ToSim(record));
    // The boxes first show the non-default values, so the defaults read below must come from the
    // click.
    dialog->ShowParam();
    Click(IDC_RESTORE_DEFAULT);

    RadarParam expected;
    // 120 is the period the record held before the click; restoring the defaults leaves it alone.
    expected.ReportTimeMS = 120;
    EXPECT_EQ(record, expected);
    EXPECT_EQ(ToWords(sim.GetParams()), ToWords(ToSim(RadarParam{})));
    EXPECT_EQ(Texts(kEditsInTableOrder),
              (std::vector<std::string>{"30", "425", "30", "717", "20", "2", "8", "5", "10", "40", "6", "40",
                                        "9", "0.5", "0.5", "0.85", "0.15", "0", "120"}));
    EXPECT_EQ(Shown(boxes, dialog.get()), std::vector<Box>{kRestoreOk});
    // The record is reset before the run is stopped, so the defaults are in place whatever happens
    // on the line afterwards.
    EXPECT_EQ(window->calls, (std::vector<std::string>{"SetDefaultParameter", "StopDetection"}));
    EXPECT_EQ(GroupsReceived(), (std::vector<std::uint16_t>{103, 104, 105, 112, 113, 114}));
    EXPECT_FALSE(sim.InCommandMode());
}

TEST_F(ParamDialogDevice, RestoreWithoutALinkStillShowsTheDefaultsThenNamesGroup103) {
    record = RecordWithNoFieldAtDefault();
    dialog->ShowParam();
    // This closes the port but keeps the handle, which the dialog still uses and TearDown
    // destroys.
    ZELK_Interface_RadarDevice_Serial_Close(device);
    Click(IDC_RESTORE_DEFAULT);

    RadarParam expected;
    expected.ReportTimeMS = 120;
    EXPECT_EQ(record, expected);
    EXPECT_EQ(Text(1187), QStringLiteral("30"));
    EXPECT_EQ(Text(1203), QStringLiteral("0.85"));
    // Unlike read and write, restore has no "not connected" box: it goes on to the first group,
    // and that group's failure is what gets reported.
    EXPECT_EQ(Shown(boxes, dialog.get()), std::vector<Box>{kGeneralRefused});
    EXPECT_EQ(window->calls, (std::vector<std::string>{"SetDefaultParameter", "StopDetection"}));
    EXPECT_TRUE(sim.ReceivedCommands().empty());
}

TEST_F(ParamDialogDevice, ReadAndWriteWithoutALinkOnlySayNotConnected) {
    ZELK_Interface_RadarDevice_Serial_Close(device);
    for (const int button : {IDC_READ_PARAM, IDC_SET_PARAM}) {
        boxes.Clear();
        record = RecordWithNoFieldAtDefault();
        dialog->ShowParam();
        // 99 differs from the record's 45, so a reload of the boxes would be noticed.
        Type(1187, QStringLiteral("99"));
        const RadarParam before = record;
        Click(button);
        EXPECT_EQ(Shown(boxes, dialog.get()), std::vector<Box>{kNotConnected}) << button;
        EXPECT_EQ(record, before) << button;
        EXPECT_EQ(Text(1187), QStringLiteral("99")) << button;
        EXPECT_EQ(Text(1188), QStringLiteral("380")) << button;
    }
    EXPECT_TRUE(window->calls.empty()) << "a run is left alone when nothing can be sent";
    EXPECT_TRUE(sim.ReceivedCommands().empty());
}

TEST_F(ParamDialogDevice, ReadDuringARunEndsTheRunFirstAndLeavesConnectDisabled) {
    window->StartRun();
    ASSERT_TRUE(sim.IsReporting());
    ASSERT_TRUE(sim.WaitForFrames(3, 2000));
    // The reader thread counts bytes on its own schedule, so this polls for up to 100 × 20 ms, or
    // 2 s. Frames sent by the module do not prove that the reader has received them.
    for (int i = 0; i < 100 && window->bytesRead == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_GT(window->bytesRead.load(), 0u) << "the run receives reports";
    // The start sequence sent commands of its own. They must be gone for commandsBeforeStop to be
    // 0 below.
    sim.ClearReceived();
    const RadarParam other = RecordWithNoFieldAtDefault();
    sim.SetParams(ToSim(other));

    Click(IDC_READ_PARAM);

    EXPECT_EQ(window->calls, std::vector<std::string>{"StopDetection"});
    // The order matters because the reader thread drains the same line and could swallow the reply
    // to the parameter read.
    EXPECT_EQ(window->commandsBeforeStop, 0u) << "the run ends before command mode";
    EXPECT_FALSE(window->running);
    EXPECT_FALSE(sim.IsReporting()) << "leaving command mode must not resume the reports";
    EXPECT_FALSE(window->connectButton->isEnabled());
    EXPECT_EQ(Shown(boxes, dialog.get()), std::vector<Box>{kReadOk});
    EXPECT_EQ(record, WithModuleValues(RadarParam{}, ToSim(other)));
}

TEST_F(ParamDialogDevice, ReportPeriodIsUntouchedByEverySequence) {
    record.ReportTimeMS = 333;
    Type(1005, QStringLiteral("444"));
    Click(IDC_READ_PARAM);
    EXPECT_EQ(record.ReportTimeMS, 333);
    // The successful read has reloaded edit 1005 from the record, so the differing text must be
    // typed again before the write.
    Type(1005, QStringLiteral("444"));
    Click(IDC_SET_PARAM);
    EXPECT_EQ(record.ReportTimeMS, 333);
    Click(IDC_RESTORE_DEFAULT);
    EXPECT_EQ(record.ReportTimeMS, 333);
    EXPECT_EQ(Shown(boxes, dialog.get()), (std::vector<Box>{kReadOk, kWriteOk, kRestoreOk}));
}

TEST_F(ParamDialogDevice, WorksWithoutAnOwner) {
    dialog->SetDeviceAndOwner(device, nullptr);
    sim.SetParams(ToSim(RecordWithNoFieldAtDefault()));
    Click(IDC_READ_PARAM);
    EXPECT_EQ(record.nMotionlessRangeMin, 45);
    Click(IDC_SET_PARAM);
    EXPECT_EQ(Shown(boxes, dialog.get()), (std::vector<Box>{kReadOk, kWriteOk}));
    // The window is still the dialog's parent widget, so this shows that the dialog calls the
    // owner it was given and does not fall back on its parent.
    EXPECT_TRUE(window->calls.empty());
}

} // namespace
} // namespace zelk::test
