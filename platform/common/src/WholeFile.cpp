// Reading a whole small file by its UTF-8 name, the same on every platform: CRegularFileReader
// opens only a regular file and never waits (its POSIX and Windows back-ends).
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "common/System.h"

std::string DescribeByteCount(std::uint64_t bytes) {
    constexpr std::uint64_t kKiB = 1024;
    if (bytes < kKiB) {
        return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
    }
    const char* const units[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
    double value = double(bytes) / double(kKiB);
    std::size_t unit = 0;
    while (value >= 1024.0 && unit + 1 < std::size(units)) {
        value /= 1024.0;
        ++unit;
    }
    char text[48];
    // A whole number of units is written without decimals: the limits read "1 MiB", "8 MiB".
    if (bytes % (std::uint64_t(1) << (10 * (unit + 1))) == 0) {
        std::snprintf(text, sizeof(text), "%.0f %s", value, units[unit]);
    } else {
        std::snprintf(text, sizeof(text), "%.1f %s", value, units[unit]);
    }
    return text;
}

SmallFileRead ReadSmallFileUtf8(const std::string& path, std::uint64_t limit) {
    SmallFileRead result;
    CRegularFileReader file;
    std::string notRegular;
    errno = 0;
    if (!file.Open(path, notRegular)) {
        if (!notRegular.empty()) {
            result.status = SmallFileRead::Status::NotRegular;
            result.problem = notRegular + ", not a regular file";
            return result;
        }
        result.error = errno != 0 ? errno : EIO;
        result.status = result.error == ENOENT || result.error == ENOTDIR ? SmallFileRead::Status::Missing
                                                                          : SmallFileRead::Status::Unreadable;
        result.problem = std::strerror(result.error);
        return result;
    }
    result.size = file.Size();
    const auto tooLarge = [&](const std::string& problem) {
        result.status = SmallFileRead::Status::TooLarge;
        result.problem = problem;
        result.content.clear();
        result.content.shrink_to_fit();
        return result;
    };
    if (result.size > limit) {
        return tooLarge("too large: " + std::to_string(result.size) + " bytes, over the limit of " +
                        DescribeByteCount(limit));
    }
    // The size the file had when opened is only a hint: a file under /proc says 0 and has bytes,
    // another program may append. Reading stops within a block past the limit (whole blocks: some
    // files under /proc take only reads of whole records).
    result.content.reserve(std::size_t(result.size));
    char block[65536];
    for (;;) {
        const long long n = file.Read(block, sizeof(block));
        if (n < 0) {
            result.error = errno != 0 ? errno : EIO;
            result.status = SmallFileRead::Status::Unreadable;
            result.problem = std::string("read error (") + std::strerror(result.error) + ")";
            result.content.clear();
            return result;
        }
        if (n == 0) {
            break;
        }
        result.content.append(block, std::size_t(n));
        if (result.content.size() > limit) {
            return tooLarge("too large: it grew past the limit of " + DescribeByteCount(limit) +
                            " while read (it had " + std::to_string(result.size) + " bytes when opened)");
        }
    }
    result.status = SmallFileRead::Status::Read;
    return result;
}
