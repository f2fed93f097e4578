/*
 * Turns a numeric string id into interface text in English or Chinese, and fills run-time values
 * into it. The texts sit in one table sorted by id, which is searched by halving, so its order is
 * checked while compiling. A process-wide language id, held in an atomic, picks the column for
 * callers that name no language; other callers pass a language with the id. An id without a row
 * gives null from the lookups, and the formatting functions turn that null into an empty text.
 * Looked-up texts are pointers to literals, while formatted texts are strings of their own.
 */
#include "resources/StringTable.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <iterator>

#include "resources/Captions.h"

namespace {

// One row of the table. The pointers refer to string literals, so a row owns nothing, and a text
// handed out stays valid for the whole run of the program, even after the language is switched.
struct StringEntry {
    // The search key. Gaps between ids are fine, but a new row has to go at its sorted place, not
    // simply at the end.
    int id;
    const wchar_t* english; // null: the English table has no such entry
    // Must hold the same %s placeholders in the same order as the English text. Arguments are
    // filled in by position alone, so a translation that swaps two of them would show the values
    // swapped.
    const wchar_t* chinese;
};

// Sorted by id. 102 reads the same in both tables; the English table also carries the
// parameter-dialog messages from 50043 on, so an English desktop never shows an empty box.
constexpr StringEntry kStrings[] = {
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
    {50053, L"%s is not a number; no parameter was written to the module",
     L"%s不是数值，未向模块写入任何参数"},
    {50054,
     L"The report period must be a whole number of milliseconds from 1 to 15000, as the distance chart "
     L"divides its 15 seconds by it. The report period stays %s ms.",
     L"上报周期必须是1到15000之间的整数(单位ms)，距离曲线按它划分15秒的历史。上报周期仍为%s ms。"},
    {50060, L"The baud rate \"%s\" is not a positive whole number", L"波特率“%s”不是正整数"},
    {50061, L"The device on %s was lost: %s", L"设备 %s 已断开：%s"},
    {50062, L"Recording stopped: %s", L"数据记录已停止：%s"},
    {50063, L"Waiting for the device to come back…", L"等待设备重新连接…"},
    {50064, L"The device is back on %s; a new run records into a new file.",
     L"设备已在 %s 上重新连接，新的运行记录到新文件。"},
    {50065, L"The device is back on %s and connected again; Start begins a new run.",
     L"设备已在 %s 上重新连接；按“开始”开始新的运行。"},
    {50070,
     L"No answer from %s at %s baud. Is this the module's port, and its rate? zelk-radar find looks for "
     L"the module at the common rates.",
     L"%s 在 %s 波特下无应答。这是模块的端口和波特率吗？zelk-radar find 可在常用波特率下查找模块。"},
    {50071, L"Nothing received on %s. Is the module powered, and its TX wired to the adapter's RX?",
     L"%s 上没有收到任何数据。模块是否已上电，其 TX 是否接到转接器的 RX？"},
    {50072,
     L"%s bytes received but no report at %s baud: the module may speak at another rate. zelk-radar "
     L"find looks for it at the common rates.",
     L"已收到 %s 字节，但在 %s 波特下没有报告：模块可能使用其他波特率。zelk-radar find 可在常用波特率下查找模块。"},
    {50073, L"No report since %s.", L"自 %s 以来没有报告。"},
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
    {50099,
     L"No permission to open %s: it belongs to %s with mode %s, so joining a group would not let you "
     L"open it. Ask the machine's administrator, or pick another port.",
     L"没有权限打开 %s：它属于 %s，权限为 %s，加入用户组也无法打开它。请联系本机管理员，或选择其他端口。"},
    {50100, L"Save picture", L"保存图片"},
    {50101, L"Chart…", L"图表…"},
    {50102, L"Whole window…", L"整个窗口…"},
    {50103, L"Copy data", L"复制数据"},
    {50104, L"Open recording…", L"打开记录…"},
    {50105, L"Review: %s", L"回放：%s"},
    {50106, L"Play", L"播放"},
    {50107, L"Pause", L"暂停"},
    {50108, L"Back", L"上一帧"},
    {50109, L"Forward", L"下一帧"},
    {50110, L"Previous change", L"上一变化"},
    {50111, L"Next change", L"下一变化"},
    {50112, L"Mark A", L"标记A"},
    {50113, L"Mark B", L"标记B"},
    {50114, L"Export range as CSV…", L"导出区间为CSV…"},
    {50115, L"Speed", L"速度"},
    {50116, L"Position", L"位置"},
    {50117, L"Timeline", L"时间线"},
    {50118, L"Frame %s of %s", L"第 %s 帧，共 %s 帧"},
    {50119, L"Times from the session log %s", L"时间取自会话日志 %s"},
    {50120, L"Times from the report period (%s ms)", L"时间按上报周期推算（%s ms）"},
    {50121, L"The recording cannot be opened: %s", L"无法打开记录：%s"},
    {50122, L"Recordings (*.dat)", L"记录文件 (*.dat)"},
    {50123, L"PNG pictures (*.png)", L"PNG 图片 (*.png)"},
    {50124, L"CSV files (*.csv)", L"CSV 文件 (*.csv)"},
    {50125, L"Could not write %s", L"无法写入 %s"},
    {50126, L"Nobody", L"无人"},
    {50127, L"Moving target", L"运动目标"},
    {50128, L"Motionless target", L"微动目标"},
    {50129, L"Marks: A %s, B %s", L"标记：A %s，B %s"},
    {50130, L"Opening %s…", L"正在打开 %s…"},
    {50131, L"Cancel", L"取消"},
    {50200, L"Tuning", L"调参"},
    {50201, L"Mark: nobody there", L"标记：无人"},
    {50202, L"Mark: someone there", L"标记：有人"},
    {50203, L"Mark: someone at the distance typed", L"标记：有人，位于输入的距离"},
    {50204, L"Run", L"运行"},
    {50205, L" cm", L" 厘米"},
    {50206, L"True distance", L"真实距离"},
    {50207, L"Empty room, 60 s", L"空房间测试，60 秒"},
    {50208, L"Walk-in test", L"走入测试"},
    {50209, L"Guided test", L"引导测试"},
    {50210, L"Figures of this run", L"本次运行的指标"},
    {50211, L"No run is recording: start one, then mark what is true.", L"没有正在记录的运行：请先开始运行，再标记真实情况。"},
    {50212, L"The mark could not be written to %s: %s", L"无法将标记写入 %s：%s"},
    {50213, L"Recording %s\nMarks go to %s", L"正在记录 %s\n标记写入 %s"},
    {50214, L"The marks file is damaged: %s", L"标记文件已损坏：%s"},
    {50215, L"No marks yet.", L"尚无标记。"},
    {50216, L"%s reports, %s marks", L"%s 个报告，%s 个标记"},
    {50217, L"Keep the field empty", L"请保持探测区域内无人"},
    {50218, L"Stay out of the field", L"请留在探测区域之外"},
    {50219, L"Walk in now and stay", L"现在走入并停留"},
    {50220, L"Leave the field now", L"现在离开探测区域"},
    {50221, L"%s: %s s", L"%s：%s 秒"},
    {50222, L"Guided test stopped: no run is recording.", L"引导测试已停止：没有正在记录的运行。"},
    {50223, L"Guided test done: the figures are below.", L"引导测试完成：指标见下方。"},
    {50224, L"Truth and presence", L"真实情况与存在"},
    {50225, L"%s marked spans, %s changes of truth, %s missed by the module", L"%s 个标记区段，%s 次真实情况变化，模块漏检 %s 次"},
    {50226, L"Tuning: %s", L"调参：%s"},
    {50227, L"Marks file", L"标记文件"},
    {50228, L"Mark here: nobody there", L"在此标记：无人"},
    {50229, L"Mark here: someone there", L"在此标记：有人"},
    {50230, L"Mark here: someone at the distance typed", L"在此标记：有人，位于输入的距离"},
    {50231, L"Figures of the whole recording", L"整个记录的指标"},
    {50232, L"Figures from mark A to mark B", L"标记A到标记B之间的指标"},
    {50233, L"Whole recording", L"整个记录"},
    {50234, L"From A to B", L"从A到B"},
    {50235, L"%s cannot be used: %s", L"%s 无法使用：%s"},
    {50236, L"Marks: %s in %s", L"标记：%s 个，位于 %s"},
    {50237, L"Set the marks A and B for a range.", L"请设置标记A和B以选定区间。"},
    {50238, L"Tuning…", L"调参…"},
    {50239, L"Tuning panel…", L"调参面板…"},
    {50240, L"detection latency", L"检测延迟"},
    {50241, L"clear latency", L"释放延迟"},
    {50242, L"false presence", L"误报"},
    {50243, L"drop-outs", L"漏报"},
    {50244, L"distance error", L"距离误差"},
    {50245, L"%s: %s", L"%s：%s"},
    {50246, L"marked someone there %s, nobody there %s", L"标记为有人 %s，无人 %s"},
    {50247, L"Undo the last mark", L"撤销上一个标记"},
    {50248, L"Mark taken back: %s", L"已撤销标记：%s"},
    {50249, L"The mark could not be taken back from %s: %s", L"无法从 %s 撤销标记：%s"},
    {50250, L"No mark of this run to take back.", L"本次运行没有可撤销的标记。"},
    {50251, L"Marker's reaction time (moves a mark by hand earlier)", L"标记者反应时间（手动标记提前）"},
    {50252, L" ms", L" 毫秒"},
    {50253, L"Fleet window…", L"多模块窗口…"},
    {50254, L"Read the module's parameters at each start", L"每次开始时读取模块参数"},
    {50255, L"The run has ended: the figures below are those of its whole recording %s.",
     L"运行已结束：下方指标来自其完整记录 %s。"},
    {50256, L"Marked truth", L"标记的真实情况"},
    {50257, L"False presence and drop-outs", L"误报与漏报"},
    {50258, L"false presence: %s runs, %s s; drop-outs: %s runs, %s s", L"误报：%s 段，%s 秒；漏报：%s 段，%s 秒"},
    {50259, L"Range A–B", L"区间 A–B"},
    {50260, L"frames %s to %s (%s reports)", L"第 %s 帧到第 %s 帧（%s 个报告）"},
    {50261,
     L"Each start of a run also reads the module's parameters, inside the start's own command mode, so the "
     L".json beside the recording names them.",
     L"每次开始运行时，在开始本身的命令模式内一并读取模块参数，记录旁的 .json 因而记下这些参数。"},
    {50300, L"Find the module's rate", L"查找模块的波特率"},
    {50301, L"Find the module's rate (stop the run first)", L"查找模块的波特率（请先停止运行）"},
    {50302, L"Put %s baud in the baud-rate box", L"将 %s 填入波特率框"},
    {50303, L"Looking for the module's rate on %s…", L"正在 %s 上查找模块的波特率…"},
    {50304,
     L"The module answers at %s baud (firmware %s). The chart's menu puts this rate in the baud-rate box; "
     L"then disconnect and connect again.",
     L"模块在 %s 波特下应答（固件 %s）。图表菜单可将此波特率填入波特率框，然后断开并重新连接。"},
    {50305,
     L"The module reports at %s baud (it did not answer the version request). The chart's menu puts this "
     L"rate in the baud-rate box; then disconnect and connect again.",
     L"模块在 %s 波特下上报（未应答版本查询）。图表菜单可将此波特率填入波特率框，然后断开并重新连接。"},
    {50306, L"The module answers now at %s baud, the rate in use.", L"模块现在在当前使用的 %s 波特下应答。"},
    {50307, L"Nothing answered at %s baud. Is the module powered, and is this its port?",
     L"在 %s 波特下均无应答。模块是否已上电，这是它的端口吗？"},
    {50308, L"The search for the module's rate was interrupted.", L"模块波特率的查找已中断。"},
    {50400, L"Fleet", L"多模块"},
    {50401, L"&Connect all", L"全部连接(&C)"},
    {50402, L"&Start all", L"全部开始(&S)"},
    {50403, L"S&top all", L"全部停止(&T)"},
    {50404, L"&Disconnect all", L"全部断开(&D)"},
    {50405, L"Mark for all:", L"为全部标记："},
    {50406, L"Nobody there", L"无人"},
    {50407, L"Someone there", L"有人"},
    {50408, L"Someone at", L"有人，位于"},
    {50409, L"Distance of the mark for all", L"为全部标记的距离"},
    {50410, L"Look back…", L"回看…"},
    {50411, L"The modules' newest recordings on one timeline", L"各模块最新的记录，显示在同一时间轴上"},
    {50412, L"Figures", L"指标"},
    {50413, L"Port to add", L"要添加的端口"},
    {50414, L"Add port", L"添加端口"},
    {50415, L"Modules", L"模块"},
    {50416, L"Tuning figures of every module", L"各模块的调参指标"},
    {50417, L"Fleet status", L"多模块状态"},
    {50418, L"Not added: %s", L"未添加：%s"},
    {50419, L"%s is in the fleet already", L"%s 已在多模块窗口中"},
    {50420,
     L"The fleet's ports in %s were not read (%s); they are kept as they are until a port is added or removed",
     L"未能读取 %s 中的多模块端口（%s）；在添加或移除端口之前，该文件保持原样"},
    {50421, L"The fleet's ports were not kept: %s", L"多模块端口未能保存：%s"},
    {50422, L"Marked \"%s\" for %s of %s modules", L"已标记“%s”：%s 个模块（共 %s 个）"},
    {50423, L"%s at %s cm", L"%s %s 厘米"},
    {50424, L"%s: no run records", L"%s：没有正在记录的运行"},
    {50425, L"Mark not written: %s", L"标记未写入：%s"},
    {50426, L"Looking back takes the recordings of two modules or more", L"回看需要两个或更多模块的记录"},
    {50427, L"Not looked back at: %s", L"未能回看：%s"},
    {50428, L"Recording", L"记录"},
    {50429, L"No recording", L"无记录"},
    {50430, L"Distance, last 15 seconds", L"距离，最近 15 秒"},
    {50431, L"No reports", L"无报告"},
    {50432, L"Newest %s cm", L"最新 %s 厘米"},
    {50433, L"Firmware", L"固件版本"},
    {50434, L"Remove", L"移除"},
    {50435, L"%s (no answer)", L"%s（无应答）"},
    {50436, L"%s cm", L"%s 厘米"},
    {50437, L"Recording: %s", L"记录：%s"},
    {50438, L"Not recording", L"未记录"},
    {50439, L"Module on %s", L"%s 上的模块"},
    {50440, L"%s: %s, %s, recording", L"%s：%s，%s，正在记录"},
    {50441, L"%s: %s, %s, not recording", L"%s：%s，%s，未记录"},
    {50442, L"not connected", L"未连接"},
    {50443, L"connected", L"已连接"},
    {50444, L"running", L"运行中"},
    {50445, L"waiting for the device", L"等待设备"},
    {50446, L"reconnecting", L"正在重新连接"},
    {50447, L"State %s", L"状态 %s"},
    {50448, L"The run did not start: the port went away", L"运行未开始：端口已消失"},
    {50449, L"Recording facts not written: %s", L"记录信息未写入：%s"},
    {50450, L"Session log: %s", L"会话日志：%s"},
    {50451, L"Not recorded: %s", L"未记录：%s"},
    {50452, L"Marks not read: %s", L"标记未读取：%s"},
    {50453, L"%s baud", L"%s 波特"},
    {50470, L"Review of %s recordings", L"回看 %s 个记录"},
    {50471, L"Recordings on one timeline", L"同一时间轴上的记录"},
    {50472, L"%s shown", L"显示 %s"},
    {50473, L"Whole span (0)", L"全部范围 (0)"},
    {50474, L"Zoom in (+)", L"放大 (+)"},
    {50475, L"Zoom out (-)", L"缩小 (-)"},
    {50476, L"%s: frame %s, %s, %s cm", L"%s：第 %s 帧，%s，%s 厘米"},
    {50477, L"%s: no report at this time", L"%s：此时无报告"},
};

// The ids alone, copied out of the table at compile time by a lambda that is called on the spot.
// Being derived from the rows, the list follows each row added or removed without a second list to
// maintain.
constexpr auto kIds = [] {
    // The size comes from the table itself, so the array has exactly one place for each row.
    std::array<int, std::size(kStrings)> ids{};
    for (std::size_t i = 0; i < ids.size(); ++i) {
        ids[i] = kStrings[i].id;
    }
    return ids;
}();

// The search in FindEntry relies on this order; with a row out of place it could miss ids that are
// in the table. Equal neighbours still count as sorted, so this does not catch an id entered
// twice: the search would then find the first of the two rows.
static_assert(std::is_sorted(std::begin(kIds), std::end(kIds)), "string table must stay sorted by id");

// Shared by all threads. Lookups without a language of their own read Chinese until
// SetUiLanguageId stores something else. It is atomic so that one thread may switch the language
// while another is loading texts.
std::atomic<std::uint16_t> gUiLanguageId{kLangIdChineseSimplified};

// Finds the row by binary search over the sorted table. The result points into the table itself
// and is null when no row has this id.
const StringEntry* FindEntry(int id) {
    // Gives the first row whose id is not below the one wanted, which need not be a match: 50016
    // has no row, so the search stops at 50020.
    auto it = std::lower_bound(std::begin(kStrings), std::end(kStrings), id,
                               [](const StringEntry& e, int key) { return e.id < key; });
    // The end test has to come first, because an id above the last row, such as 60000, leaves the
    // iterator past the table, where reading an id is not allowed. The equality test then turns a
    // near hit, such as 50020 for 50016, into null.
    return (it != std::end(kStrings) && it->id == id) ? it : nullptr;
}

} // namespace

// Looks a text up in the language given, without reading or changing the current one. The caller
// must be ready for null and must not free the result.
const wchar_t* LoadStringForLanguage(int id, std::uint16_t langId) {
    const StringEntry* entry = FindEntry(id);
    if (!entry) {
        return nullptr;
    }
    // Only the exact US English id selects English. Any other value, including an id this program
    // does not know, falls to the Chinese column, so no language id is refused.
    if (langId != kLangIdEnglishUS) {
        return entry->chinese;
    }
    // Asked anew at each English lookup and not remembered here, so the answer at that moment
    // decides. The check stands after the language test, so Chinese lookups never reach it.
    if (EnglishCaptions()) {
        // Whoever asked for an English window gets its two success messages spelt right; without
        // that setting they read as they always have.
        if (id == 50020) {
            // Stands in for the table's own text of this row. Changing the spelling in the table
            // instead would also change what is shown when the setting is off.
            return L"Read Configuration Successfully";
        }
        if (id == 50022) {
            return L"Write Configuration Successfully";
        }
    }
    // A row whose English text is null gives null here, just as an unknown id does; the Chinese
    // text is not used in its place.
    return entry->english;
}

// The lookup in the current language. The language id is read once per call, so a switch from
// another thread affects this text wholly or not at all, though two calls in a row may return
// different languages.
const wchar_t* LoadStringW(int id) {
    return LoadStringForLanguage(id, GetUiLanguageId());
}

// Takes effect from the next lookup on. Texts fetched earlier keep their language, so whoever
// shows them has to load them again. The value is stored unchecked; the lookup decides what an
// unfamiliar id means.
void SetUiLanguageId(std::uint16_t langId) {
    // Relaxed order is enough because the id stands alone: no other data is published along with
    // it, and a reader needs only a whole value, old or new.
    gUiLanguageId.store(langId, std::memory_order_relaxed);
}

std::uint16_t GetUiLanguageId() {
    return gUiLanguageId.load(std::memory_order_relaxed);
}

// The ids in ascending order, the same for both languages. The span looks into a constant with
// static lifetime, so it can be kept, and nothing has to be freed.
std::span<const int> AllStringIds() {
    return kIds;
}

// Joins the lookup in the current language with the filling of placeholders. With English set, id
// 50073 and the argument "14:03" give "No report since 14:03."
std::wstring FormatText(int id, std::initializer_list<std::wstring> args) {
    // An id without a row passes null on, which comes back as an empty string with the arguments
    // dropped.
    return FillPlaceholders(LoadStringW(id), args);
}

// Replaces each %s in turn with the next argument, from left to right. This is plain text search,
// not printf: other percent signs stay as they are, and arguments must already be strings.
std::wstring FillPlaceholders(const wchar_t* format, std::initializer_list<std::wstring> args) {
    // Works on a copy, as the format is usually a constant literal. The null test is needed
    // because a wstring must not be built from a null pointer.
    std::wstring text = format ? format : L"";
    // Where the next search begins. All text before it is finished and is not looked at again.
    std::size_t from = 0;
    for (const std::wstring& arg : args) {
        const std::size_t at = text.find(L"%s", from);
        // More arguments than placeholders: the rest are ignored. In the opposite case the loop
        // simply runs out of arguments, and the remaining %s stay visible in the result.
        if (at == std::wstring::npos) {
            break;
        }
        // The 2 is the length of "%s". An empty argument just removes the placeholder.
        text.replace(at, 2, arg);
        // Skips the text just inserted, so a %s inside an argument is not taken for a placeholder.
        // For "%s cannot be used: %s" with "a%sb" and "x", the first goes in at 0 and the search
        // resumes at 4; it finds the second placeholder at 21, giving "a%sb cannot be used: x".
        from = at + arg.size();
    }
    return text;
}
