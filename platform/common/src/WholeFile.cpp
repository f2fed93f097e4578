// Reading a whole small file by its UTF-8 name, the same on every platform (OpenFileUtf8 takes
// the wide-character path on Windows).
#include <cerrno>
#include <memory>

#include "common/System.h"

bool ReadWholeFileUtf8(const std::string& path, std::string& content) {
    content.clear();
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(OpenFileUtf8(path, "rb"), &std::fclose);
    if (!file) {
        return false;
    }
    char block[8192];
    for (;;) {
        const std::size_t n = std::fread(block, 1, sizeof block, file.get());
        content.append(block, n);
        if (n < sizeof block) {
            if (std::ferror(file.get())) {
                errno = EIO;
                return false;
            }
            return true;
        }
    }
}
