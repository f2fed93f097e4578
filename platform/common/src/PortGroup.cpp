/*
 * Reads who owns a serial port's device file and which group could open it. Both public functions
 * stat the path and turn ids into names through the account databases. They differ on a missing
 * name: SerialPortAccessGroup returns an empty string, ReadSerialPortOwnership falls back to the
 * number.
 */
#include "common/PortGroup.h"

#include <cstdio>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <vector>

namespace {

std::string GroupName(gid_t gid) {
    struct group entry {};
    struct group* found = nullptr;
    // The entry's strings are stored in this buffer, so the name must be copied into the returned
    // string before the function ends.
    std::vector<char> buffer(16384);
    if (getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
        found->gr_name == nullptr) {
        return {};
    }
    return found->gr_name;
}

std::string UserName(uid_t uid) {
    struct passwd entry {};
    struct passwd* found = nullptr;
    std::vector<char> buffer(16384);
    // A missing entry returns 0 with found left null, so both have to be tested.
    if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
        found->pw_name == nullptr) {
        return {};
    }
    return found->pw_name;
}

} // namespace

std::string SerialPortAccessGroup(const std::string& path) {
    struct stat info {};
    if (path.empty() || stat(path.c_str(), &info) != 0) {
        return {};
    }
    // Joining root's group, or a group without read and write, would not open the port.
    if (info.st_gid == 0 || (info.st_mode & (S_IRGRP | S_IWGRP)) != (S_IRGRP | S_IWGRP)) {
        return {};
    }
    return GroupName(info.st_gid);
}

std::optional<SerialPortOwnership> ReadSerialPortOwnership(const std::string& path) {
    struct stat info {};
    if (path.empty() || stat(path.c_str(), &info) != 0) {
        return std::nullopt;
    }
    SerialPortOwnership ownership;
    ownership.owner = UserName(info.st_uid);
    if (ownership.owner.empty()) {
        ownership.owner = std::to_string(info.st_uid);
    }
    ownership.group = GroupName(info.st_gid);
    if (ownership.group.empty()) {
        ownership.group = std::to_string(info.st_gid);
    }
    char mode[8];
    // The mask drops the file type and keeps the permission, set-id and sticky bits: a character
    // device with mode 020660 gives "0660".
    std::snprintf(mode, sizeof mode, "%04o", unsigned(info.st_mode & 07777));
    ownership.mode = mode;
    return ownership;
}
