#include "config/AtomicFile.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "common/System.h"

namespace {

// The regular file that writing to path would change: path itself (exists false when nothing is
// there yet), or the regular file a symbolic link at path leads to. False when path is anything
// else, with refusal set to say what is there, or when the system does not tell (refusal empty).
bool FindRegularTarget(const char* path, std::string& target, bool& exists, struct stat& old,
                       std::string& refusal) {
    struct stat link {};
    if (lstat(path, &link) != 0) {
        if (errno != ENOENT) {
            return false;
        }
        target = path;
        exists = false;
        return true;
    }
    target = path;
    if (S_ISLNK(link.st_mode)) {
        char resolved[PATH_MAX];
        if (realpath(path, resolved) == nullptr) {
            refusal =
                std::string(path) + " is a symbolic link to a missing file; nothing is written through it";
            errno = ENOENT;
            return false;
        }
        target = resolved;
    }
    if (stat(target.c_str(), &old) != 0) {
        return false;
    }
    if (!S_ISREG(old.st_mode)) {
        const std::string through = target != path ? " (a symbolic link to " + target + ")" : std::string();
        refusal = std::string(path) + through + " is " + NonRegularKindAt(target) +
                  ", not a regular file; nothing is written there";
        errno = S_ISDIR(old.st_mode) ? EISDIR : EINVAL;
        return false;
    }
    exists = true;
    return true;
}

// Whether what is at target now is still a regular file, or nothing (a rename over it replaces
// only such a thing).
bool StillRegularOrMissing(const std::string& target) {
    struct stat now {};
    return lstat(target.c_str(), &now) != 0 ? errno == ENOENT : S_ISREG(now.st_mode);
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

// The file's own inode rewritten: for a writable file in a folder that takes no new names. The
// file opened must still be a regular one (the open neither waits for a FIFO's reader nor follows
// a link put there meanwhile).
bool RewriteInPlace(const std::string& target, const void* data, std::size_t size) {
    const int fd = open(target.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || ftruncate(fd, 0) != 0) {
        close(fd);
        return false;
    }
    return WriteAndSync(fd, data, size);
}

// Copies [0, size) of in to out, leaving out's holes where in has them; false on a failure. A file
// that ends before size (it shrank meanwhile) gives a copy of what it still held.
bool CopyKeepingHoles(int in, int out, off_t size) {
    char block[65536];
    off_t at = 0;
    off_t end = size;
    while (at < end) {
        off_t data = lseek(in, at, SEEK_DATA);
        off_t hole = end;
        if (data < 0) {
            if (errno == ENXIO) {
                break; // a hole up to the end
            }
            data = at; // the file system cannot tell holes: everything is data
        } else {
            hole = lseek(in, data, SEEK_HOLE);
            if (hole < 0 || hole > end) {
                hole = end;
            }
        }
        if (data >= end) {
            break;
        }
        if (lseek(in, data, SEEK_SET) != data) {
            return false;
        }
        while (data < hole) {
            const std::size_t want =
                std::size_t(hole - data < off_t(sizeof block) ? hole - data : off_t(sizeof block));
            const ssize_t n = read(in, block, want);
            if (n < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return false;
            }
            if (n == 0) {
                end = data; // shrank while copied
                break;
            }
            for (ssize_t done = 0; done < n;) {
                const ssize_t w = pwrite(out, block + done, std::size_t(n - done), data + done);
                if (w < 0 && errno == EINTR) {
                    continue;
                }
                if (w <= 0) {
                    return false;
                }
                done += w;
            }
            data += n;
        }
        at = hole;
    }
    return ftruncate(out, end) == 0;
}

} // namespace

bool ReplaceFileAtomically(const char* path, const void* data, std::size_t size, std::string* refusal) {
    if (path == nullptr || *path == '\0' || (data == nullptr && size != 0)) {
        return false;
    }
    std::string target;
    bool exists = false;
    struct stat old {};
    std::string why;
    if (!FindRegularTarget(path, target, exists, old, why)) {
        if (refusal) {
            *refusal = why;
        }
        return false;
    }
    // Renaming over a file needs only the folder's permission; the file's own is what the user
    // set to protect it, so it is asked explicitly (with the effective ids, as open would).
    if (exists && faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
        return false;
    }
    const std::string temp = target + "." + std::to_string(getpid()) + ".tmp";
    const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        const bool folderRefused = errno == EACCES || errno == EPERM;
        return exists && folderRefused && RewriteInPlace(target, data, size);
    }
    if (exists) {
        KeepModeOwnerAndGroup(fd, old);
    }
    if (!WriteAndSync(fd, data, size)) {
        unlink(temp.c_str());
        return false;
    }
    // Something else may have been put at the target while the file was written: a rename over
    // it would replace that, so it is looked at again last.
    if (!StillRegularOrMissing(target)) {
        unlink(temp.c_str());
        if (refusal) {
            *refusal = std::string(path) + " is " + NonRegularKindAt(target) +
                       " now, not a regular file; nothing is written there";
        }
        errno = EINVAL;
        return false;
    }
    if (std::rename(temp.c_str(), target.c_str()) != 0) {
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
    // Without waiting for a FIFO's writer; only a regular file has a content to keep.
    const int in = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat source {};
    if (in < 0 || fstat(in, &source) != 0 || !S_ISREG(source.st_mode)) {
        if (in >= 0) {
            close(in);
        }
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
            close(in);
            return {};
        }
        // Whoever could not read the file cannot read its copy either.
        if (fchmod(fd, source.st_mode & 0777) != 0) {
            // Our own new file: does not fail in practice.
        }
        const bool copied = CopyKeepingHoles(in, fd, source.st_size) && fsync(fd) == 0;
        close(in);
        if (close(fd) != 0 || !copied) {
            unlink(backup.c_str());
            return {};
        }
        return backup;
    }
    close(in);
    return {};
}
