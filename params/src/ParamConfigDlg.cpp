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
#include "resources/DialogTemplate.h"
#include "resources/StringTable.h"

namespace {

struct IntField {
    int id;
    std::int32_t RadarParam::*field;
};

struct FloatField {
    int id;
    float RadarParam::*field;
    const wchar_t* name; // the box's labels in the dialog, which names it in messages
};

// The module's integer fields and their edit boxes (the report period is handled on its own).
constexpr IntField kIntFields[] = {
    {IDC_MOTIONLESS_RANGE_MIN, &RadarParam::nMotionlessRangeMin},
    {IDC_MOTIONLESS_RANGE_MAX, &RadarParam::nMotionlessRangeMax},
    {IDC_MOTION_RANGE_MIN, &RadarParam::nMotionRangeMin},
    {IDC_MOTION_RANGE_MAX, &RadarParam::nMotionRangeMax},
    {IDC_OFF_TIME, &RadarParam::nOffTime},
    {IDC_MOTION_IIR, &RadarParam::nMotionIIR},
    {IDC_MOTIONLESS_IIR, &RadarParam::nMotionlessIIR},
    {IDC_MOTION_WINDOW, &RadarParam::nMotionWindowRange},
    {IDC_MOTIONLESS_WINDOW, &RadarParam::nMotionlessWindowRange},
    {IDC_DISTANCE_CALIBRATION, &RadarParam::nDistanceCalibration},
};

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
    char text[24];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return QString::fromLatin1(text, int(result.ptr - text));
}

// Why a report period was refused, in the UI language, with the period that stays.
std::wstring ReportPeriodRefusedText(std::int32_t kept) {
    const std::wstring keptText = DecimalText(kept).toStdWString();
    if (GetUiLanguageId() == kLangIdEnglishUS) {
        return L"The report period must be a whole number of milliseconds from 1 to 15000, as the "
               L"distance chart divides its 15 seconds by it. The report period stays " +
               keptText + L" ms.";
    }
    return L"上报周期必须是1到15000之间的整数(单位ms)，距离曲线按它划分15秒的历史。上报周期仍为" + keptText +
           L" ms。";
}

} // namespace

CParamConfigDlg::CParamConfigDlg(RadarParam* param) : m_pParam(param) {}

CParamConfigDlg::~CParamConfigDlg() = default;

void CParamConfigDlg::SetDeviceAndOwner(ZELK_HANDLE device, IToolDlgInterface* owner) {
    m_hDevice = device;
    m_pToolDlg = owner;
}

bool CParamConfigDlg::Create(QWidget* parent) {
    const DialogTemplate* dialogTemplate = FindDialogTemplate(IDD_PARAM_DIALOG);
    if (m_bCreated || !dialogTemplate) {
        return false;
    }
    // A window of its own above its owner, with a caption, a system menu and a close box only
    // (a dialog frame: no minimise or maximise box).
    setParent(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint);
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

double CParamConfigDlg::GetDlgItemDouble(int id) const {
    const QLineEdit* edit = EditById(id);
    return edit ? ParseDlgItemDouble(edit->text().toStdWString()) : 0.0;
}

void CParamConfigDlg::SetDlgItemInt(int id, std::int32_t value) {
    if (auto* edit = EditById(id)) {
        edit->setText(DecimalText(value));
    }
}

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
    if (result.ec != std::errc() || result.ptr != last) {
        return std::nullopt;
    }
    return value;
}

void CParamConfigDlg::OnReadParam() {
    if (!m_pParam) {
        return;
    }
    ParamDeviceAdapter device(m_hDevice);
    CParamSequences(device, *this, *m_pParam).ReadParam();
}

void CParamConfigDlg::OnSetParam() {
    if (!m_pParam) {
        return;
    }
    ParamDeviceAdapter device(m_hDevice);
    CParamSequences(device, *this, *m_pParam).WriteParam();
}

void CParamConfigDlg::OnRestoreDefault() {
    if (!m_pParam) {
        return;
    }
    ParamDeviceAdapter device(m_hDevice);
    CParamSequences(device, *this, *m_pParam).RestoreDefault();
}

void CParamConfigDlg::OnClose() {
    if (m_pParam) {
        const std::optional<std::int64_t> period = GetDlgItemInt64(IDC_REPORT_TIME);
        if (period && IsValidReportTimeMS(*period)) {
            m_pParam->ReportTimeMS = std::int32_t(*period);
        } else {
            // The chart divides 15 s by the period: keep the one it has and say why.
            SetDlgItemInt(IDC_REPORT_TIME, m_pParam->ReportTimeMS);
            ShowReportPeriodRefused();
        }
    }
    hide();
}

void CParamConfigDlg::closeEvent(QCloseEvent* event) {
    OnClose();
    event->accept();
}

void CParamConfigDlg::ShowReportPeriodRefused() {
    const std::wstring text = ReportPeriodRefusedText(m_pParam->ReportTimeMS);
    ShowMessageBox(this, text.c_str(), LoadStringW(IDS_CAPTION_ERROR), MessageBoxKind::Error);
}

void CParamConfigDlg::ShowMessage(std::uint32_t stringId, bool isError) {
    ShowMessageBoxById(this, int(stringId), isError ? MessageBoxKind::Error : MessageBoxKind::Information);
}

void CParamConfigDlg::ShowNotFiniteField(float RadarParam::*field) {
    const auto it = std::find_if(std::begin(kFloatFields), std::end(kFloatFields),
                                 [field](const FloatField& f) { return f.field == field; });
    if (it == std::end(kFloatFields)) {
        return;
    }
    // The string's "%s" stands for the field's name.
    const wchar_t* format = LoadStringW(IDS_PARAM_NOT_FINITE);
    std::wstring text = format ? format : L"%s";
    const std::size_t at = text.find(L"%s");
    if (at != std::wstring::npos) {
        text.replace(at, 2, it->name);
    }
    if (QLineEdit* edit = EditById(it->id)) {
        edit->setFocus();
        edit->selectAll();
    }
    ShowMessageBox(this, text.c_str(), LoadStringW(IDS_CAPTION_ERROR), MessageBoxKind::Error);
}

void CParamConfigDlg::ReadEditValues(RadarParam& out) {
    for (const IntField& f : kIntFields) {
        out.*f.field = DlgDoubleToInt32(GetDlgItemDouble(f.id));
    }
    for (const FloatField& f : kFloatFields) {
        out.*f.field = DlgDoubleToFloat(GetDlgItemDouble(f.id));
    }
}
