/*
 * Checks the tool's user-visible texts in both languages against a table written out here, and how
 * the current language selects between them. Texts are looked up in two ways: with an explicit
 * language, which leaves the process-wide setting out of it, and through LoadStringW, which
 * follows that setting. Because the setting is shared by the whole process, the fixture puts it
 * back to Simplified Chinese after each test. A new or changed text has to be entered here as
 * well, or the exact comparisons fail.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "resources/StringTable.h"

namespace {

// One text number with its wording in both languages. Entries with %s hold the bare pattern, and
// both languages of an entry need the same number of placeholders in the same order, as in 50061
// with the port first and the reason second.
struct Expected {
    int id;
    const wchar_t* english;
    const wchar_t* chinese;
};

// Every text of the tool, as the product shows it (misspellings included).
const Expected kTexts[] = {
    {102, L"Windows 套接字初始化失败。", L"Windows 套接字初始化失败。"},
    {50001, L"Prompt", L"信息"},
    {50002, L"Error", L"错误"},
    {50010, L"Start", L"开始"},
    {50011, L"Stop", L"停止"},
    {50012, L"Connect", L"连接设备"},
    {50013, L"Disconnect", L"断开设备"},
    {50014, L"Fail to Open Device", L"设备打开失败"},
    {50015, L"No device detected", L"未检测到设备"},
    {50020, L"Read Configuration Succefully", L"读取参数成功"},
    {50021, L"Fail to Read Configuration", L"读取参数失败"},
    {50022, L"Write Configuration Succefully", L"设置参数成功"},
    {50023, L"Fail to Write Configuration", L"设置参数失败"},
    {50030, L"Moving Target", L"运动目标"},
    {50031, L"Moving Energy", L"运动能量"},
    {50032, L"Threshold", L"阈值"},
    {50033, L"Motionless Target", L"微动目标"},
    {50034, L"Motionless Energy", L"微动能量"},
    {50035, L"Threshold", L"阈值"},
    {50036, L"Detected Distance", L"探测距离"},
    {50037, L"Sample", L"采样"},
    {50038, L"Value", L"值"},
    {50039, L"Distance", L"距离"},
    {50040, L"Second", L"秒"},
    {50041, L"Minute", L"分"},
    {50042, L"Hour", L"时"},
    {50043, L"Device not connected", L"设备未连接"},
    {50044, L"Failed to write the general parameters", L"写入普通参数失败"},
    {50045, L"Failed to write the noise floor coefficients", L"写入底噪系数失败"},
    {50046, L"Failed to write the IIR filter coefficients", L"写入IIR滤波系数失败"},
    {50047, L"Failed to write the frame sliding window sizes", L"写入Frame滑窗大小参数失败"},
    {50048, L"Failed to write the alpha-beta filter coefficients", L"写入α-β滤波系数失败"},
    {50049, L"Failed to write the distance calibration parameter", L"写入距离校准参数失败"},
    {50050, L"Defaults restored successfully", L"恢复默认值成功"},
    {50051, L"Failed to restore the defaults", L"恢复默认值失败"},
    {50052, L"%s is not a finite number; no parameter was written to the module",
     L"%s不是有限的数值，未向模块写入任何参数"},
    {50060, L"The baud rate \"%s\" is not a positive whole number", L"波特率“%s”不是正整数"},
    {50061, L"The device on %s was lost: %s", L"设备 %s 已断开：%s"},
    {50062, L"Recording stopped: %s", L"数据记录已停止：%s"},
    {50063, L"Waiting for the device to come back…", L"等待设备重新连接…"},
    {50064, L"The device is back on %s; a new run records into a new file.",
     L"设备已在 %s 上重新连接，新的运行记录到新文件。"},
    {50080,
     L"No permission to open %s: your user is not in its group %s. Run\n    sudo usermod -aG %s $USER\nthen "
     L"log out and in again.",
     L"没有权限打开 %s：当前用户不在它的用户组 %s 中。请执行\n    sudo usermod -aG %s "
     L"$USER\n然后注销并重新登录。"},
    {50081, L"Settings not saved: %s", L"设置未保存：%s"},
    {50090, L"The port %s is not present (unplugged or closed).", L"端口 %s 不存在（已拔出或已关闭）。"},
    {50091, L"The port %s is in use by another program.", L"端口 %s 正被其他程序占用。"},
    {50092, L"No permission to open %s (join the group that owns it, usually dialout).",
     L"没有权限打开 %s（请加入拥有它的用户组，通常是 dialout）。"},
    {50093, L"The port %s cannot be opened: %s", L"无法打开端口 %s：%s"},
    {50094, L"the port is closed", L"端口已关闭"},
    {50095, L"the line hung up", L"线路已挂断"},
    {50096, L"the line reached its end", L"线路已到达末尾"},
    {50097, L"reading from the line failed: %s", L"从线路读取失败：%s"},
    {50098, L"the line failed while sending: %s", L"发送时线路出错：%s"},
};

// Turns a missing text into a visible marker. Building a std::wstring from a null pointer is
// undefined, so without this a lookup that found nothing could crash the run instead of failing
// one comparison.
std::wstring Text(const wchar_t* s) {
    return s ? s : L"<null>";
}

// Restores the process-wide language after each test.
class StringTable : public ::testing::Test {
protected:
    // Runs after a failed assertion too, so a test that stops halfway does not hand its language
    // on to the next one.
    void TearDown() override { SetUiLanguageId(kLangIdChineseSimplified); }
};

TEST_F(StringTable, BothTablesHoldEveryTextExactly) {
    for (const Expected& e : kTexts) {
        // Adds the text number to a failure message, since the two comparisons below print only
        // the wording.
        SCOPED_TRACE(e.id);
        // 0x0409 is the Windows identifier for US English and 0x0804 the one for Simplified
        // Chinese.
        EXPECT_EQ(Text(LoadStringForLanguage(e.id, 0x0409)), e.english);
        EXPECT_EQ(Text(LoadStringForLanguage(e.id, 0x0804)), e.chinese);
    }
}

TEST_F(StringTable, KnowsNoOtherNumbers) {
    std::set<int> expected;
    for (const Expected& e : kTexts) {
        expected.insert(e.id);
    }
    const std::span<const int> ids = AllStringIds();
    // Compared as sets, so the order of the ids is free, but an id missing on either side fails.
    // This catches a text added to the program and not to the table above.
    EXPECT_EQ(std::set<int>(ids.begin(), ids.end()), expected);
    // Numbers right beside used ones, such as 101 and 103 around 102, or 50053 after 50052. They
    // must give null in both languages, and not the text of a neighbour.
    for (int id : {0, 101, 103, 50000, 50003, 50016, 50029, 50053, -1}) {
        EXPECT_EQ(LoadStringForLanguage(id, 0x0409), nullptr) << id;
        EXPECT_EQ(LoadStringForLanguage(id, 0x0804), nullptr) << id;
    }
}

TEST_F(StringTable, LanguageIdentifierChoosesTheTable) {
    // Has to come before the first SetUiLanguageId below. It holds in any test order because
    // TearDown restores this same value.
    EXPECT_EQ(GetUiLanguageId(), kLangIdChineseSimplified) << "Chinese until start-up chooses";
    EXPECT_EQ(Text(LoadStringW(50002)), L"错误");

    // Only 0x0409 itself selects English. British English, 0x0809, gets the Chinese table just
    // like the other Chinese identifiers and 0, so the whole identifier is compared and not merely
    // its language part.
    const struct {
        std::uint16_t langId;
        const wchar_t* caption;
    } cases[] = {{0x0409, L"Error"}, {0x1004, L"错误"}, {0x0404, L"错误"}, {0x0809, L"错误"}, {0, L"错误"}};
    for (const auto& c : cases) {
        SetUiLanguageId(c.langId);
        // The identifier is kept as it was set, even when it has no table of its own; the fallback
        // to Chinese happens at lookup.
        EXPECT_EQ(GetUiLanguageId(), c.langId);
        EXPECT_EQ(Text(LoadStringW(50002)), c.caption) << std::hex << c.langId;
    }
}

} // namespace
