#pragma once
// Why a port would not open or why an open port stopped working, as a code: the device library
// and the command line put it in the English words below, the window looks its own words up in
// its string table by the code.
#include <string>

enum class LinkReason : int {
    None = 0,     // no failure known; a lost port with no reason was closed under the reader
    NotPresent,   // open: no such port (unplugged, closed, never there)
    NoPermission, // open: the user may not use the port
    Busy,         // open: another program holds the port
    OpenFailed,   // open: any other failure; the errno says which
    HungUp,       // lost: the line hung up
    LineEnded,    // lost: reading reached the end of the line
    ReadFailed,   // lost: reading failed; the errno says why
    SendFailed,   // lost: writing a command failed; the errno says why
};

// The code of a failed open's errno.
LinkReason OpenFailureReason(int error);

// Plain English words for reason, to follow "<port>: ". error is the errno of the failure (named
// by OpenFailed, ReadFailed and SendFailed); path is the port's device path (its group names the
// command that grants a refused permission).
std::string LinkReasonWords(LinkReason reason, int error, const std::string& path);
