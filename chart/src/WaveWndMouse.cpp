// The chart window's mouse interaction: value and time zoom, drags, view reset and the value tip.
// Every feature sits behind its own switch; with all switches off only the tracking runs.
#include <QLabel>
#include <QMouseEvent>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "WaveText.h"
#include "chart/WaveWnd.h"

namespace {

POINT ToPoint(const QPointF& p) {
    // toPoint rounds to the nearest pixel instead of cutting off the fraction.
    const QPoint q = p.toPoint();
    return POINT{q.x(), q.y()};
}

bool PtInRect(const RECT& r, const POINT& p) {
    // The right and bottom edges lie outside: a rectangle from 40 to 360 holds x = 359 but not
    // 360.
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

// a mod n in 0 .. n-1 also for a negative a.
int PositiveMod(long long a, int n) {
    // For a = -3 and n = 10 the first remainder is -3, adding 10 gives 7, and 7 is the result. n
    // must be positive.
    return int(((a % n) + n) % n);
}

} // namespace

bool CWaveWnd::AnyCurveVisible() const {
    for (int i = 0; i < m_nCurveCount; ++i) {
        if (m_curves[i].bVisible) {
            return true;
        }
    }
    return false;
}

bool CWaveWnd::InteractionEnabled() const {
    // The value tip does not count here: with the tip alone switched on, presses and double clicks
    // change nothing.
    return m_bWheelValue || m_bDragValue || m_bWheelTime || m_bDragTime;
}

void CWaveWnd::EnableMouseZoom(BOOL value, BOOL time) {
    m_bWheelValue = value ? 1 : 0;
    m_bWheelTime = time ? 1 : 0;
}

void CWaveWnd::EnableMouseDrag(BOOL value, BOOL time) {
    m_bDragValue = value ? 1 : 0;
    m_bDragTime = time ? 1 : 0;
}

void CWaveWnd::EnableValueTip(BOOL on) {
    m_bTipEnabled = on ? 1 : 0;
    if (!m_bTipEnabled && m_bTipShown) {
        HideTip();
    }
}

void CWaveWnd::SetValueTipFormat(int curve, const QString& format) {
    if (curve >= 0 && curve < WAVE_MAX_CURVES) {
        // The format is not checked here. FormatValueTip returns an empty text for an unsuitable
        // one, and ShowTip then hides the label.
        m_strTipFormat[std::size_t(curve)] = format;
    }
}

void CWaveWnd::SetTipTextHandler(IWaveTipHandler* handler, void* context) {
    m_pTipHandler = handler;
    m_pTipContext = context;
}

// ---- Shared view changes ------------------------------------------------------------------

void CWaveWnd::SetAllValueRanges(double minValue, double maxValue) {
    // Hidden and unused slots get the range too. DragValueStep and ZoomValue read it back from
    // slot 0 alone and rely on the slots being alike.
    for (int i = 0; i < WAVE_MAX_CURVES; ++i) {
        m_curves[i].buffer.SetValueRange(minValue, maxValue);
    }
    Strip(AxisLeft).coord.SetRange(minValue, maxValue);
    Strip(AxisRight).coord.SetRange(minValue, maxValue);
}

void CWaveWnd::SetAllViewOffsets(int offset) {
    for (int i = 0; i < WAVE_MAX_CURVES; ++i) {
        m_curves[i].buffer.SetViewOffset(offset);
    }
}

void CWaveWnd::SetTimeStripRange(double first, double last) {
    // Both time strips get the same range, which is why DragTimeStep can read it from the top one.
    Strip(AxisTop).coord.SetRange(first, last);
    Strip(AxisBottom).coord.SetRange(first, last);
}

void CWaveWnd::ResetView() {
    // Returns to the value range last given to SetValueRange and the time range last recorded by
    // SetWindowLength or SetXRange, at zoom 1 and without an offset.
    Strip(AxisLeft).coord.SetRange(m_dDefMin, m_dDefMax);
    Strip(AxisRight).coord.SetRange(m_dDefMin, m_dDefMax);
    m_nViewOffset = 0;
    SetTimeStripRange(m_dXFirst, m_dXLast);
    m_dZoom = 1.0;
    for (int i = 0; i < WAVE_MAX_CURVES; ++i) {
        m_curves[i].buffer.SetViewPages(1);
    }
    for (int i = 0; i < WAVE_MAX_CURVES; ++i) {
        m_curves[i].buffer.SetValueRange(m_dDefMin, m_dDefMax);
        m_curves[i].buffer.SetViewOffset(0);
    }
    Redraw();
}

// ---- Buttons and moves --------------------------------------------------------------------

void CWaveWnd::mousePressEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() != Qt::LeftButton || !InteractionEnabled()) {
        return;
    }
    // Qt keeps delivering moves to the chart while the button is held (an implicit capture).
    m_ptDrag = ToPoint(event->position());
    m_bDragging = 1;
    // The flags raise the threshold of the first step on each axis from 1 to 10 pixels, so a
    // slightly shaky click does not pan the view.
    m_bFirstStepX = 1;
    m_bFirstStepY = 1;
}

void CWaveWnd::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() != Qt::LeftButton || !InteractionEnabled()) {
        return;
    }
    m_bDragging = 0;
    m_bFirstStepX = 0;
    m_bFirstStepY = 0;
}

void CWaveWnd::mouseDoubleClickEvent(QMouseEvent* event) {
    event->accept();
    // Qt delivers this event in place of the second press, so a double click resets the view
    // without starting a new drag.
    if (event->button() == Qt::LeftButton && InteractionEnabled()) {
        ResetView();
    }
}

void CWaveWnd::mouseMoveEvent(QMouseEvent* event) {
    event->accept();
    const POINT p = ToPoint(event->position());
    if (AnyCurveVisible() && m_bDragging) {
        if (m_bDragValue) {
            DragValueStep(p);
        }
        if (m_bDragTime) {
            DragTimeStep(p);
        }
        // The tip is neither moved nor refreshed during a drag.
        return;
    }
    // Qt always sends the leave event; the flag records that the chart is waiting for it.
    m_bTracking = 1;
    if (!m_bTipEnabled) {
        return;
    }
    if (!PtInRect(m_rcPlot, p)) {
        HideTip();
        return;
    }
    // A move that rounds to the same pixel would find the same sample, so the search through the
    // curves is spared.
    if (p == m_ptMouse) {
        return;
    }
    m_ptMouse = p;
    UpdateValueTip();
}

void CWaveWnd::leaveEvent(QEvent* event) {
    m_bTracking = 0;
    QWidget::leaveEvent(event);
    if (m_bTipEnabled && m_bTipShown) {
        HideTip();
    }
}

void CWaveWnd::DragValueStep(const POINT& p) {
    const int dy = p.y - m_ptDrag.y;
    if (std::abs(dy) <= (m_bFirstStepY ? 10 : 1) || m_rcPlot.Height() <= 0) {
        return;
    }
    m_bFirstStepY = 0;
    // The reference point moves along with each step, so dy is the distance since the last step
    // and not since the press.
    m_ptDrag.y = p.y;
    double minValue = 0.0;
    double maxValue = 0.0;
    m_curves[0].buffer.GetValueRange(&minValue, &maxValue);
    // Dragging down one plot height moves the range up one span: the curves follow the pointer.
    const double d = (maxValue - minValue) / m_rcPlot.Height() * dy;
    // With a range of 0 to 100 on a plot 200 pixels high, dy = 20 gives d = 10 and the new range
    // 10 to 110. A value of 50 moves from row 100 to row 120.
    SetAllValueRanges(minValue + d, maxValue + d);
    Redraw();
}

void CWaveWnd::DragTimeStep(const POINT& p) {
    const int dx = p.x - m_ptDrag.x;
    if (std::abs(dx) <= (m_bFirstStepX ? 10 : 1) || m_nClientWidth <= 0) {
        return;
    }
    const int n = m_nWindowLength;
    // With 1000 samples at zoom 2, 500 are visible. On a client 400 pixels wide a move of 3 pixels
    // is 3.75 samples, cut to a shift of 3.
    const double visible = n / m_dZoom;
    // The whole client width, not the plot's, converts pixels into samples.
    const double shiftD = std::trunc(dx * visible / m_nClientWidth);
    // Too small a move is kept: m_ptDrag stays, so small moves add up to a shift.
    if (shiftD == 0.0 || std::fabs(shiftD) >= std::trunc(visible)) {
        return;
    }
    const int shift = int(shiftD);
    m_bFirstStepX = 0;
    m_ptDrag.x = p.x;
    const CWaveCoordinate& top = Strip(AxisTop).coord;
    // The strips move against the pointer: a shift of 5 turns 0 to 999 into -5 to 994. The offset,
    // in contrast, is brought back into 0 to n - 1.
    SetTimeStripRange(top.GetMin() - shift, top.GetMax() - shift);
    // Dragging right shows older samples; after N samples of panning the view is back at the
    // newest data. Zoomed out, a shift can exceed N, so the wrap stays non-negative.
    m_nViewOffset = PositiveMod(static_cast<long long>(m_nViewOffset) + n + shift, n);
    SetAllViewOffsets(m_nViewOffset);
    Redraw();
}

// ---- Wheel ---------------------------------------------------------------------------------

void CWaveWnd::wheelEvent(QWheelEvent* event) {
    const int delta = event->angleDelta().y();
    const POINT p = ToPoint(event->position());
    const bool ours =
        (m_bWheelValue || m_bWheelTime) && delta != 0 && PtInRect(m_rcPlot, p) && AnyCurveVisible();
    if (!ours) {
        // An ignored event goes on to the parent widget, so a surrounding scroll area can still
        // scroll. A purely horizontal wheel movement ends here too, as its y delta is 0.
        event->ignore();
        return;
    }
    const bool ctrl = (event->modifiers() & Qt::ControlModifier) != 0;
    if (m_bWheelTime && ctrl) {
        ZoomTime(p, delta);
    } else if (m_bWheelValue) {
        ZoomValue(p, delta);
    } else {
        event->ignore();
        return;
    }
    event->accept();
}

void CWaveWnd::ZoomTime(const POINT& p, int delta) {
    const int n = m_nWindowLength;
    const int pw = m_rcPlot.Width();
    // The next division is by pw - 1, so a plot one pixel wide must stop here.
    if (pw < 2) {
        return;
    }
    const double spp = double(n - 1) / (pw - 1) / m_dZoom; // samples per pixel
    const int mx = p.x - m_rcPlot.left;
    // The anchor is the sample under the pointer. With n = 1001, a plot 501 wide, zoom 1 and
    // offset 0, spp is 2, and the pointer at mx = 100 gives sample 200.
    const int anchor = PositiveMod(std::llround((n - m_nViewOffset) + mx * spp) + n, n);
    const double f = delta > 0 ? 1.25 : 0.8;
    const double z = f * m_dZoom;
    // A step beyond the limits is dropped whole, not cut to the limit. The view spans at most
    // eight windows and at least two samples.
    if (z < 0.125 || z > n * 0.5) {
        return;
    }
    m_dZoom = z;
    // Zoomed out, a buffer has to supply more than one window: zoom 0.8 needs 1.25 windows, hence
    // 2 pages.
    const int pages = int(std::ceil(1.0 / z));
    for (int i = 0; i < WAVE_MAX_CURVES; ++i) {
        m_curves[i].buffer.SetViewPages(pages);
    }
    // The anchor sample stays under the pointer.
    const long long g = static_cast<long long>(std::trunc(spp / f * mx + (n - anchor)));
    // Continuing the numbers above, zooming in gives g = 160 + 801 = 961 and first = 40. The strip
    // then runs from 40 to 840, and a fifth of the way along it still reads 200. The start is
    // derived from the range at zoom 1, not from what the strips show now.
    const double first = m_dXFirst - double(g) + n;
    SetTimeStripRange(first, first + (m_dXLast - m_dXFirst) / z);
    m_nViewOffset = PositiveMod(g + n, n);
    SetAllViewOffsets(m_nViewOffset);
    Redraw();
}

void CWaveWnd::ZoomValue(const POINT& p, int delta) {
    const int ph = m_rcPlot.Height();
    if (ph <= 0) {
        return;
    }
    double minValue = 0.0;
    double maxValue = 0.0;
    m_curves[0].buffer.GetValueRange(&minValue, &maxValue);
    // v is the value under the pointer, and it keeps its row. With a range of 0 to 100 on 200
    // pixels and the pointer 50 below the top, v is 75. Zooming in shrinks the parts above and
    // below from 25 and 75 to 20 and 60, so the range becomes 15 to 95.
    const double v = maxValue + (minValue - maxValue) / ph * (p.y - m_rcPlot.top);
    double up = maxValue - v;
    double down = v - minValue;
    const double f = delta > 0 ? 1.0 / 1.25 : 1.25;
    up *= f;
    down *= f;
    SetAllValueRanges(v - down, v + up);
    Redraw();
}

// ---- Value tip -----------------------------------------------------------------------------

void CWaveWnd::EnsureToolTip() {
    if (m_tip) {
        return;
    }
    // The label has two owners, the member and the parent widget. The member is destroyed before
    // the QWidget base deletes its children, and the label leaves the child list at that point, so
    // it is deleted once.
    m_tip = std::make_unique<QLabel>(this, Qt::ToolTip);
    m_tip->setObjectName(QStringLiteral("waveValueTip"));
    m_tip->setForegroundRole(QPalette::ToolTipText);
    m_tip->setBackgroundRole(QPalette::ToolTipBase);
    m_tip->setAutoFillBackground(true);
    m_tip->setFrameStyle(QFrame::Box | QFrame::Plain);
    m_tip->setMargin(2);
    // Text from a handler may contain '<' or '&'; as plain text it is shown literally and not read
    // as markup.
    m_tip->setTextFormat(Qt::PlainText);
    m_tip->hide();
}

QString CWaveWnd::TipText(int curve, int sampleNumber, double value) const {
    // A handler replaces the formats of all curves; they are not used as a fallback when it
    // returns an empty text.
    if (m_pTipHandler) {
        return m_pTipHandler->GetTipText(curve, sampleNumber, value, m_pTipContext);
    }
    return wave::FormatValueTip(m_strTipFormat[std::size_t(curve)], sampleNumber, value);
}

void CWaveWnd::UpdateValueTip() {
    const int dx = m_ptMouse.x - m_rcPlot.left;
    const int dy = m_ptMouse.y - m_rcPlot.top;
    // Looks for the visible curve whose sample at the pointer's column is vertically nearest. Rows
    // count from the top of the plot, like dy, and a distance of a full client height or more does
    // not qualify.
    double best = m_nClientHeight;
    int slot = -1;
    int number = 0;
    double value = 0.0;
    for (int i = 0; i < m_nCurveCount; ++i) {
        int n = 0, type = 0;
        double v = 0.0, row = 0.0;
        if (!m_curves[i].bVisible ||
            !m_curves[i].buffer.GetSampleAt(m_rcPlot, m_dZoom, dx, &n, &type, &v, &row)) {
            continue;
        }
        const double d = std::fabs(dy - row);
        if (d < best) { // strictly closer: on a tie the lower slot keeps the tip
            best = d;
            slot = i;
            number = n;
            value = v;
        }
    }
    if (slot < 0) {
        return;
    }
    const int n = m_nWindowLength;
    // Turns the position in the view into a sample number within the window. With n = 1000, offset
    // 10 and number 20 this is (990 + 20) % 1000 = 10; the inner remainder turns n into 0 when the
    // offset is 0.
    const int sample = ((n - m_nViewOffset) % n + number) % n;
    ShowTip(TipText(slot, sample, value));
}

void CWaveWnd::ShowTip(const QString& text) {
    EnsureToolTip();
    m_tip->setText(text);
    m_bTipShown = 1;
    if (text.isEmpty()) {
        m_tip->hide(); // an empty tip shows nothing
        return;
    }
    // The size must follow the new text before the label is shown. The position is in screen
    // coordinates, because a tool tip is a window of its own, and the shift keeps it clear of the
    // pointer.
    m_tip->adjustSize();
    m_tip->move(mapToGlobal(QPoint(m_ptMouse.x, m_ptMouse.y)) + QPoint(12, 20));
    m_tip->show();
}

void CWaveWnd::HideTip() {
    // Moves outside the plot call this before a tip has ever been shown, when the label does not
    // exist yet.
    if (m_tip) {
        m_tip->hide();
    }
    m_bTipShown = 0;
}
