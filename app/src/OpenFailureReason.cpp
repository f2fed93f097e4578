/*
 * Picks the text for a failed open: permission advice when a refused port has a known group,
 * otherwise the library's own words.
 */
#include "OpenFailureReason.h"

#include <cerrno>

#include "WindowTexts.h"
#include "common/PortGroup.h"
#include "common/Strings.h"
#include "resources/StringTable.h"

std::wstring OpenFailureReasonText(int error, const std::string& libraryText, const std::string& portPath) {
    if (error == EACCES || error == EPERM) {
        const std::string group = SerialPortAccessGroup(portPath);
        // Without a group name there is no membership to advise.
        if (!group.empty()) {
            const std::wstring wideGroup = Utf8ToWide(group);
            return window_text::FormatText(IDS_NO_PORT_PERMISSION,
                                           {Utf8ToWide(portPath), wideGroup, wideGroup});
        }
    }
    return Utf8ToWide(libraryText);
}
