#pragma once
// Dialog templates as data: each control with its numeric id, kind, text and rectangle in dialog
// units, in template order (which is also the tab order). The dialog builder turns them into widgets.
#include <cstdint>
#include <span>

// Template numbers.
inline constexpr int IDD_MAIN_DIALOG = 1000;
inline constexpr int IDD_PARAM_DIALOG = 199;
// The review window of a recording.
inline constexpr int IDD_REVIEW_DIALOG = 2000;

// Id of controls that code never addresses (captions, group boxes).
inline constexpr int IDC_STATIC = -1;

enum class ControlKind {
    Static,           // plain text label
    OwnerDrawnStatic, // a static the window replaces or adopts (indicator labels, chart)
    PushButton,
    RadioButton,
    Edit,         // single-line edit
    DropDownList, // non-editable combo box; the rectangle's height includes the dropped list
    GroupBox,
};

// Control styles, OR-ed.
enum ControlStyle : std::uint32_t {
    CS_NONE = 0,
    CS_DISABLED = 1u << 0,
    CS_CENTER = 1u << 1,      // static text centred horizontally
    CS_AUTOHSCROLL = 1u << 2, // edit scrolls horizontally
    CS_NUMBER = 1u << 3,      // edit accepts digits only
    CS_TABSTOP = 1u << 4,
    CS_BORDER = 1u << 5,
};

// Dialog window styles, OR-ed.
enum DialogStyle : std::uint32_t {
    DS_NONE = 0,
    DS_VISIBLE = 1u << 0,
    DS_CAPTION = 1u << 1,
    DS_SYSMENU = 1u << 2,
    DS_THICKFRAME = 1u << 3, // sizing border
    DS_MINIMIZEBOX = 1u << 4,
    DS_MAXIMIZEBOX = 1u << 5,
    DS_CENTER = 1u << 6,     // centred on screen when shown
    DS_MODALFRAME = 1u << 7, // fixed dialog frame
};

// One control; x, y, cx, cy in dialog units.
struct DialogControlTemplate {
    int id;
    ControlKind kind;
    const wchar_t* text; // template text; may be empty
    int x, y, cx, cy;
    std::uint32_t style;                     // ControlStyle bits
    const wchar_t* accessibleName = nullptr; // for controls without text of their own (edits, lists)
};

struct DialogTemplate {
    int id;
    const wchar_t* caption;
    const wchar_t* fontFace;
    int pointSize;
    int cx, cy;                                      // client size in dialog units
    std::uint32_t style;                             // DialogStyle bits
    std::span<const DialogControlTemplate> controls; // template order = tab order
};

// The template numbered id (IDD_MAIN_DIALOG, IDD_PARAM_DIALOG, IDD_REVIEW_DIALOG); null for an unknown
// number.
const DialogTemplate* FindDialogTemplate(int id);

// The first control of the template with this id; null when there is none.
const DialogControlTemplate* FindControlTemplate(const DialogTemplate& dialog, int id);
