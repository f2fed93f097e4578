/*
 * Shows one presence state and its distance on a window's labels, radio buttons and picture. The
 * window binds its controls and hands over three pictures first; after that each report goes
 * through Show, which touches the picture and the distance text only when they differ from what is
 * shown. Controls and pictures are borrowed, so the window must keep them alive.
 */
#include "app/PresenceDisplay.h"

#include <QPalette>
#include <QRadioButton>
#include <QString>
#include <QWidget>
#include <cmath>

#include "common/Files.h"
#include "common/Strings.h"
#include "controls/ColorStatic.h"

namespace {

// Looks for name under the folder GetProgramPathA gives, and returns null when that folder or the
// joined path cannot be had.
GpBitmap* LoadProgramPicture(const char* name) {
    char folder[MAX_PATH] = {};
    char path[MAX_PATH] = {};
    if (!GetProgramPathA(0, folder, MAX_PATH) || !CombinePathNameA(path, folder, name, MAX_PATH)) {
        return nullptr;
    }
    return Gdiplus_LoadBitmapFromFileW(Utf8ToWide(path).c_str());
}

} // namespace

// The order matches the state numbers: 0 nobody, 1 motion, 2 motionless.
std::array<GpBitmap*, 3> LoadPresencePictures() {
    return {LoadProgramPicture("Image/HumanNobody.png"), LoadProgramPicture("Image/HumanMotion.png"),
            LoadProgramPicture("Image/HumanMotionLess.png")};
}

// Cuts the fraction off: 30 at a scale of 1.25 is 37.5 and gives 37.
int ScaledFontSize(int size, double scale) {
    return int(std::trunc(size * scale));
}

void InitPresenceLabels(const QWidget& window, CColorStatic* indicator, CColorStatic* distance,
                        CColorStatic* unit, double scale) {
    const QColor face = window.palette().color(QPalette::Button);
    const COLORREF buttonFace = RGB(BYTE(face.red()), BYTE(face.green()), BYTE(face.blue()));
    indicator->InitDisplay(buttonFace, L"", ScaledFontSize(40, scale), AlignFar);
    distance->InitDisplay(buttonFace, L"460", ScaledFontSize(40, scale), AlignFar);
    unit->InitDisplay(buttonFace, nullptr, ScaledFontSize(30, scale), AlignNear);
}

void CPresenceDisplay::Bind(CColorStatic* indicator, QRadioButton* motionButton,
                            QRadioButton* motionlessButton, CColorStatic* distanceLabel) {
    m_indicator = indicator;
    m_motionButton = motionButton;
    m_motionlessButton = motionlessButton;
    m_distanceLabel = distanceLabel;
    // Newly bound controls show nothing yet, so the next report must set the picture.
    m_anyShown = false;
}

void CPresenceDisplay::SetPictures(const GpBitmap* nobody, const GpBitmap* motion,
                                   const GpBitmap* motionless) {
    m_pictures[0] = nobody;
    m_pictures[1] = motion;
    m_pictures[2] = motionless;
    m_anyShown = false;
}

const GpBitmap* CPresenceDisplay::PictureOf(int state) const {
    // A state outside 1 and 2 shows the nobody picture, which also keeps the index in range.
    return (state == 1 || state == 2) ? m_pictures[state] : m_pictures[0];
}

void CPresenceDisplay::ShowPresence(int state) {
    m_motionButton->setChecked(state == 1);
    m_motionlessButton->setChecked(state == 2);
    const GpBitmap* picture = PictureOf(state);
    // A picture may be null, so m_shown alone cannot tell that nothing was set yet.
    if (m_anyShown && picture == m_shown) {
        return;
    }
    m_indicator->SetImage(picture);
    m_shown = picture;
    m_anyShown = true;
}

void CPresenceDisplay::Show(int state, std::int32_t distance) {
    ShowPresence(state);
    // A report of the distance the label already shows leaves it alone: rewriting the same text
    // and repainting the label is most of what such a report would cost the UI thread.
    // Compared as the label holds it, with no conversion: at the line rate this runs thousands of
    // times a second.
    const QString text = QString::number(distance);
    if (m_distanceLabel->text() == text) {
        return;
    }
    m_distanceLabel->setText(text);
    m_distanceLabel->update();
}
