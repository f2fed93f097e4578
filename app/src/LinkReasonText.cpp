/*
 * Turns a link failure into a sentence from the string table for the user. An open failure arrives
 * as a bare errno and is classified here first, while the loss of an open port comes with its
 * reason already chosen. The system's own words for the errno are added only where the reason
 * alone does not tell the cause.
 */
#include "LinkReasonText.h"

#include <cstring>

#include "WindowTexts.h"
#include "common/PortGroup.h"
#include "common/Strings.h"
#include "resources/StringTable.h"

namespace {

// The C library's words for an errno; the string table has no text per errno.
std::wstring ErrnoWords(int error) {
    return Utf8ToWide(std::strerror(error));
}

} // namespace

std::wstring OpenFailureReasonText(int error, const std::string& portPath, bool asCaption) {
    const auto FormatText = [asCaption](int id, std::initializer_list<std::wstring> args) {
        return asCaption ? window_text::FormatCaption(id, args) : window_text::FormatText(id, args);
    };
    const std::wstring port = Utf8ToWide(portPath);
    switch (OpenFailureReason(error)) {
    case LinkReason::NotPresent:
        return FormatText(IDS_PORT_NOT_PRESENT, {port});
    case LinkReason::Busy:
        return FormatText(IDS_PORT_BUSY, {port});
    case LinkReason::NoPermission: {
        const std::string group = SerialPortAccessGroup(portPath);
        if (group.empty()) {
            // A node no group may open (root's, 0600): joining a group is advice that cannot help.
            if (const auto owner = ReadSerialPortOwnership(portPath)) {
                // Owner and group are joined as in "root:root", with the mode as a separate
                // argument.
                return FormatText(IDS_PORT_NO_GROUP_HELPS,
                                  {port, Utf8ToWide(owner->owner + ":" + owner->group), Utf8ToWide(owner->mode)});
            }
            // Reached when the ownership cannot be read either, so only the port is named.
            return FormatText(IDS_PORT_NO_PERMISSION, {port});
        }
        const std::wstring wideGroup = Utf8ToWide(group);
        // The group is passed twice: once to name it, once for the command that adds the user.
        return FormatText(IDS_NO_PORT_PERMISSION, {port, wideGroup, wideGroup});
    }
    default:
        return FormatText(IDS_PORT_OPEN_FAILED, {port, ErrnoWords(error)});
    }
}

std::wstring LostReasonText(LinkReason reason, int error) {
    using window_text::FormatText;
    switch (reason) {
    case LinkReason::HungUp:
        return FormatText(IDS_LOST_HUNG_UP, {});
    case LinkReason::LineEnded:
        return FormatText(IDS_LOST_LINE_ENDED, {});
    case LinkReason::ReadFailed:
        return FormatText(IDS_LOST_READ_FAILED, {ErrnoWords(error)});
    case LinkReason::SendFailed:
        return FormatText(IDS_LOST_SEND_FAILED, {ErrnoWords(error)});
    // Any other reason lands here, and its errno is dropped.
    default:
        return FormatText(IDS_LOST_PORT_CLOSED, {});
    }
}
