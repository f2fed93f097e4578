/*
 * Keeps the latest distances in a fixed-length sliding window behind one lock, and counts resets
 * so that each copy Push hands out can be tied to the reset it follows.
 */
#include "chart/DistanceHistory.h"

#include <algorithm>

int DistanceHistoryLength(int reportTimeMs) {
    if (reportTimeMs <= 0) {
        reportTimeMs = 50;
    }
    return std::max(1, 15000 / reportTimeMs);
}

std::uint64_t CDistanceHistory::Reset(int length) {
    // Allocated before the lock is taken, and the swapped-out vector is freed after guard is
    // released, so Push waits only for the swap.
    std::vector<std::int32_t> fresh(std::size_t(std::max(length, 0)), 0);
    CAutoBaseLock guard(m_lock);
    m_history.swap(fresh);
    return ++m_resets;
}

bool CDistanceHistory::Push(std::int32_t distance, std::vector<std::int32_t>& copy) {
    CAutoBaseLock guard(m_lock);
    if (m_history.empty()) {
        copy.clear();
        return false;
    }
    std::move(m_history.begin() + 1, m_history.end(), m_history.begin());
    m_history.back() = distance;
    copy.assign(m_history.begin(), m_history.end());
    // Noted under the same lock as the copy, so no Reset can fall between the samples and their
    // number.
    m_resetsAtLastCopy = m_resets;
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
    CAutoBaseLock guard(m_lock);
    return m_history;
}
