/*
 * Shows a parameter record in edit boxes and turns its three buttons into read, write and restore
 * sequences. Two tables tie each box id to a record field, and display, reading back and error
 * messages all walk those tables. Create must build the controls first, because everything else
 * finds them by id and skips or refuses one that is absent. The sequences run through m_runner on
 * a copy of the record, which is copied back before OnSequenceEnded is called. The report period
 * stays outside the tables and is taken from its box only when the dialog closes.
 */
#include "params/ParamConfigDlg.h"

#include <QCloseEvent>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>
#include <charconv>
#include <string>

#include "controls/DialogBuilder.h"
#include "controls/MessageBox.h"
#include "params/ParamDeviceAdapter.h"
#include "params/ParamText.h"
#include "resources/Captions.h"
#include "resources/DialogTemplate.h"
#include "resources/StringTable.h"

namespace {

// name: the box's labels in the dialog, which name it in messages.
struct IntField {
    int id;
    std::int32_t RadarParam::*field;
    const wchar_t* name;
};

// Kept apart from IntField because a pointer to a float member and one to an int32 member are
// different types, and the two kinds are also formatted and converted differently.
struct FloatField {
    int id;
    float RadarParam::*field;
    const wchar_t* name;
};

// The module's integer fields and their edit boxes (the report period is handled on its own).
constexpr IntField kIntFields[] = {
    {IDC_MOTIONLESS_RANGE_MIN, &RadarParam::nMotionlessRangeMin, L"微动范围(单位cm) 下限"},
    {IDC_MOTIONLESS_RANGE_MAX, &RadarParam::nMotionlessRangeMax, L"微动范围(单位cm) 上限"},
    {IDC_MOTION_RANGE_MIN, &RadarParam::nMotionRangeMin, L"运动范围(单位cm) 下限"},
    {IDC_MOTION_RANGE_MAX, &RadarParam::nMotionRangeMax, L"运动范围(单位cm) 上限"},
    {IDC_OFF_TIME, &RadarParam::nOffTime, L"无人等待时间(单位:50 ms)"},
    {IDC_MOTION_IIR, &RadarParam::nMotionIIR, L"杂波抑制系数 运动"},
    {IDC_MOTIONLESS_IIR, &RadarParam::nMotionlessIIR, L"杂波抑制系数 微动"},
    {IDC_MOTION_WINDOW, &RadarParam::nMotionWindowRange, L"滑窗大小 运动"},
    {IDC_MOTIONLESS_WINDOW, &RadarParam::nMotionlessWindowRange, L"滑窗大小 微动"},
    {IDC_DISTANCE_CALIBRATION, &RadarParam::nDistanceCalibration, L"距离校准参数"},
};

// Covers the same eight fields as kRadarParamFloatFields. A float field added there without a row
// here would get no message from ShowNotFiniteField.
constexpr FloatField kFloatFields[] = {
    {IDC_MOTION_NEAR_COEF, &RadarParam::fMotionNearEndCoef, L"底噪系数 近端运动"},
    {IDC_MOTION_FAR_COEF, &RadarParam::fMotionFarEndCoef, L"底噪系数 远端运动"},
    {IDC_MOTIONLESS_NEAR_COEF, &RadarParam::fMotionlessNearEndCoef, L"底噪系数 近端微动"},
    {IDC_MOTIONLESS_FAR_COEF, &RadarParam::fMotionlessFarEndCoef, L"底噪系数 远端微动"},
    {IDC_KALMAN1, &RadarParam::fKalman1, L"α-β滤波系数 滤波系数1"},
    {IDC_KALMAN2, &RadarParam::fKalman2, L"α-β滤波系数 滤波系数2"},
    {IDC_KALMAN3, &RadarParam::fKalman3, L"α-β滤波系数 滤波系数3"},
    {IDC_KALMAN4, &RadarParam::fKalman4, L"α-β滤波系数 滤波系数4"},
};

QString DecimalText(std::int64_t value) {
    // The longest value, -9223372036854775808, takes 20 characters. to_chars writes no terminator,
    // so the length is passed on explicitly.
    char text[24];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return QString::fromLatin1(text, int(result.ptr - text));
}

} // namespace

CParamConfigDlg::CParamConfigDlg(RadarParam* param) : m_pParam(param) {}

CParamConfigDlg::~CParamConfigDlg() = default;

void CParamConfigDlg::SetDeviceAndOwner(ZELK_HANDLE device, IToolDlgInterface* owner) {
    m_hDevice = device;
    m_pToolDlg = owner;
}

// Succeeds once: a second call, or a missing template, returns false and changes nothing. It does
// not show the window; that is left to the caller.
bool CParamConfigDlg::Create(QWidget* parent) {
    const DialogTemplate* dialogTemplate = FindDialogTemplate(IDD_PARAM_DIALOG);
    if (m_bCreated || !dialogTemplate) {
        return false;
    }
    // A window of its own above its owner, with a caption, a system menu and a close box only
    // (a dialog frame: no minimise or maximise box).
    setParent(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint);
    // Must come before ConnectButtons and OnInitDialog, which look the controls up by id and would
    // silently find none.
    BuildDialog(this, *dialogTemplate);
    setModal(false);
    ConnectButtons();
    m_bCreated = true;
    return OnInitDialog();
}

bool CParamConfigDlg::OnInitDialog() {
    ShowParam();
    return true;
}

void CParamConfigDlg::ConnectButtons() {
    const struct {
        int id;
        void (CParamConfigDlg::*handler)();
    } buttons[] = {
        {IDC_READ_PARAM, &CParamConfigDlg::OnReadParam},
        {IDC_SET_PARAM, &CParamConfigDlg::OnSetParam},
        {IDC_RESTORE_DEFAULT, &CParamConfigDlg::OnRestoreDefault},
    };
    for (const auto& button : buttons) {
        if (auto* push = qobject_cast<QPushButton*>(ControlById(this, button.id))) {
            connect(push, &QPushButton::clicked, this, button.handler);
        }
    }
}

void CParamConfigDlg::ShowParam() {
    if (!m_pParam) {
        return;
    }
    for (const IntField& f : kIntFields) {
        SetDlgItemInt(f.id, m_pParam->*f.field);
    }
    // Boxes show at most two decimals, and a write reads the text back: 0.85f shows as "0.85" and
    // returns as the same float, while 0.999 shows as "1.00" and returns as 1.0.
    for (const FloatField& f : kFloatFields) {
        SetDlgItemFloat(f.id, m_pParam->*f.field);
    }
    SetDlgItemInt(IDC_REPORT_TIME, m_pParam->ReportTimeMS);
}

QLineEdit* CParamConfigDlg::EditById(int id) const {
    // Looking a child up changes nothing; ControlById just takes a non-const parent.
    return qobject_cast<QLineEdit*>(ControlById(const_cast<CParamConfigDlg*>(this), id));
}

void CParamConfigDlg::SetDlgItemFloat(int id, double value) {
    if (auto* edit = EditById(id)) {
        edit->setText(QString::fromStdString(FormatDlgItemFloat(value)));
    }
}

// Lenient, unlike GetDlgItemNumber: "12abc" gives 12, and both a missing box and a text without a
// number give 0.
double CParamConfigDlg::GetDlgItemDouble(int id) const {
    const QLineEdit* edit = EditById(id);
    return edit ? ParseDlgItemDouble(edit->text().toStdWString()) : 0.0;
}

void CParamConfigDlg::SetDlgItemInt(int id, std::int32_t value) {
    if (auto* edit = EditById(id)) {
        edit->setText(DecimalText(value));
    }
}

// Parses in 64 bits so that the caller's range check sees the real number: 4294967346 is refused
// as a period instead of wrapping to 50.
std::optional<std::int64_t> CParamConfigDlg::GetDlgItemInt64(int id) const {
    const QLineEdit* edit = EditById(id);
    if (!edit) {
        return std::nullopt;
    }
    const std::string text = edit->text().trimmed().toStdString();
    const char* first = text.data();
    const char* last = first + text.size();
    // from_chars takes a '-' but no '+'.
    if (first != last && *first == '+') {
        ++first;
    }
    std::int64_t value = 0;
    const auto result = std::from_chars(first, last, value);
    // Catches an empty text, a value beyond 64 bits and anything left over: "50ms" and "50.5" both
    // stop after "50" and give nullopt.
    if (result.ec != std::errc() || result.ptr != last) {
        return std::nullopt;
    }
    return value;
}

// Makes a new device for each sequence, and the runner then owns it until the sequence ends. The
// handle from SetDeviceAndOwner is used only when no line is set.
std::unique_ptr<IParamDevice> CParamConfigDlg::BeginSequence() {
    if (m_pLine) {
        return m_pLine->BeginParamExchange();
    }
    return std::make_unique<CParamDeviceAdapter>(m_hDevice);
}

void CParamConfigDlg::OnReadParam() { StartSequence(ParamSequenceKind::Read); }

void CParamConfigDlg::OnSetParam() { StartSequence(ParamSequenceKind::Write); }

void CParamConfigDlg::OnRestoreDefault() { StartSequence(ParamSequenceKind::Restore); }

void CParamConfigDlg::StartSequence(ParamSequenceKind kind) {
    // Checked before BeginSequence is called, so a press during a running sequence creates no
    // second exchange.
    if (!m_pParam || m_runner.IsRunning()) {
        return;
    }
    m_runner.Start(kind, BeginSequence(), *this, *m_pParam,
                   [this](ParamSequenceKind ended, bool ok) { OnSequenceEnded(ended, ok); });
}

// Runs after the runner has updated the record, so the owner sees the new values. Write and
// Restore both report written as true; a failed sequence skips the owner but still emits
// SequenceEnded.
void CParamConfigDlg::OnSequenceEnded(ParamSequenceKind kind, bool ok) {
    if (ok && m_pToolDlg) {
        m_pToolDlg->OnParamRecordExchanged(kind != ParamSequenceKind::Read);
    }
    emit SequenceEnded();
}

void CParamConfigDlg::OnClose() {
    if (m_pParam) {
        const std::optional<std::int64_t> period = GetDlgItemInt64(IDC_REPORT_TIME);
        // Accepts 1 to 15000, so the narrowing cast below cannot lose digits. "0", "abc" or an
        // empty box leaves the record's period unchanged.
        if (period && IsValidReportTimeMS(*period)) {
            m_pParam->ReportTimeMS = std::int32_t(*period);
        } else {
            // The chart divides 15 s by the period: keep the one it has and say why.
            SetDlgItemInt(IDC_REPORT_TIME, m_pParam->ReportTimeMS);
            ShowReportPeriodRefused();
        }
    }
    // The window is hidden even after a refused period, and its controls stay built for the next
    // showing.
    hide();
}

void CParamConfigDlg::closeEvent(QCloseEvent* event) {
    OnClose();
    event->accept();
}

void CParamConfigDlg::ShowReportPeriodRefused() {
    const std::wstring text =
        FormatText(IDS_REPORT_PERIOD_REFUSED, {DecimalText(m_pParam->ReportTimeMS).toStdWString()});
    ShowMessageBox(this, text.c_str(), LoadStringW(IDS_CAPTION_ERROR), MessageBoxKind::Error);
}

void CParamConfigDlg::ShowMessage(std::uint32_t stringId, bool isError) {
    ShowMessageBoxById(this, int(stringId), isError ? MessageBoxKind::Error : MessageBoxKind::Information);
}

void CParamConfigDlg::ShowNotFiniteField(float RadarParam::*field) {
    // Maps the member pointer back to its table row, which supplies the box to select and the name
    // to show.
    const auto it = std::find_if(std::begin(kFloatFields), std::end(kFloatFields),
                                 [field](const FloatField& f) { return f.field == field; });
    if (it == std::end(kFloatFields)) {
        return;
    }
    ShowFieldError(it->id, IDS_PARAM_NOT_FINITE, it->name);
}

void CParamConfigDlg::ShowFieldError(int editId, int stringId, const wchar_t* name) {
    // Focus and selection are set before the message box opens, so the entry is ready to be typed
    // over once it closes.
    if (QLineEdit* edit = EditById(editId)) {
        edit->setFocus();
        edit->selectAll();
    }
    // The box is named as its labels read (English ones with Captions="ENG").
    ShowMessageBox(this, FormatText(stringId, {CaptionText(name)}).c_str(), LoadStringW(IDS_CAPTION_ERROR),
                   MessageBoxKind::Error);
}

// A missing box gives nullopt just like a bad text, so ReadEditValues refuses rather than using 0.
std::optional<double> CParamConfigDlg::GetDlgItemNumber(int id) const {
    const QLineEdit* edit = EditById(id);
    return edit ? ParseWholeDlgNumber(edit->text().toStdWString()) : std::nullopt;
}

// Stops at the first bad box, integers first, and out may then already hold earlier fields; the
// runner's wrapper passes the values on only when this returns true. ReportTimeMS is not touched.
bool CParamConfigDlg::ReadEditValues(RadarParam& out) {
    for (const IntField& f : kIntFields) {
        const std::optional<double> value = GetDlgItemNumber(f.id);
        if (!value) {
            ShowFieldError(f.id, IDS_PARAM_NOT_A_NUMBER, f.name);
            return false;
        }
        // "12.7" is stored as 12, and "1e10" is clamped to 2147483647.
        out.*f.field = DlgDoubleToInt32(*value);
    }
    for (const FloatField& f : kFloatFields) {
        const std::optional<double> value = GetDlgItemNumber(f.id);
        if (!value) {
            ShowFieldError(f.id, IDS_PARAM_NOT_A_NUMBER, f.name);
            return false;
        }
        // A number beyond the float range, such as "1e39", becomes infinity and still counts as
        // read here; ShowNotFiniteField is the separate report for such values.
        out.*f.field = DlgDoubleToFloat(*value);
    }
    return true;
}
