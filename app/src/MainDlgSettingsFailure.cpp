// What the main window says when its close cannot save appConfig.xml.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "WindowTexts.h"
#include "app/TerminationSignals.h"
#include "app/ZELK_Drelo7_Pem4ToolDlg.h"
#include "common/DbgOutput.h"
#include "common/Strings.h"
#include "common/System.h"
#include "config/AppConfig.h"
#include "controls/MessageBox.h"
#include "resources/StringTable.h"

void CZELK_Drelo7_Pem4ToolDlg::ReportSettingsNotSaved(int error) {
    const std::string path = GetAppConfigPath();
    // A file the user write-protected is left alone on purpose: nothing to say.
    if (!path.empty() && IsWriteProtectedUtf8(path)) {
        return;
    }
    // A FIFO, a device or a link to nothing there is never written: the refusal says what is there.
    const std::string& refusal = AppConfigDocument().LastSaveRefusal();
    const std::string reason =
        !refusal.empty() ? refusal
                         : (path.empty() ? std::string("no folder for appConfig.xml (no home folder)")
                                         : "cannot write " + path) +
                               ": " + std::strerror(error != 0 ? error : EIO);
    DbgOutputA(0, "Settings not saved: %s\r\n", reason.c_str());
    // A logout or kill waits for no one: the reason goes to standard error instead.
    if (CTerminationSignals::WasRequested()) {
        std::fprintf(stderr, "ZELK_Drelo7_Pem4Tool: settings not saved: %s\n", reason.c_str());
        return;
    }
    ShowMessageBox(this, window_text::FormatText(IDS_SETTINGS_NOT_SAVED, {Utf8ToWide(reason)}).c_str(),
                   LoadStringW(IDS_CAPTION_ERROR), MessageBoxKind::Error);
}
