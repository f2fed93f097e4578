#include "app/PresenceDisplay.h"

#include <QRadioButton>
#include <QString>

#include "controls/ColorStatic.h"

void CPresenceDisplay::Bind(CColorStatic* indicator, QRadioButton* motionButton,
                            QRadioButton* motionlessButton, CColorStatic* distanceLabel) {
    m_indicator = indicator;
    m_motionButton = motionButton;
    m_motionlessButton = motionlessButton;
    m_distanceLabel = distanceLabel;
    m_anyShown = false;
}

void CPresenceDisplay::SetPictures(const GpBitmap* nobody, const GpBitmap* motion, const GpBitmap* motionless) {
    m_pictures[0] = nobody;
    m_pictures[1] = motion;
    m_pictures[2] = motionless;
    m_anyShown = false;
}

const GpBitmap* CPresenceDisplay::PictureOf(int state) const {
    return (state == 1 || state == 2) ? m_pictures[state] : m_pictures[0];
}

void CPresenceDisplay::ShowPresence(int state) {
    m_motionButton->setChecked(state == 1);
    m_motionlessButton->setChecked(state == 2);
    const GpBitmap* picture = PictureOf(state);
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
