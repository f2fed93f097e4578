// The live presence display: the picture of the state, the two state buttons and the distance.
#include <QRadioButton>
#include <string>

#include "app/ZELK_Drelo7_Pem4ToolDlg.h"
#include "controls/ColorStatic.h"

int CZELK_Drelo7_Pem4ToolDlg::OnRadarState() {
    UpdateStateDisplay();
    return 1;
}

void CZELK_Drelo7_Pem4ToolDlg::UpdateStateDisplay() {
    // The values may come from two consecutive frames; each is the newest the reader stored.
    ShowPresence(m_nRadarState.load());
    const std::wstring text = std::to_wstring(m_nDistance.load());
    m_distanceLabel->SetWindowText(text.c_str());
    m_distanceLabel->update();
}

void CZELK_Drelo7_Pem4ToolDlg::ShowPresence(int state) {
    // States other than moving (1) and motionless (2) show as nobody.
    m_motionButton->setChecked(state == 1);
    m_motionlessButton->setChecked(state == 2);
    m_indicator->SetImage(GetPresenceImage(state));
}
