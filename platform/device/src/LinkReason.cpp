/*
 * Classifies why a serial port could not be opened or stopped working, and puts that reason into
 * words for the user. OpenFailureReason sorts the errno of a failed open into coarse reasons;
 * LinkReasonWords turns a reason back into text, adding the system's error text only where the
 * reason alone says too little.
 */
#include "device/LinkReason.h"

#include <cerrno>
#include <cstring>

#include "common/PortGroup.h"

// An errno without a case of its own, such as EINVAL, becomes OpenFailed, whose words then carry
// the strerror text so the detail is not lost.
LinkReason OpenFailureReason(int error) {
    switch (error) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return LinkReason::NotPresent;
    case EACCES:
    case EPERM:
        return LinkReason::NoPermission;
    case EBUSY:
        return LinkReason::Busy;
    default:
        return LinkReason::OpenFailed;
    }
}

std::string LinkReasonWords(LinkReason reason, int error, const std::string& path) {
    // An error of 0 means no errno is known; without the test the text would end in strerror's
    // words for success.
    const auto withErrno = [error](const char* what) {
        return error != 0 ? std::string(what) + ": " + std::strerror(error) : std::string(what);
    };
    switch (reason) {
    case LinkReason::None:
        return "the port is closed";
    case LinkReason::NotPresent:
        return "not present (unplugged, closed, or the simulator stopped)";
    case LinkReason::NoPermission: {
        const std::string group = path.empty() ? std::string() : SerialPortAccessGroup(path);
        if (group.empty()) {
            // A node no group may open (root's, 0600): joining a group is advice that cannot help.
            if (const auto owner = ReadSerialPortOwnership(path)) {
                return "no permission: it belongs to " + owner->owner + ":" + owner->group + " with mode " +
                       owner->mode + ", so joining a group would not let you open it (ask the administrator)";
            }
            return "no permission (join the group that owns it, usually dialout)";
        }
        return "no permission: your user is not in its group " + group + " (sudo usermod -aG " + group +
               " $USER, then log out and in again)";
    }
    case LinkReason::Busy:
        return "busy (in use by another program)";
    case LinkReason::OpenFailed:
        return withErrno("cannot be opened");
    case LinkReason::HungUp:
        return "the line hung up (POLLHUP)";
    case LinkReason::LineEnded:
        return "the line reached its end";
    case LinkReason::ReadFailed:
        return withErrno("reading from the line failed");
    case LinkReason::SendFailed:
        return withErrno("the line failed while sending");
    }
    // Reached only by a value outside the cases above. The switch has no default, so a compiler
    // can warn when a new enumerator lacks its words.
    return withErrno("unknown failure");
}
