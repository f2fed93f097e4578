// The simulator runs on Linux only: Windows has no folder of simulated modules to make.
#include "common/SerialPorts.h"

BOOL CreateVirtualPortFolder() {
    return 0;
}
