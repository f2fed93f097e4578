#pragma once
// Replacing a small file so that a crash or a full disk never leaves it half written.
#include <cstddef>

// Writes size bytes of data to a temporary file beside path, flushes it to disk and renames it over
// path. A symbolic link at path is written through, and an existing file's mode and owner are
// kept. On any failure the temporary file is removed, path is untouched and false is returned.
bool ReplaceFileAtomically(const char* path, const void* data, std::size_t size);
