#pragma once
// Replacing a small file so that a crash or a full disk never leaves it half written.
#include <cstddef>
#include <string>

// Writes size bytes of data to a temporary file beside path, flushes it to disk and renames it over
// path. A replaced file keeps its mode, and its owner and group as far as the system lets the
// saver set them. On any failure the temporary file is removed, path is untouched and false is
// returned.
// Only a regular file is ever replaced: a symbolic link at path is followed when it leads to a
// regular file, which is then replaced in its own folder; a folder, a FIFO, a device, a socket, a
// link to one of them or a link to nothing is refused (false, with refusal set to a sentence
// naming path and what is there when refusal is not null), and nothing is written anywhere.
// What the user may do decides the way: an existing file the user may not write is left as it is
// (false), however open its folder; a writable file in a folder the user may not write is
// rewritten in place (truncated, written, flushed to disk), which a crash can leave half written
// but which is the only way such a file can change.
bool ReplaceFileAtomically(const char* path, const void* data, std::size_t size,
                           std::string* refusal = nullptr);

// Copies the regular file at path byte for byte (holes of a sparse file stay holes) to path +
// ".bak", or, when that exists, to the first free path + ".bak.1", ".bak.2", ...; an existing
// backup is never overwritten. Returns the backup's path, or "" when path is no regular file,
// cannot be read or no backup could be written.
std::string KeepBackupCopy(const char* path);
