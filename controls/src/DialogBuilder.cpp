/*
 * Builds a dialog's child widgets from a template and finds or swaps them later by numeric id.
 * BuildDialog derives base units from the template font, sets up the window, and then for each
 * control asks the factory, falls back to a standard widget, and applies id, state, focus policy
 * and place. The id is kept twice, as object name for ControlById and as property for ControlIdOf,
 * so code that creates or replaces a control has to set both. Placement goes through
 * SetControlGeometry, which also fixes the size.
 */
#include "controls/DialogBuilder.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QVariant>
#include <QWidget>
#include <algorithm>

#include "controls/ColorStatic.h"
#include "controls/UiFonts.h"
#include "resources/Captions.h"

namespace {

const char* const kIdProperty = "controlId";

// Id 1003 gives "ctl1003". Controls that share an id share the name, and ControlById then returns
// just one of them.
QString ObjectNameFor(int id) {
    return QStringLiteral("ctl%1").arg(id);
}

// a * b / c rounded half away from zero, in 64-bit arithmetic.
int MulDiv(int a, int b, int c) {
    const long long product = static_cast<long long>(a) * b;
    // Integer division truncates toward zero, so half the divisor is added with the product's
    // sign: 7 * 6 / 4 is 10.5 and gives (42 + 2) / 4 = 11, while -7 gives (-42 - 2) / 4 = -11.
    const long long half = c / 2;
    return int(product >= 0 ? (product + half) / c : (product - half) / c);
}

QWidget* MakeStatic(const DialogControlTemplate& control, const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(((control.style & CS_CENTER) ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignTop);
    return label;
}

QWidget* MakeEdit(const DialogControlTemplate& control, QWidget* parent) {
    auto* edit = new QLineEdit(parent);
    edit->setFrame((control.style & CS_BORDER) != 0);
    // The validator limits what the user types, and an empty field passes. Text set from code with
    // setText is not checked. The edit owns the validator.
    if (control.style & CS_NUMBER) {
        edit->setValidator(
            new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
    }
    return edit;
}

QWidget* MakePushButton(const QString& text, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    // Enter never presses a button of the tool's dialogs.
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

QWidget* MakeStandardControl(const DialogControlTemplate& control, QWidget* parent) {
    // A null text gives an empty string without asking CaptionText.
    const QString text = QString::fromWCharArray(control.text ? CaptionText(control.text) : L"");
    // A new ControlKind needs its own case here, since BuildDialog uses the result as a widget
    // straight away.
    switch (control.kind) {
    case ControlKind::Static:
        return MakeStatic(control, text, parent);
    case ControlKind::OwnerDrawnStatic: {
        auto* label = new CColorStatic(parent);
        label->setText(text);
        return label;
    }
    case ControlKind::PushButton:
        return MakePushButton(text, parent);
    case ControlKind::RadioButton:
        return new QRadioButton(text, parent);
    case ControlKind::Edit:
        return MakeEdit(control, parent);
    case ControlKind::DropDownList:
        return new QComboBox(parent);
    case ControlKind::GroupBox:
        return new QGroupBox(text, parent);
    }
    return nullptr;
}

void ApplyFocusPolicy(QWidget* widget, const DialogControlTemplate& control) {
    switch (control.kind) {
    case ControlKind::Static:
    case ControlKind::OwnerDrawnStatic:
    case ControlKind::GroupBox:
        return; // never in the tab order
    default:
        // Without the tab stop style a control can still take focus by a click, but it lacks the
        // TabFocus bit that BuildDialog tests when it links the tab order.
        widget->setFocusPolicy((control.style & CS_TABSTOP) ? Qt::StrongFocus : Qt::ClickFocus);
    }
}

void PlaceControl(QWidget* widget, const DialogControlTemplate& control, const DialogBaseUnits& units) {
    QRect r = MapDialogRect(QRect(control.x, control.y, control.cx, control.cy), units);
    // A drop-down list's rectangle includes its dropped list; the closed box is as tall as its font.
    if (control.kind == ControlKind::DropDownList) {
        // With a template rectangle 120 pixels high and a size hint of 24, the box becomes 24
        // high. The hint depends on the font, which the control inherits from the dialog.
        r.setHeight(std::min(r.height(), widget->sizeHint().height()));
    }
    SetControlGeometry(widget, r);
}

void ApplyWindowStyle(QWidget* dialog, const DialogTemplate& t, const QSize& client) {
    // A dialog embedded in another widget has no frame of its own, so it gets neither flags nor a
    // fixed size nor a position.
    if (!dialog->isWindow()) {
        return;
    }
    Qt::WindowFlags flags = (t.style & DS_THICKFRAME) ? Qt::Window : Qt::Dialog;
    // Switches off the default decorations, so that just the buttons and title the template asks
    // for are added below.
    flags |= Qt::CustomizeWindowHint;
    if (t.style & DS_CAPTION) {
        flags |= Qt::WindowTitleHint;
    }
    if (t.style & DS_SYSMENU) {
        flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    }
    if (t.style & DS_MINIMIZEBOX) {
        flags |= Qt::WindowMinimizeButtonHint;
    }
    if (t.style & DS_MAXIMIZEBOX) {
        flags |= Qt::WindowMaximizeButtonHint;
    }
    dialog->setWindowFlags(flags);
    if (!(t.style & DS_THICKFRAME)) {
        dialog->setFixedSize(client);
    }
    if (t.style & DS_CENTER) {
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            // The available area leaves out task bars and the like. The centring uses the client
            // size, without the window frame.
            const QRect area = screen->availableGeometry();
            dialog->move(area.center() - QPoint(client.width() / 2, client.height() / 2));
        }
    }
}

} // namespace

DialogBaseUnits DialogBaseUnitsForFont(const QFont& font) {
    const QFontMetrics metrics(font);
    const int letters =
        metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // The string has 52 letters, so dividing by 26 gives twice the average width; adding 1 and
    // halving rounds it. A total of 390 pixels gives 15, then 16 / 2 = 8.
    return {(letters / 26 + 1) / 2, metrics.height()};
}

int DluToPixelsX(int dlu, const DialogBaseUnits& units) {
    return MulDiv(dlu, units.cx, 4);
}

int DluToPixelsY(int dlu, const DialogBaseUnits& units) {
    return MulDiv(dlu, units.cy, 8);
}

QRect MapDialogRect(const QRect& r, const DialogBaseUnits& units) {
    // Position and size are rounded separately, so a right edge can differ from the converted sum:
    // with cx = 6, x = 1 and width = 1 become 2 pixels each and end at 4, though 2 units alone
    // make 3.
    return QRect(DluToPixelsX(r.x(), units), DluToPixelsY(r.y(), units), DluToPixelsX(r.width(), units),
                 DluToPixelsY(r.height(), units));
}

QFont DialogTemplateFont(const DialogTemplate& dialog) {
    return MakeUiFont(QString::fromWCharArray(dialog.fontFace), dialog.pointSize);
}

DialogBaseUnits BuildDialog(QWidget* dialog, const DialogTemplate& t, const ControlFactory& factory) {
    const QFont font = DialogTemplateFont(t);
    const DialogBaseUnits units = DialogBaseUnitsForFont(font);
    const QSize client(DluToPixelsX(t.cx, units), DluToPixelsY(t.cy, units));
    dialog->setWindowTitle(QString::fromWCharArray(CaptionText(t.caption)));
    // Set before any control exists, so that the children inherit the font and their size hints
    // fit it.
    dialog->setFont(font);
    ApplyWindowStyle(dialog, t, client);
    dialog->resize(client);

    QWidget* previousTabStop = nullptr;
    for (const DialogControlTemplate& control : t.controls) {
        QWidget* widget = factory ? factory(control, dialog) : nullptr;
        if (!widget) {
            widget = MakeStandardControl(control, dialog);
        }
        // A factory may use another parent or none. The control has to be a direct child, because
        // its template position is relative to the dialog.
        if (widget->parentWidget() != dialog) {
            widget->setParent(dialog);
        }
        widget->setObjectName(ObjectNameFor(control.id));
        widget->setProperty(kIdProperty, control.id);
        if (control.accessibleName) {
            widget->setAccessibleName(QString::fromWCharArray(CaptionText(control.accessibleName)));
        }
        widget->setEnabled(!(control.style & CS_DISABLED));
        ApplyFocusPolicy(widget, control);
        PlaceControl(widget, control, units);
        // The focus policy has to be applied before this test. Each tab stop is linked after the
        // previous one, which gives template order, also for widgets the factory created in its
        // own way.
        if (widget->focusPolicy() & Qt::TabFocus) {
            if (previousTabStop) {
                QWidget::setTabOrder(previousTabStop, widget);
            }
            previousTabStop = widget;
        }
    }
    return units;
}

void SetControlGeometry(QWidget* control, const QRect& geometry) {
    // Negative sizes become 0. A plain resize() afterwards stays bound to this size, so later size
    // changes have to come through here as well.
    control->setFixedSize(std::max(geometry.width(), 0), std::max(geometry.height(), 0));
    control->move(geometry.topLeft());
}

QWidget* ControlById(QWidget* dialog, int id) {
    return dialog ? dialog->findChild<QWidget*>(ObjectNameFor(id)) : nullptr;
}

int ControlIdOf(const QWidget* control) {
    const QVariant id = control ? control->property(kIdProperty) : QVariant();
    return id.isValid() ? id.toInt() : IDC_STATIC;
}

QWidget* ReplaceControl(QWidget* dialog, int id, QWidget* replacement) {
    QWidget* old = ControlById(dialog, id);
    if (!old || !replacement) {
        return nullptr;
    }
    // The parent comes first: the geometry is relative to it, and stackUnder works only between
    // siblings.
    replacement->setParent(old->parentWidget());
    SetControlGeometry(replacement, old->geometry());
    replacement->setObjectName(old->objectName());
    replacement->setProperty(kIdProperty, id);
    replacement->stackUnder(old);
    // setParent hides a widget, so visibility is set explicitly. isHidden is used because
    // isVisible is false for every child of a dialog not yet shown, which would leave the
    // replacement hidden for good.
    replacement->setVisible(!old->isHidden());
    // Comes last, since geometry, name, stacking and visibility are read from the old control.
    // Pointers to it are invalid from here on.
    delete old;
    return replacement;
}
