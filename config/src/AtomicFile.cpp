#include "config/AtomicFile.h"

#include <cerrno>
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

// Gives the new file the old one's owner and group where the system allows (only a privileged
// saver may give a file away; any saver may choose one of its own groups), then its mode. The mode
// comes last because a change of owner clears the set-id bits.
void KeepModeOwnerAndGroup(int fd, const struct stat& old) {
    if (fchown(fd, old.st_uid, old.st_gid) != 0 && fchown(fd, uid_t(-1), old.st_gid) != 0) {
        // Not one of the saver's groups: the new file keeps the saver's group.
    }
    if (fchmod(fd, old.st_mode & 07777) != 0) {
        // The temporary file is the saver's own, so this does not fail in practice.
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

// The file's own inode rewritten: for a writable file in a folder that takes no new names.
bool RewriteInPlace(const std::string& target, const void* data, std::size_t size) {
    const int fd = open(target.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    if (ftruncate(fd, 0) != 0) {
        close(fd);
        return false;
    }
    return WriteAndSync(fd, data, size);
}

} // namespace

bool ReplaceFileAtomically(const char* path, const void* data, std::size_t size) {
    if (path == nullptr || *path == '\0' || (data == nullptr && size != 0)) {
        return false;
    }
    const std::string target = ResolveTarget(path);
    struct stat old {};
    const bool exists = stat(target.c_str(), &old) == 0;
    // Renaming over a file needs only the folder's permission; the file's own is what the user
    // set to protect it, so it is asked explicitly (with the effective ids, as open would).
    if (exists && faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
        return false;
    }
    const std::string temp = target + "." + std::to_string(getpid()) + ".tmp";
    const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        const bool folderRefused = errno == EACCES || errno == EPERM;
        return exists && S_ISREG(old.st_mode) && folderRefused && RewriteInPlace(target, data, size);
    }
    if (exists) {
        KeepModeOwnerAndGroup(fd, old);
    }
    if (!WriteAndSync(fd, data, size) || std::rename(temp.c_str(), target.c_str()) != 0) {
        unlink(temp.c_str());
        return false;
    }
    SyncFolder(FolderOf(target));
    return true;
}

std::string KeepBackupCopy(const char* path) {
    if (path == nullptr || *path == '\0') {
        return {};
    }
    const int in = open(path, O_RDONLY | O_CLOEXEC);
    struct stat source {};
    if (in < 0 || fstat(in, &source) != 0) {
        if (in >= 0) {
            close(in);
        }
        return {};
    }
    std::string content;
    char chunk[8192];
    ssize_t n = 0;
    while ((n = read(in, chunk, sizeof chunk)) > 0) {
        content.append(chunk, std::size_t(n));
    }
    close(in);
    if (n < 0) {
        return {};
    }
    // O_EXCL takes the first free name, even against another process doing the same.
    for (int number = 0; number < 1000; ++number) {
        const std::string backup =
            std::string(path) + ".bak" + (number == 0 ? std::string() : "." + std::to_string(number));
        const int fd = open(backup.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST) {
                continue;
            }
            return {};
        }
        // Whoever could not read the file cannot read its copy either.
        if (fchmod(fd, source.st_mode & 0777) != 0) {
            // Our own new file: does not fail in practice.
        }
        if (!WriteAndSync(fd, content.data(), content.size())) {
            unlink(backup.c_str());
            return {};
        }
        return backup;
    }
    return {};
}
