#pragma once
// Keeps a window's layout proportional to its size: Init records every descendant's geometry and
// font, Resize moves and sizes them in proportion to a new client size and scales their fonts by
// the smaller ratio. Every Resize scales from the recorded values, so rounding never accumulates.
#include <QFont>
#include <QPointer>
#include <QWidget>
#include <optional>
#include <vector>

class CWndResizeTool {
public:
    CWndResizeTool() = default;
    virtual ~CWndResizeTool() = default;
    CWndResizeTool(const CWndResizeTool&) = delete;
    CWndResizeTool& operator=(const CWndResizeTool&) = delete;

    // Forgets any earlier records, then records parent's client size and, depth first, every
    // descendant widget (top-level windows such as popups excluded) with its geometry in its own
    // parent's coordinates and its font.
    void Init(QWidget* parent);

    // Rescales every recorded widget that still exists for a client area of cx x cy. Writes the
    // horizontal and vertical ratios to fx and fy (where given) and returns 1; returns 0 with
    // both ratios 1.0 when Init has not run or the client area it recorded was empty.
    int Resize(int cx, int cy, double* fx = nullptr, double* fy = nullptr);

    // Number of widgets recorded by the last Init.
    int GetItemCount() const { return int(m_ItemList.size()); }

    // A font's height the way a Windows logical font gives it: the negative character height in
    // pixels at the device's vertical resolution (dpiY); 0 for a font without a usable size.
    static int LogFontHeight(const QFont& font, int dpiY);

private:
    struct WndResizeItem {
        QPointer<QWidget> hWnd;
        int left = 0;
        int top = 0;
        int right = 0;
        int bottom = 0;
        QFont lfOrig;               // the font at Init
        int lfHeight = 0;           // its logical height; 0: the font is left alone
        std::optional<QFont> hFont; // the font the last Resize gave the widget
    };

    void RecordChildren(QWidget* parent);
    static void ApplyScaledFont(WndResizeItem& item, double m);

    int m_bInit = 0;
    QPointer<QWidget> m_hWnd;
    std::vector<WndResizeItem> m_ItemList;
    int m_nWidth = 0;
    int m_nHeight = 0;
};
