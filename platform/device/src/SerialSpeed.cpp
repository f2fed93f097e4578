// termios2 lives in the kernel's own header, which clashes with <termios.h>; this file keeps
// the two apart.
#include <asm/termbits.h>
#include <cerrno>
#include <sys/ioctl.h>

namespace zelk::serial {

int SetBaudRate(int fd, int baudRate) {
    struct termios2 tio {};
    if (ioctl(fd, TCGETS2, &tio) != 0) {
        return errno;
    }
    tio.c_cflag &= ~tcflag_t(CBAUD);
    tio.c_cflag |= BOTHER;
    tio.c_ispeed = speed_t(baudRate);
    tio.c_ospeed = speed_t(baudRate);
    // The input speed follows the output speed.
    tio.c_cflag &= ~tcflag_t(CBAUD << IBSHIFT);
    if (ioctl(fd, TCSETS2, &tio) != 0) {
        return errno;
    }
    return 0;
}

} // namespace zelk::serial
