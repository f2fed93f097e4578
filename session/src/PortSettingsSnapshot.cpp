// termios2 lives in the kernel's own header, which clashes with <termios.h>; this file keeps the
// two apart.
#include "PortSettingsSnapshot.h"

#include <asm/termbits.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace zelk::session {

static_assert(sizeof(struct termios2) <= 64, "the snapshot holds a termios2");

CPortSettingsSnapshot::~CPortSettingsSnapshot() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

int CPortSettingsSnapshot::Take(const std::string& path) {
    // Non-blocking: a port waiting for its carrier must not hold the probe.
    m_fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m_fd < 0) {
        return errno;
    }
    struct termios2 tio {};
    if (ioctl(m_fd, TCGETS2, &tio) != 0) {
        const int error = errno;
        ::close(m_fd);
        m_fd = -1;
        return error;
    }
    std::memcpy(m_settings.data(), &tio, sizeof tio);
    return 0;
}

int CPortSettingsSnapshot::Restore() const {
    if (m_fd < 0) {
        return EBADF;
    }
    struct termios2 tio {};
    std::memcpy(&tio, m_settings.data(), sizeof tio);
    return ioctl(m_fd, TCSETS2, &tio) == 0 ? 0 : errno;
}

} // namespace zelk::session
