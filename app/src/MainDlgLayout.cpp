// The main window follows its size: every control in proportion, the distance fonts by the
// smaller ratio, and the chart afresh at the new scale.
#include <algorithm>
#include <cmath>

#include "app/PresenceDisplay.h"
#include "app/ZELK_Drelo7_Pem4ToolDlg.h"
#include "controls/ColorStatic.h"

void CZELK_Drelo7_Pem4ToolDlg::OnSize(int type, int cx, int cy) {
    if (type == SIZE_MINIMIZED || !m_bCreated || m_bDestroyed) {
        return;
    }
    double fx = 1.0;
    double fy = 1.0;
    if (!m_resizeTool.Resize(cx, cy, &fx, &fy)) {
        return;
    }
    const double scale = std::min(fx, fy);
    // The size event of the first show reports the size the display was just reset for: the chart
    // would be set up again exactly as it is.
    const bool displayUnchanged = scale == m_dScale && QSize(cx, cy) == m_displayResetSize;
    m_dScale = scale;
    m_distanceLabel->SetFontSize(ScaledFontSize(40));
    m_unitLabel->SetFontSize(ScaledFontSize(30));
    m_distanceLabel->update();
    m_unitLabel->update();
    if (!displayUnchanged) {
        ResetDisplay();
    }
}

int CZELK_Drelo7_Pem4ToolDlg::ScaledFontSize(int size) const {
    return ::ScaledFontSize(size, m_dScale);
}
