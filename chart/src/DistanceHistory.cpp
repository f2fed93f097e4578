/*
 * Keeps a ring of recent distances behind one lock. Each push overwrites the oldest slot, and
 * copies are unrolled so that they run from oldest to newest. A ring of length zero refuses
 * pushes.
 */
#include "chart/DistanceHistory.h"

#include <algorithm>

int DistanceHistoryLength(int reportTimeMs) {
    // Zero or negative counts as 50 ms, which gives 300 entries; 20000 ms divides to 0 and is
    // raised to 1.
    if (reportTimeMs <= 0) {
        reportTimeMs = 50;
    }
    return std::max(1, 15000 / reportTimeMs);
}

std::uint64_t CDistanceHistory::Reset(int length) {
    std::vector<std::int32_t> fresh(std::size_t(std::max(length, 0)), 0);
    CAutoBaseLock guard(m_lock);
    // The old storage ends up in fresh, declared before the guard, so it is freed after the lock
    // is released.
    m_history.swap(fresh);
    m_oldest = 0;
    return ++m_resets;
}

void CDistanceHistory::PushLocked(std::int32_t distance) {
    // The oldest entry gives its place to the newest: nothing moves.
    m_history[m_oldest] = distance;
    m_oldest = m_oldest + 1 == m_history.size() ? 0 : m_oldest + 1;
}

void CDistanceHistory::CopyLocked(std::vector<std::int32_t>& copy) const {
    // With four slots and m_oldest at 1, the copy takes slots 1, 2, 3 and then 0.
    const auto oldest = m_history.begin() + std::ptrdiff_t(m_oldest);
    copy.assign(oldest, m_history.end());
    copy.insert(copy.end(), m_history.begin(), oldest);
}

bool CDistanceHistory::Push(std::int32_t distance, std::vector<std::int32_t>& copy) {
    CAutoBaseLock guard(m_lock);
    if (m_history.empty()) {
        copy.clear();
        return false;
    }
    PushLocked(distance);
    CopyLocked(copy);
    m_resetsAtLastCopy = m_resets;
    return true;
}

bool CDistanceHistory::Push(std::int32_t distance) {
    CAutoBaseLock guard(m_lock);
    if (m_history.empty()) {
        return false;
    }
    PushLocked(distance);
    return true;
}

std::uint64_t CDistanceHistory::LastCopyGeneration() const {
    CAutoBaseLock guard(m_lock);
    return m_resetsAtLastCopy;
}

int CDistanceHistory::GetLength() const {
    CAutoBaseLock guard(m_lock);
    return int(m_history.size());
}

std::vector<std::int32_t> CDistanceHistory::Snapshot() const {
    std::vector<std::int32_t> copy;
    CAutoBaseLock guard(m_lock);
    CopyLocked(copy);
    return copy;
}
