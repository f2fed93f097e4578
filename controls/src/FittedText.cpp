#include "controls/FittedText.h"

#include <QEvent>
#include <algorithm>
#include <QFontMetrics>
#include <QLabel>
#include <QObject>
#include <QVariant>

namespace {

constexpr const char* kWholeTextProperty = "zelkFittedWholeText";
constexpr const char* kTipProperty = "zelkFittedTip";

void Fit(QLabel* label) {
    const QString whole = label->property(kWholeTextProperty).toString();
    const int room = label->contentsRect().width();
    const QString shown = label->fontMetrics().elidedText(whole, Qt::ElideRight, std::max(room, 0));
    if (label->text() != shown) {
        label->setText(shown);
    }
    // The tip holds the whole text always, so that it does not come and go as the window is resized.
    const QString tip = label->property(kTipProperty).toString();
    label->setToolTip(Qt::convertFromPlainText(tip.isEmpty() ? whole : tip, Qt::WhiteSpaceNoWrap));
}

// Fits the label's text again after the changes that alter its room or its letters' widths.
class CFitOnResize final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Resize || event->type() == QEvent::FontChange) {
            if (auto* label = qobject_cast<QLabel*>(watched)) {
                Fit(label);
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

void SetFittedText(QLabel* label, const QString& text, const QString& tip) {
    if (label == nullptr) {
        return;
    }
    if (!label->property(kWholeTextProperty).isValid()) {
        label->installEventFilter(new CFitOnResize(label));
    }
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(false);
    label->setProperty(kWholeTextProperty, text);
    label->setProperty(kTipProperty, tip);
    label->setAccessibleName(text);
    Fit(label);
}

QString FittedTextOf(const QLabel* label) {
    return label == nullptr ? QString() : label->property(kWholeTextProperty).toString();
}
