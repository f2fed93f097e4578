// File names stamped with the local time down to the millisecond. Recording and log files are

#include "common/System.h"
// created by truncation, so two names of one process must never be equal.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>

#include "OutBuffer.h"
#include "common/Files.h"
#include "common/Strings.h"

namespace {

std::atomic<std::int64_t> gLastStampMs{0};

// The current time in milliseconds, strictly later than any stamp handed out before, even when
// calls come within one millisecond or the clock steps back.
std::int64_t NextStampMs() {
    const std::int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
    std::int64_t last = gLastStampMs.load();
    std::int64_t next;
    do {
        next = now > last ? now : last + 1;
    } while (!gLastStampMs.compare_exchange_weak(last, next));
    return next;
}

std::string StampText(std::int64_t ms) {
    const std::time_t seconds = std::time_t(ms / 1000);
    std::tm local{};
    LocalTimeOf(seconds, local);
    char stamp[48];
    std::snprintf(stamp, sizeof(stamp), "%04d%02d%02d_%02d%02d%02d_%03d", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, int(ms % 1000));
    return stamp;
}

std::string BuildName(const std::string& extension, const std::string& prefix, const std::string& suffix) {
    std::string name = prefix + StampText(NextStampMs()) + suffix;
    if (!extension.empty()) {
        if (extension.front() != '.') {
            name += '.';
        }
        name += extension;
    }
    return name;
}

std::string Narrow(const char* text) {
    return text == nullptr ? std::string() : std::string(text);
}

std::string Narrow(const wchar_t* text) {
    return text == nullptr ? std::string() : WideToUtf8(text);
}

} // namespace

BOOL GetFileNameByDateA(char* out, const char* extension, const char* prefix, const char* suffix, int, int,
                        int, int outSize) {
    if (out == nullptr) {
        return 0;
    }
    return zelk_detail::CopyOut(out, outSize, BuildName(Narrow(extension), Narrow(prefix), Narrow(suffix)));
}

BOOL GetFileNameByDateW(wchar_t* out, const wchar_t* extension, const wchar_t* prefix, const wchar_t* suffix,
                        int, int, int, int outSize) {
    if (out == nullptr) {
        return 0;
    }
    const std::string name = BuildName(Narrow(extension), Narrow(prefix), Narrow(suffix));
    return zelk_detail::CopyOut(out, outSize, Utf8ToWide(name));
}
