/*
 * Translates LineSettings into the DCB and time-outs that the Win32 serial calls take; both
 * functions only fill structures and touch no port.
 */
#include "SerialDcb_win32.h"

namespace zelk::serial {

// Members not assigned here keep the value the caller read, so dcb has to come from GetCommState
// first.
void FillLineDcb(DCB& dcb, const LineSettings& settings) {
    dcb.DCBlength = sizeof(DCB);
    dcb.BaudRate = DWORD(settings.baudRate);
    dcb.ByteSize = 8;
    dcb.fBinary = TRUE;
    // Parity checking goes with the parity mode: 0 and 1 turn it on, 2 leaves it off.
    dcb.fParity = settings.parity == 0 || settings.parity == 1 ? TRUE : FALSE;
    dcb.Parity = settings.parity == 0 ? ODDPARITY : settings.parity == 1 ? EVENPARITY : NOPARITY;
    dcb.StopBits = settings.stopBits == 2 ? TWOSTOPBITS : ONESTOPBIT;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fTXContinueOnXoff = TRUE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    dcb.fAbortOnError = FALSE;
}

COMMTIMEOUTS LineTimeouts() {
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = MAXDWORD; // with both totals 0: return at once
    timeouts.ReadTotalTimeoutMultiplier = 0;
    timeouts.ReadTotalTimeoutConstant = 0;
    timeouts.WriteTotalTimeoutMultiplier = 0;
    timeouts.WriteTotalTimeoutConstant = 0;
    return timeouts;
}

} // namespace zelk::serial
