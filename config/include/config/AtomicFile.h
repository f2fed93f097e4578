#pragma once
// Replacing a small file so that a crash or a full disk never leaves it half written.
#include <cstddef>
#include <string>

// Writes size bytes of data to a temporary file beside path, flushes it to disk and renames it over
// path. A symbolic link at path is written through. A replaced file keeps its mode, and its owner
// and group as far as the system lets the saver set them. On any failure the temporary file is
// removed, path is untouched and false is returned.
// What the user may do decides the way: an existing file the user may not write is left as it is
// (false), however open its folder; a writable file in a folder the user may not write is
// rewritten in place (truncated, written, flushed to disk), which a crash can leave half written
// but which is the only way such a file can change.
bool ReplaceFileAtomically(const char* path, const void* data, std::size_t size);

// Copies the file at path byte for byte to path + ".bak", or, when that exists, to the first free
// path + ".bak.1", ".bak.2", ...; an existing backup is never overwritten. Returns the backup's
// path, or "" when path cannot be read or no backup could be written.
std::string KeepBackupCopy(const char* path);
