#pragma once
// The line settings as Windows takes them: the DCB handed to SetCommState, the time-outs, and the
// errno of a failed open. Kept apart from the open so they can be checked without a port (256000
// included, which Wine cannot put on a pseudo-terminal).
#include <windows.h>

#include "SerialLine.h"

namespace zelk::serial {

// Fills dcb (as GetCommState read it) for a raw 8-bit line: the rate as given (Windows takes any
// rate the driver does; no table), parity and stop bits, binary mode, no flow control of either
// kind, DTR and RTS raised, no error character, no NUL stripping, no abort on error.
void FillLineDcb(DCB& dcb, const LineSettings& settings);

// The time-outs of an overlapped line: a read returns at once with what has arrived (the wait
// for data is WaitReadable's, which has the deadline and the wake-up), a write is not bounded
// here (WriteAll bounds it).
COMMTIMEOUTS LineTimeouts();

// The errno of a failed open (CreateFileW): a port another program holds reads as access denied.
int OpenErrnoOfWin32Error(DWORD error);

} // namespace zelk::serial
