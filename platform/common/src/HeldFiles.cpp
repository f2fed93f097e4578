/*
 * Keeps a process-wide list of writers and has them all write out what they hold on request,
 * followed by the debug output.
 */
#include "common/HeldFiles.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "common/DbgOutput.h"

namespace {

struct Writers {
    // Held while writers are written out, so an unregistering writer waits for its write-out.
    std::mutex mutex;
    // Pointers are borrowed, so a writer must unregister before it is destroyed.
    std::vector<IHeldFileWriter*> list;
};

Writers& TheWriters() {
    // Built on first use, so registering during static initialisation works.
    static Writers writers;
    return writers;
}

} // namespace

void RegisterHeldFileWriter(IHeldFileWriter* writer) {
    if (writer == nullptr) {
        return;
    }
    Writers& writers = TheWriters();
    std::lock_guard lock(writers.mutex);
    if (std::find(writers.list.begin(), writers.list.end(), writer) == writers.list.end()) {
        writers.list.push_back(writer);
    }
}

void UnregisterHeldFileWriter(IHeldFileWriter* writer) {
    Writers& writers = TheWriters();
    std::lock_guard lock(writers.mutex);
    writers.list.erase(std::remove(writers.list.begin(), writers.list.end(), writer), writers.list.end());
}

void WriteOutHeldFiles() {
    {
        Writers& writers = TheWriters();
        std::lock_guard lock(writers.mutex);
        for (IHeldFileWriter* writer : writers.list) {
            // Runs under the mutex, so a writer must not register or unregister from here: it
            // would deadlock.
            writer->WriteOutHeld();
        }
    }
    DbgOutputHandOverHeld();
}
