/*
 * Maps a whole regular file read-only for the lifetime of the object; m_data and m_size are set
 * together, once the mapping has succeeded.
 */
#include "common/MappedFile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

CMappedFile::CMappedFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return;
    }
    struct stat info {};
    // mmap refuses a length of zero, so an empty file ends like one that could not be opened.
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
        void* data = ::mmap(nullptr, std::size_t(info.st_size), PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
        if (data != MAP_FAILED) {
            ::madvise(data, std::size_t(info.st_size), MADV_SEQUENTIAL);
            m_data = static_cast<const char*>(data);
            m_size = std::size_t(info.st_size);
        }
    }
    ::close(fd);
}

CMappedFile::~CMappedFile() {
    if (m_data) {
        ::munmap(const_cast<char*>(m_data), m_size);
    }
}
