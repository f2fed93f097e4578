/*
 * Translates the windows' Chinese template texts into English and picks the language of
 * string-table captions, both steered by one process-wide flag. Template texts go through
 * CaptionText, which looks them up in the constant glossary by their whole text; numbered texts go
 * through LoadCaptionW, which chooses between the fixed English table and the current one. Each
 * call reads the flag afresh and stores nothing, so a text fetched before SetEnglishCaptions ran
 * keeps its earlier language.
 */
#include "resources/Captions.h"

#include <atomic>
#include <iterator>

#include "resources/StringTable.h"

namespace {

// Relaxed order is enough for the loads and stores below: the flag publishes no other data, and
// the glossary is a compile-time constant.
std::atomic<bool> gEnglishCaptions{false};

// The key is the complete template text, with its colon, spaces and any suffix. That is why the
// firmware label has two entries, with and without "Unknown". A template text that is edited
// without its key here stays Chinese under English captions.
struct GlossaryEntry {
    const wchar_t* chinese;
    const wchar_t* english;
};

// The templates' texts and accessible names, and the parameter boxes' names in messages. Labels
// stay about as short as the Chinese ones, as they keep the template's size; an edit box's
// accessible name (read, never drawn) says in full what it holds.
constexpr GlossaryEntry kGlossary[] = {
    // The main window and the presence display of the review window.
    {L"串口号", L"Port"},
    {L"刷新", L"Refresh"},
    {L"波特率", L"Baud"},
    {L"连接设备", L"Connect"},
    {L"参数配置", L"Parameters"},
    {L"开始", L"Start"},
    {L"固件版本:", L"Firmware: "},
    {L"固件版本:Unknown", L"Firmware: Unknown"},
    {L"指示灯", L"Presence"},
    {L"运动目标", L"Moving"},
    {L"微动目标", L"Still"},
    {L"厘米", L"cm"},
    {L"波形图", L"Distance chart"},
    // The parameter window.
    {L"普通设置", L"General"},
    {L"微动范围(单位cm):", L"Still range (cm):"},
    {L"微动范围(单位cm): -", L"Still range (cm): to"},
    {L"运动范围(单位cm):", L"Moving range (cm):"},
    {L"运动范围(单位cm): -", L"Moving range (cm): to"},
    {L"无人等待时间(单位:50 ms):", L"Hold time (× 50 ms):"},
    {L"高级设置", L"Advanced"},
    {L"杂波抑制系数:", L"Clutter suppr.:"},
    {L"运动:", L"Moving:"},
    {L"微动:", L"Still:"},
    {L"杂波抑制系数: 运动:", L"Clutter suppression: moving:"},
    {L"杂波抑制系数: 微动:", L"Clutter suppression: still:"},
    {L"底噪系数:", L"Noise floor:"},
    {L"近端运动:", L"Near mov.:"},
    {L"远端运动:", L"Far mov.:"},
    {L"近端微动:", L"Near still:"},
    {L"远端微动:", L"Far still:"},
    {L"底噪系数: 近端运动:", L"Noise floor: near, moving:"},
    {L"底噪系数: 远端运动:", L"Noise floor: far, moving:"},
    {L"底噪系数: 近端微动:", L"Noise floor: near, still:"},
    {L"底噪系数: 远端微动:", L"Noise floor: far, still:"},
    {L"滑窗大小:", L"Window size:"},
    {L"滑窗大小: 运动:", L"Window size: moving:"},
    {L"滑窗大小: 微动:", L"Window size: still:"},
    {L"α-β滤波系数:", L"α-β filter:"},
    {L"滤波系数1:", L"Coef. 1:"},
    {L"滤波系数2:", L"Coef. 2:"},
    {L"滤波系数3:", L"Coef. 3:"},
    {L"滤波系数4:", L"Coef. 4:"},
    {L"α-β滤波系数: 滤波系数1:", L"α-β filter: coefficient 1:"},
    {L"α-β滤波系数: 滤波系数2:", L"α-β filter: coefficient 2:"},
    {L"α-β滤波系数: 滤波系数3:", L"α-β filter: coefficient 3:"},
    {L"α-β滤波系数: 滤波系数4:", L"α-β filter: coefficient 4:"},
    {L"距离校准参数:", L"Calibration:"},
    {L"上报周期(ms):", L"Period (ms):"},
    {L"读取参数", L"Read"},
    {L"设置参数", L"Write"},
    {L"恢复默认", L"Defaults"},
    // The parameter boxes as messages name them.
    {L"微动范围(单位cm) 下限", L"Still range (cm) from"},
    {L"微动范围(单位cm) 上限", L"Still range (cm) to"},
    {L"运动范围(单位cm) 下限", L"Moving range (cm) from"},
    {L"运动范围(单位cm) 上限", L"Moving range (cm) to"},
    {L"无人等待时间(单位:50 ms)", L"Hold time (× 50 ms)"},
    {L"杂波抑制系数 运动", L"Clutter suppression, moving"},
    {L"杂波抑制系数 微动", L"Clutter suppression, still"},
    {L"滑窗大小 运动", L"Window size, moving"},
    {L"滑窗大小 微动", L"Window size, still"},
    {L"距离校准参数", L"Distance calibration"},
    {L"底噪系数 近端运动", L"Noise floor, near, moving"},
    {L"底噪系数 远端运动", L"Noise floor, far, moving"},
    {L"底噪系数 近端微动", L"Noise floor, near, still"},
    {L"底噪系数 远端微动", L"Noise floor, far, still"},
    {L"α-β滤波系数 滤波系数1", L"α-β filter, coefficient 1"},
    {L"α-β滤波系数 滤波系数2", L"α-β filter, coefficient 2"},
    {L"α-β滤波系数 滤波系数3", L"α-β filter, coefficient 3"},
    {L"α-β滤波系数 滤波系数4", L"α-β filter, coefficient 4"},
    // The review window's template (its texts are replaced from the string table).
    {L"位置", L"Position"},
    {L"时间线", L"Timeline"},
    {L"播放", L"Play"},
    {L"上一帧", L"Back"},
    {L"下一帧", L"Forward"},
    {L"速度", L"Speed"},
    {L"上一变化", L"Previous change"},
    {L"下一变化", L"Next change"},
    {L"标记A", L"Mark A"},
    {L"标记B", L"Mark B"},
    {L"导出区间为CSV…", L"Export range as CSV…"},
};

} // namespace

void SetEnglishCaptions(bool english) {
    gEnglishCaptions.store(english, std::memory_order_relaxed);
}

bool EnglishCaptions() {
    return gEnglishCaptions.load(std::memory_order_relaxed);
}

const wchar_t* EnglishCaptionOf(const wchar_t* templateText) {
    // A wstring_view must not be built from a null pointer, so null is answered before the
    // conversion.
    if (templateText == nullptr) {
        return nullptr;
    }
    const std::wstring_view text(templateText);
    for (const GlossaryEntry& entry : kGlossary) {
        // Compares characters, not addresses, so a caller's own copy of a text matches too. The
        // first equal entry wins.
        if (text == entry.chinese) {
            return entry.english;
        }
    }
    return nullptr;
}

// Without a glossary entry the argument's own pointer comes back, so "-" and "460" show unchanged,
// null stays null, and an already English "Port" passes through. The result may therefore live
// only as long as the argument.
const wchar_t* CaptionText(const wchar_t* templateText) {
    if (!EnglishCaptions()) {
        return templateText;
    }
    const wchar_t* english = EnglishCaptionOf(templateText);
    return english ? english : templateText;
}

// One character in the ranges is enough, and empty text gives false. The symbols that the English
// texts use, such as "α" (U+03B1), "×" (U+00D7) and "…" (U+2026), lie below 0x2E80 and do not
// count.
bool HasChineseCharacter(std::wstring_view text) {
    for (const wchar_t c : text) {
        // CJK punctuation, kana and the ideograph blocks, and the full-width forms.
        if ((c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF00 && c <= 0xFFEF)) {
            return true;
        }
    }
    return false;
}

// A number missing from the English table gives no second try in the current table here.
const wchar_t* LoadCaptionW(int id) {
    return EnglishCaptions() ? LoadStringForLanguage(id, kLangIdEnglishUS) : LoadStringW(id);
}

std::wstring FormatCaption(int id, std::initializer_list<std::wstring> args) {
    return FillPlaceholders(LoadCaptionW(id), args);
}
