#include "common/DbgOutput.h"

#include "common/System.h"

#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "CLocaleFormat.h"

namespace {

constexpr std::size_t kMaxLineBytes = 64 * 1024;

struct Registry {
    // Recursive so that a callback may add or remove callbacks without deadlocking.
    std::recursive_mutex mutex;
    std::vector<std::pair<DbgOutputCallback, void*>> callbacks;
    // The lines of holding threads, in the order they were logged, all of level heldLevel.
    std::string held;
    int heldLevel = 0;
};

Registry& TheRegistry() {
    static Registry registry;
    return registry;
}

std::atomic<int> gTagEnabled{0};
std::atomic<int> gTag{0};
std::atomic<int> gTimeType{0};
std::atomic<int> gIncludePidTid{0};
std::atomic<int> gMaxLevel{5};

// A line logged from inside a callback on the same thread is dropped instead of recursing.
thread_local bool tDispatching = false;
// Depth of the calling thread's holds (DbgOutputBeginHold).
thread_local int tHoldDepth = 0;

// The lines of this thread's open batch, all of one level, waiting to be handed over together.
struct PendingBatch {
    int depth = 0;
    int level = 0;
    std::string text;
};
thread_local PendingBatch tBatch;

// Each thread formats into its own buffers, which keep their capacity: a line allocates nothing
// once the first few are through.
thread_local std::string tText;
thread_local std::string tLine;
thread_local std::vector<std::pair<DbgOutputCallback, void*>> tSnapshot;

void AppendTimeStamp(std::string& line) {
    // The date and time up to the second change once a second: each thread keeps the last one
    // formatted, and a line within the same second only adds its milliseconds.
    thread_local std::time_t tSeconds = -1;
    thread_local char tUpToSeconds[64] = {}; // room for any year the formatter can be handed
    const auto now = std::chrono::system_clock::now();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    const std::time_t seconds = std::time_t(ms / 1000);
    if (seconds != tSeconds) {
        std::tm local{};
        LocalTimeOf(seconds, local);
        std::snprintf(tUpToSeconds, sizeof(tUpToSeconds), "[%04d-%02d-%02d %02d:%02d:%02d.", local.tm_year + 1900,
                      local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
        tSeconds = seconds;
    }
    const int milli = int(ms % 1000);
    const char tail[] = {char('0' + milli / 100), char('0' + milli / 10 % 10), char('0' + milli % 10), ']', ' '};
    line += tUpToSeconds;
    line.append(tail, sizeof(tail));
}

void AppendPrefix(std::string& prefix) {
    if (gTimeType.load() == 1) {
        AppendTimeStamp(prefix);
    }
    char buffer[64];
    if (gIncludePidTid.load() != 0) {
        std::snprintf(buffer, sizeof(buffer), "[%d:%d] ", int(getpid()), int(CurrentThreadNumber()));
        prefix += buffer;
    }
    if (gTagEnabled.load() != 0) {
        std::snprintf(buffer, sizeof(buffer), "[%d] ", gTag.load());
        prefix += buffer;
    }
}

// Cuts the line to the limit without splitting a UTF-8 sequence.
void CutLine(std::string& line) {
    if (line.size() <= kMaxLineBytes) {
        return;
    }
    std::size_t end = kMaxLineBytes;
    while (end > 0 && (static_cast<unsigned char>(line[end]) & 0xC0) == 0x80) {
        --end;
    }
    line.resize(end);
}

bool IsRegistered(const Registry& registry, const std::pair<DbgOutputCallback, void*>& entry) {
    return std::find(registry.callbacks.begin(), registry.callbacks.end(), entry) != registry.callbacks.end();
}

// Hands text to every callback; the registry is locked by the caller.
void DispatchLocked(Registry& registry, int level, const std::string& text) {
    struct DispatchingScope {
        DispatchingScope() { tDispatching = true; }
        ~DispatchingScope() { tDispatching = false; }
    } dispatching;
    // A callback may remove itself or others; a removed one is not called after its removal.
    std::vector<std::pair<DbgOutputCallback, void*>>& snapshot = tSnapshot;
    snapshot.assign(registry.callbacks.begin(), registry.callbacks.end());
    for (const auto& entry : snapshot) {
        if (IsRegistered(registry, entry)) {
            entry.first(entry.second, level, text.c_str(), int(text.size()));
        }
    }
}

void HandOverHeldLocked(Registry& registry) {
    if (registry.held.empty()) {
        return;
    }
    if (!registry.callbacks.empty()) {
        DispatchLocked(registry, registry.heldLevel, registry.held);
    }
    registry.held.clear(); // keeps its capacity for the next held lines
}

void Dispatch(int level, const std::string& line) {
    Registry& registry = TheRegistry();
    std::lock_guard<std::recursive_mutex> lock(registry.mutex);
    if (registry.callbacks.empty()) {
        registry.held.clear();
        return;
    }
    if (tHoldDepth > 0) {
        if (!registry.held.empty() &&
            (registry.heldLevel != level || registry.held.size() + line.size() > kMaxLineBytes)) {
            HandOverHeldLocked(registry);
        }
        registry.heldLevel = level;
        registry.held += line;
        return;
    }
    // Lines held by other threads were logged before this one.
    HandOverHeldLocked(registry);
    DispatchLocked(registry, level, line);
}

void HandOverBatch() {
    if (!tBatch.text.empty()) {
        Dispatch(tBatch.level, tBatch.text);
        tBatch.text.clear();
    }
}

} // namespace

int DbgOutputA(int level, const char* format, ...) {
    if (format == nullptr || level > gMaxLevel.load()) {
        return 0;
    }
    std::string& text = tText;
    va_list args;
    va_start(args, format);
    const int formatted = zelk_detail::FormatNarrowC(text, format, args);
    va_end(args);
    if (formatted < 0) {
        return 0;
    }
    std::string& line = tLine;
    line.clear();
    AppendPrefix(line);
    line += text;
    CutLine(line);
    if (tDispatching) {
        return int(line.size());
    }
    if (tBatch.depth == 0) {
        Dispatch(level, line);
        return int(line.size());
    }
    if (tBatch.level != level) {
        HandOverBatch();
        tBatch.level = level;
    }
    if (!tBatch.text.empty() && tBatch.text.size() + line.size() > kMaxLineBytes) {
        HandOverBatch();
    }
    tBatch.text += line;
    return int(line.size());
}

void DbgOutputBeginBatch() {
    ++tBatch.depth;
}

void DbgOutputEndBatch() {
    if (tBatch.depth == 0) {
        return;
    }
    if (--tBatch.depth == 0) {
        HandOverBatch();
    }
}

void DbgOutputBeginHold() {
    ++tHoldDepth;
}

void DbgOutputEndHold() {
    if (tHoldDepth == 0) {
        return;
    }
    if (--tHoldDepth == 0) {
        DbgOutputHandOverHeld();
    }
}

void DbgOutputHandOverHeld() {
    Registry& registry = TheRegistry();
    std::lock_guard<std::recursive_mutex> lock(registry.mutex);
    HandOverHeldLocked(registry);
}

BOOL DbgOutputAddCallback(DbgOutputCallback callback, void* context) {
    if (callback == nullptr) {
        return 0;
    }
    Registry& registry = TheRegistry();
    std::lock_guard<std::recursive_mutex> lock(registry.mutex);
    const std::pair<DbgOutputCallback, void*> entry(callback, context);
    // Held lines were logged before this callback came: they go to the callbacks of their time.
    HandOverHeldLocked(registry);
    if (!IsRegistered(registry, entry)) {
        registry.callbacks.push_back(entry);
    }
    return 1;
}

BOOL DbgOutputDelCallback(DbgOutputCallback callback, void* context) {
    Registry& registry = TheRegistry();
    std::lock_guard<std::recursive_mutex> lock(registry.mutex);
    const auto it = std::find(registry.callbacks.begin(), registry.callbacks.end(),
                              std::pair<DbgOutputCallback, void*>(callback, context));
    if (it == registry.callbacks.end()) {
        return 0;
    }
    // A file target that goes (a session log closing) still gets every line logged before.
    HandOverHeldLocked(registry);
    registry.callbacks.erase(it);
    return 1;
}

void DbgOutputSetTag(int enable, int tag) {
    gTag.store(tag);
    gTagEnabled.store(enable);
}

void DbgOutputSetTimeType(int type) {
    gTimeType.store(type);
}

void DbgOutputSetIncludePIDTID(int include) {
    gIncludePidTid.store(include);
}

void DbgOutputSetMaxLevel(int level) {
    gMaxLevel.store(level);
}
