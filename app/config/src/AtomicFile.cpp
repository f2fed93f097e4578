#include "AtomicFile.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The file that writing to path would change: the target of a symbolic link, else path itself.
std::string ResolveTarget(const char* path) {
    struct stat link {};
    if (lstat(path, &link) == 0 && S_ISLNK(link.st_mode)) {
        char resolved[PATH_MAX];
        if (realpath(path, resolved) != nullptr) {
            return resolved;
        }
    }
    return path;
}

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Gives the new file the old one's permissions and owner, so a save changes only the content.
void KeepModeAndOwner(int fd, const std::string& target) {
    struct stat old {};
    if (stat(target.c_str(), &old) != 0) {
        return;
    }
    if (fchmod(fd, old.st_mode & 07777) != 0 || fchown(fd, old.st_uid, old.st_gid) != 0) {
        // Not ours to change (another owner): the new file keeps our defaults.
    }
}

bool WriteAndSync(int fd, const void* data, std::size_t size) {
    FILE* stream = fdopen(fd, "wb");
    if (stream == nullptr) {
        close(fd);
        return false;
    }
    bool ok = size == 0 || std::fwrite(data, 1, size, stream) == size;
    ok = std::fflush(stream) == 0 && ok;
    ok = !std::ferror(stream) && ok;
    ok = fsync(fileno(stream)) == 0 && ok;
    ok = std::fclose(stream) == 0 && ok;
    return ok;
}

// Makes the rename itself durable.
void SyncFolder(const std::string& folder) {
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

} // namespace

bool ReplaceFileAtomically(const char* path, const void* data, std::size_t size) {
    if (path == nullptr || *path == '\0' || (data == nullptr && size != 0)) {
        return false;
    }
    const std::string target = ResolveTarget(path);
    const std::string temp = target + "." + std::to_string(getpid()) + ".tmp";
    const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        return false;
    }
    KeepModeAndOwner(fd, target);
    if (!WriteAndSync(fd, data, size) || std::rename(temp.c_str(), target.c_str()) != 0) {
        unlink(temp.c_str());
        return false;
    }
    SyncFolder(FolderOf(target));
    return true;
}
