// termios2 lives in the kernel's own header, which clashes with <termios.h>; this file keeps the
// two apart.
#include "TerminalRate.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace zelk::sim {

int ReadTerminalRate(int fd) {
    struct termios2 tio {};
    if (fd < 0 || ioctl(fd, TCGETS2, &tio) != 0) {
        return 0;
    }
    return int(tio.c_ospeed);
}

} // namespace zelk::sim
