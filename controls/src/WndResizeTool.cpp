/*
 * Scales a window's controls and their fonts with its size. Init records the geometry and font of
 * each nested child at the current size, and Resize computes new values from those records rather
 * than from the last result, so rounding errors do not build up over repeated resizes. Init must
 * run once the controls are in place, and again if controls are added.
 */
#include "controls/WndResizeTool.h"

#include <algorithm>
#include <cmath>

#include "controls/DialogBuilder.h"

namespace {

// trunc toward zero, as the layout arithmetic requires.
int Trunc(double v) {
    return int(std::trunc(v));
}

} // namespace

// Gives the height in pixels as a negative number, the LOGFONT convention for character height: 9
// points at 96 dpi is -12. Zero means no size is known, and ApplyScaledFont then leaves the font
// alone.
int CWndResizeTool::LogFontHeight(const QFont& font, int dpiY) {
    if (font.pixelSize() > 0) {
        return -font.pixelSize();
    }
    if (font.pointSizeF() > 0 && dpiY > 0) {
        return -int(std::lround(font.pointSizeF() * dpiY / 72.0));
    }
    return 0;
}

void CWndResizeTool::Init(QWidget* parent) {
    m_ItemList.clear();
    m_bInit = 0;
    m_hWnd = parent;
    if (!parent) {
        m_nWidth = m_nHeight = 0;
        return;
    }
    m_nWidth = parent->width();
    m_nHeight = parent->height();
    RecordChildren(parent);
    m_bInit = 1;
}

void CWndResizeTool::RecordChildren(QWidget* parent) {
    for (QObject* object : parent->children()) {
        auto* child = qobject_cast<QWidget*>(object);
        // Popups and other top-level windows owned by a control are not part of the layout.
        if (!child || child->isWindow()) {
            continue;
        }
        WndResizeItem item;
        item.hWnd = child;
        const QRect g = child->geometry();
        item.left = g.x();
        item.top = g.y();
        // The right and bottom edges are exclusive; QRect::right() would be one pixel less.
        item.right = g.x() + g.width();
        item.bottom = g.y() + g.height();
        item.lfOrig = child->font();
        item.lfHeight = LogFontHeight(item.lfOrig, child->logicalDpiY());
        m_ItemList.push_back(std::move(item));
        // Nested children are recorded relative to their own parent, so the same ratios apply at
        // each level.
        RecordChildren(child);
    }
}

void CWndResizeTool::ApplyScaledFont(WndResizeItem& item, double m) {
    if (item.lfHeight == 0) {
        return;
    }
    // A height that truncates to 0 would mean "any size"; keep at least one pixel.
    const int height = std::min(Trunc(item.lfHeight * m), -1);
    QFont scaled = item.lfOrig;
    scaled.setPixelSize(-height);
    item.hFont = scaled;
    item.hWnd->setFont(*item.hFont);
}

int CWndResizeTool::Resize(int cx, int cy, double* fx, double* fy) {
    if (fx) {
        *fx = 1.0;
    }
    if (fy) {
        *fy = 1.0;
    }
    // With an empty client area at Init there is no ratio to scale by.
    if (!m_bInit || m_nWidth <= 0 || m_nHeight <= 0) {
        return 0;
    }
    QWidget* parent = m_hWnd.data();
    if (parent) {
        parent->setUpdatesEnabled(false);
    }
    const double rx = double(cx) / m_nWidth;
    const double ry = double(cy) / m_nHeight;
    // Fonts follow the smaller ratio, so text does not outgrow the tighter direction.
    const double m = std::min(rx, ry);
    for (WndResizeItem& item : m_ItemList) {
        if (!item.hWnd) {
            continue;
        }
        const int x = Trunc(item.left * rx);
        const int y = Trunc(item.top * ry);
        // Scaling the edges rather than the width keeps neighbours touching. With ratio 1.5, edges
        // 11 and 22 become 16 and 33, giving width 17, and a control starting at 22 also lands on
        // 33.
        const int w = Trunc(item.right * rx) - x;
        const int h = Trunc(item.bottom * ry) - y;
        // Controls from the dialog builder have a fixed size, which a plain setGeometry could not
        // change.
        SetControlGeometry(item.hWnd, QRect(x, y, w, h));
        ApplyScaledFont(item, m);
    }
    if (parent) {
        parent->setUpdatesEnabled(true);
        if (parent->isVisible()) {
            parent->repaint();
        }
    }
    if (fx) {
        *fx = rx;
    }
    if (fy) {
        *fy = ry;
    }
    return 1;
}
