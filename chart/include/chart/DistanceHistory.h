#pragma once
// The distance history of an acquisition run: the last 15 seconds of reported distances, oldest
// first. Needs no widget; the window that draws it is handed copies.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/Threads.h"

// Reports kept in the history: 15000 / period for a period of 1 .. 15000 ms (300 at 50 ms, 150
// at 100 ms). A period of 0 or less counts as the module's default 50 ms; a longer period than
// 15 s keeps one report.
int DistanceHistoryLength(int reportTimeMs);

// Every operation takes the history's own lock, so a display reset on one thread and the reader's
// pushes on another exclude each other.
class CDistanceHistory {
public:
    CDistanceHistory() = default;
    CDistanceHistory(const CDistanceHistory&) = delete;
    CDistanceHistory& operator=(const CDistanceHistory&) = delete;

    // Re-allocates length entries, all 0 (a negative length counts as 0), and starts a new
    // generation, which it returns: the display reset clears the chart's curve with it, so a copy
    // taken before the reset is refused by the curve (CWaveBuffer::AppendSamples).
    std::uint64_t Reset(int length);
    // Shifts the history one place towards the oldest end, stores distance as the newest entry
    // and copies the shifted history into copy (oldest first) under the same lock, so the copy is
    // exactly the history after this push. copy keeps its capacity between calls. Returns false
    // (copy cleared, nothing stored) while the history is empty.
    bool Push(std::int32_t distance, std::vector<std::int32_t>& copy);
    // The same without the copy, for a reader whose observer reads the history when it draws.
    bool Push(std::int32_t distance);
    // The generation the copy of the last Push(distance, copy) belongs to: the one of the reset
    // before that push, even when another reset came since (only pushes change it, and only the
    // reader pushes). The reader hands it to the chart with the copy.
    std::uint64_t LastCopyGeneration() const;
    int GetLength() const;
    // A copy of the history, oldest first.
    std::vector<std::int32_t> Snapshot() const;

private:
    void PushLocked(std::int32_t distance);
    // The history oldest first into copy.
    void CopyLocked(std::vector<std::int32_t>& copy) const;

    mutable CBaseLock m_lock;
    // A ring: m_oldest is the index of the oldest entry (the next to be replaced).
    std::vector<std::int32_t> m_history;
    std::size_t m_oldest = 0;
    std::uint64_t m_resets = 0;
    std::uint64_t m_resetsAtLastCopy = 0;
};
