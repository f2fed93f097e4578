#pragma once
// The line rate a program set on a terminal, as the kernel keeps it (any rate, BOTHER included).

namespace zelk::sim {

// The output speed of the terminal fd in baud; 0 when it cannot be read.
int ReadTerminalRate(int fd);

} // namespace zelk::sim
