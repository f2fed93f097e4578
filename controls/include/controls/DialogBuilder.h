#pragma once
// Turns a dialog template into child widgets: dialog units become pixels by the dialog manager's
// rule from the template font, and every control keeps its numeric id (dynamic property
// "controlId", object name "ctl<id>") so code and tests find it by number.
#include <QRect>
#include <functional>

#include "resources/DialogTemplate.h"

class QFont;
class QWidget;

// Horizontal and vertical dialog base units of a font, in pixels: the average width of the
// letters A-Z a-z and the character height.
struct DialogBaseUnits {
    int cx = 0;
    int cy = 0;
};

// Base units of a font as the dialog manager measures them.
DialogBaseUnits DialogBaseUnitsForFont(const QFont& font);

// x dialog units in pixels: dlu * cx / 4, rounded half away from zero.
int DluToPixelsX(int dlu, const DialogBaseUnits& units);
// y dialog units in pixels: dlu * cy / 8, rounded half away from zero.
int DluToPixelsY(int dlu, const DialogBaseUnits& units);
// A rectangle (x, y, width, height) in dialog units converted to pixels.
QRect MapDialogRect(const QRect& dluRect, const DialogBaseUnits& units);

// The template's font with its face resolved to an installed family.
QFont DialogTemplateFont(const DialogTemplate& dialog);

// Makes the widget for a control; return null to get the standard widget for its kind.
using ControlFactory = std::function<QWidget*(const DialogControlTemplate& control, QWidget* parent)>;

// Gives dialog the template's caption, font, window style and client size, and creates every
// control as a direct child in template order (which becomes the tab order). Texts, captions and
// accessible names are the template's as CaptionText shows them (English with Captions="ENG"). Owner-drawn statics
// become CColorStatic labels showing the template text unless the factory makes them.
// Returns the base units used.
DialogBaseUnits BuildDialog(QWidget* dialog, const DialogTemplate& dialogTemplate,
                            const ControlFactory& factory = {});

// Gives a control of a dialog without layout its place. Between placements its size is held
// fixed, as a dialog control's is: otherwise every text change (a label's new number, thousands a
// second at the module's line rate) would ask the dialog for a layout pass it never needs.
void SetControlGeometry(QWidget* control, const QRect& geometry);

// The control with this id among dialog's descendants; null when there is none.
QWidget* ControlById(QWidget* dialog, int id);

// The id a control was built with; IDC_STATIC for a widget that has none.
int ControlIdOf(const QWidget* control);

// Puts replacement where the control with this id stands (same parent, geometry, id, stacking
// and visibility) and deletes the old control. Returns replacement, or null (and takes no
// ownership) when there is no such control.
QWidget* ReplaceControl(QWidget* dialog, int id, QWidget* replacement);
