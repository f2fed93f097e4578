/*
 * Stores the samples of one curve in a sliding byte array, newest at the end, and turns the part
 * in view into plot positions. The array spans the window length times the window count, in
 * elements whose size follows the sample type. AppendSamples fills it through StoreSamplesLocked,
 * either directly or by way of m_pending, while BuildCurvePoints and GetSampleAt read it back with
 * ReadSampleLocked and map values with ValueToRow. Public methods that touch this state take
 * m_lock themselves; the helpers ending in Locked expect it to be held already.
 */
#include "chart/WaveBuffer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

int ElementSize(int type) {
    switch (type) {
    case SampleInt32:
        return 4;
    case SampleDouble:
        return 8;
    default:
        return 2; // SampleInt16, and unknown types keep 2-byte elements
    }
}

// A double rounded half away from zero and clamped to lo .. hi before it becomes an int, so
// infinities and NaN (from a zero-span range or a one-column plot) never reach the conversion.
int RoundClamp(double v, int lo, int hi) {
    double r = std::round(v);
    // Every comparison with NaN is false, so both clamps below would let it through to the int
    // conversion.
    if (std::isnan(r)) {
        r = lo;
    }
    if (r > hi) {
        r = hi;
    }
    if (r < lo) {
        r = lo;
    }
    return int(r);
}

} // namespace

// Rows count downwards, so the maximum lands on row 0. With h 100 and a range of 0 to 200, the
// value 50 gives 100 + 0 - 25 = row 75; the value 0 gives 100, which is clamped to the last row,
// 99.
int CWaveBuffer::ValueToRow(double v, int h, double minValue, double maxValue) {
    const double hd = h;
    const double span = maxValue - minValue;
    const double row = hd + hd * minValue / span - v * hd * (1.0 / span);
    return RoundClamp(row, 0, std::max(0, h - 1));
}

std::int64_t CWaveBuffer::CapacityLocked() const {
    return std::int64_t(m_nWindowLength) * m_nWindowCount;
}

int CWaveBuffer::ElementSizeLocked() const {
    return ElementSize(m_nSampleType);
}

// Without keepLeading the new array holds only zeros. Waiting samples are dropped in either case,
// since they may have been packed with another element size or window length.
void CWaveBuffer::ResizeArrayLocked(std::int64_t newBytes, bool keepLeading) {
    auto fresh = std::make_unique<std::uint8_t[]>(std::size_t(newBytes)); // zero-filled
    if (keepLeading && m_pSamples) {
        std::memcpy(fresh.get(), m_pSamples.get(), std::size_t(std::min(m_nArrayBytes, newBytes)));
    }
    m_pSamples = std::move(fresh);
    m_nArrayBytes = newBytes;
    m_pending.Delete();
}

bool CWaveBuffer::ReadSampleLocked(std::int64_t index, double* value) const {
    const int e = ElementSizeLocked();
    // The bound is checked in bytes against the real array, so an index past the end is refused
    // whatever the window settings say.
    if (!m_pSamples || index < 0 || (index + 1) * e > m_nArrayBytes) {
        return false;
    }
    const std::uint8_t* at = m_pSamples.get() + index * e;
    switch (m_nSampleType) {
    case SampleInt16: {
        std::int16_t s;
        std::memcpy(&s, at, sizeof s);
        *value = s;
        break;
    }
    case SampleInt32: {
        std::int32_t s;
        std::memcpy(&s, at, sizeof s);
        *value = s;
        break;
    }
    case SampleDouble:
        std::memcpy(value, at, sizeof(double));
        break;
    default:
        break; // unknown encodings carry no value
    }
    return true;
}

// Slides the array left by a elements, puts the new ones at the end and tells whether any byte
// changed. With a capacity of 6 and a = 2, elements 2 to 5 move to 0 to 3 and the new ones fill 4
// and 5. The array must exist; AppendSamples checks that first.
bool CWaveBuffer::StoreSamplesLocked(const std::uint8_t* samples, std::int64_t a) {
    const int e = ElementSizeLocked();
    const std::int64_t capacity = std::min(CapacityLocked(), m_nArrayBytes / e);
    std::uint8_t* array = m_pSamples.get();
    if (a >= capacity) {
        // More samples than fit: only the last ones count. With a capacity of 6 and a = 8, the
        // first 2 are skipped.
        const std::uint8_t* kept = samples + (a - capacity) * e;
        const bool changed = std::memcmp(array, kept, std::size_t(capacity * e)) != 0;
        std::memcpy(array, kept, std::size_t(capacity * e));
        return changed;
    }
    // Shifted by a, the array is the same only where each sample equals the one a places later,
    // and the new tail equals the old one.
    const std::size_t shifted = std::size_t((capacity - a) * e);
    // The comparison has to come before the move, which overwrites the old samples.
    const bool changed = std::memcmp(array, array + a * e, shifted) != 0 ||
                         std::memcmp(array + shifted, samples, std::size_t(a * e)) != 0;
    // Source and target overlap whenever a is less than half the capacity, so memcpy would not do
    // here.
    std::memmove(array, array + a * e, shifted);
    std::memcpy(array + shifted, samples, std::size_t(a * e));
    return changed;
}

bool CWaveBuffer::AppendSamples(const void* data, int count, std::uint64_t generation, bool* changed) {
    if (changed) {
        *changed = false;
    }
    if (count <= 0 || data == nullptr) {
        return true;
    }
    // N is written by the UI thread, so even the empty-window test reads it under the lock.
    CAutoBaseLock guard(m_lock);
    // A batch copied before the latest clear is refused, and this is the only case that returns
    // false. An equal generation is accepted.
    if (generation < m_clearedGeneration) {
        return false;
    }
    // Without a window length the division by n below would fail.
    if (m_nWindowLength == 0 || !m_pSamples) {
        return true;
    }
    const int e = ElementSizeLocked();
    const std::int64_t n = m_nWindowLength;
    // Counts complete windows and carries the rest over. With n = 300, 200 samples already counted
    // and 250 new ones, r is 450: one more window, and 150 carried on.
    const std::int64_t r = std::int64_t(m_nPartialSamples) + count;
    m_nWindowsReceived += r / n;
    m_nPartialSamples = int(r % n);

    const auto* bytes = static_cast<const std::uint8_t*>(data);
    if (!m_bWholeWindowsOnly && m_pending.GetAvailSize() == 0) {
        // Nothing waits and nothing will: store straight from the caller's samples.
        const bool stored = StoreSamplesLocked(bytes, count);
        if (changed) {
            *changed = stored;
        }
        return true;
    }
    // New samples queue behind the waiting ones to keep their order. This path also runs once
    // after whole-window mode is switched off, to drain what is left.
    m_pending.AppendBuffer(bytes, std::size_t(count) * e);
    std::int64_t a = std::int64_t(m_pending.GetAvailSize()) / e;
    std::int64_t k = 0;
    if (m_bWholeWindowsOnly) {
        // Holds back the unfinished window: with n = 300 and 700 samples waiting, k is 100 and 600
        // are stored. In the other mode k stays 0 and everything is stored.
        k = a % n;
        a -= k;
    }
    if (a > 0) {
        const bool stored = StoreSamplesLocked(m_pending.GetBuffer(), a);
        if (changed) {
            *changed = stored;
        }
    }
    m_pending.SetBuffer(m_pending.GetBuffer() + a * e, std::size_t(k * e));
    return true;
}

void CWaveBuffer::SetViewPages(int pages) {
    pages = std::max(pages, 1);
    CAutoBaseLock guard(m_lock);
    if (pages + 1 == m_nWindowCount) {
        return;
    }
    const int e = ElementSizeLocked();
    const std::int64_t oldBytes = CapacityLocked() * e;
    // One window more than the pages, because the view may start anywhere from sample 0 to n. With
    // one page and a zoom of 1, a view of n samples then always fits into the 2n stored.
    m_nWindowCount = pages + 1;
    const std::int64_t newBytes = CapacityLocked() * e;
    if (newBytes != oldBytes) {
        ResizeArrayLocked(newBytes, true);
    }
}

// The array is replaced by zeros only when its byte size changes. While the window length is 0
// both sizes are 0 and no array is made; SetWindowLength later allocates with the type set here.
void CWaveBuffer::SetSampleType(int type) {
    CAutoBaseLock guard(m_lock);
    const std::int64_t oldBytes = CapacityLocked() * ElementSizeLocked();
    m_nSampleType = type;
    const std::int64_t newBytes = CapacityLocked() * ElementSizeLocked();
    if (newBytes != oldBytes) {
        ResizeArrayLocked(newBytes, false);
    }
}

void CWaveBuffer::SetWindowLength(int n) {
    n = std::max(n, 1);
    {
        CAutoBaseLock guard(m_lock);
        const std::int64_t oldBytes = CapacityLocked() * ElementSizeLocked();
        m_nWindowLength = n;
        const std::int64_t newBytes = CapacityLocked() * ElementSizeLocked();
        if (newBytes != oldBytes) {
            ResizeArrayLocked(newBytes, false);
        }
    }
    {
        CAutoBaseLock guard(m_lock);
        m_nViewOffset = 0;
    }
    // Goes back to two windows. SetViewPages takes the lock itself, so it is called after the
    // blocks above have released it.
    SetViewPages(1);
}

void CWaveBuffer::SetValueRange(double minValue, double maxValue) {
    CAutoBaseLock guard(m_lock);
    m_dMinValue = minValue;
    m_dMaxValue = maxValue;
}

void CWaveBuffer::SetViewOffset(int samples) {
    CAutoBaseLock guard(m_lock);
    m_nViewOffset = samples;
}

void CWaveBuffer::SetWholeWindowsOnly(BOOL on) {
    CAutoBaseLock guard(m_lock);
    m_bWholeWindowsOnly = on ? 1 : 0;
}

void CWaveBuffer::ClearSamples(std::uint64_t generation) {
    CAutoBaseLock guard(m_lock);
    // The limit never goes down, so a clear with generation 0 does not let in batches that an
    // earlier clear has shut out.
    m_clearedGeneration = std::max(m_clearedGeneration, generation);
    if (m_pSamples) {
        std::memset(m_pSamples.get(), 0, std::size_t(m_nArrayBytes));
    }
    m_pending.Delete();
}

// Finds the sample shown in column x. It returns 0 with the outputs untouched when there is none.
// For an unknown sample type *value is not written, and the row is worked out from what the caller
// put there.
BOOL CWaveBuffer::GetSampleAt(const RECT& plot, double zoom, int x, int* sampleNumber, int* sampleType,
                              double* value, double* row) {
    const int w = plot.Width();
    const int h = plot.Height();
    CAutoBaseLock guard(m_lock);
    if (m_nWindowLength == 0 || x < 0 || x >= w || !(zoom > 0.0)) {
        return 0;
    }
    const int n = m_nWindowLength;
    // The clamped offset is stored back, so later calls and GetViewOffset see the corrected value.
    m_nViewOffset = std::clamp(m_nViewOffset, 0, n);
    const double v = std::trunc(n / zoom) - 1.0;
    // A one-column plot has no spread: its only column shows the first sample in view.
    const double perPixel = w > 1 ? v / (w - 1) : 0.0;
    // The view starts at n minus the offset. With n = 300, zoom 1, offset 0 and 600 columns,
    // column 599 gives 299 + 300 = 599, the newest sample, whose number within the window is 599 %
    // 300 = 299.
    const double index = std::round(perPixel * x + (n - m_nViewOffset));
    double sample = 0.0;
    if (!std::isfinite(index) || !ReadSampleLocked(std::int64_t(index), &sample)) {
        return 0; // no array yet, or a view that the page count does not cover
    }
    *sampleType = m_nSampleType;
    if (m_nSampleType == SampleInt16 || m_nSampleType == SampleInt32 || m_nSampleType == SampleDouble) {
        *value = sample;
    }
    *row = ValueToRow(*value, h, m_dMinValue, m_dMaxValue);
    *sampleNumber = int((std::int64_t(index) + m_nViewOffset) % n);
    return 1;
}

// Appends the points of the visible curve from left to right and does not clear points first. It
// adds nothing when there is no array, the zoom is not positive or the sample type is unknown.
void CWaveBuffer::BuildCurvePoints(const RECT& plot, double zoom, CPtrArrayCtrl& points) {
    CAutoBaseLock guard(m_lock);
    if (!m_pSamples || !(zoom > 0.0)) {
        return;
    }
    if (m_nSampleType != SampleInt16 && m_nSampleType != SampleInt32 && m_nSampleType != SampleDouble) {
        return;
    }
    const int w = plot.Width();
    const int h = plot.Height();
    const int n = m_nWindowLength;
    // Only GetSampleAt stores the clamped offset back; here a stray offset must not read
    // outside the array either.
    const std::int64_t first = n - std::clamp(m_nViewOffset, 0, n);
    const double v = std::max(0.0, std::trunc(n / zoom) - 1.0);
    const double perPixel = w > 1 ? v / (w - 1) : 0.0;
    // With more samples than columns the step is one pixel and samples in between are skipped;
    // with fewer, there is one point per sample. For n = 300, zoom 1 and 600 columns it is 599 /
    // 299, about 2 pixels. A single visible sample gets a step of the full width, hence one point.
    const double step = v > 0.0 ? std::max(1.0, (w - 1) / v) : double(std::max(w, 1));
    // A tiny zoom can make v larger than an int holds, so it is capped before the conversion.
    const int vi = int(std::min(v, 2147483647.0));
    for (double s = 0.0; s < w; s += step) {
        const int column = RoundClamp(s, 0, w - 1);
        const int i = RoundClamp(s * perPixel, 0, vi);
        double sample = 0.0;
        if (!ReadSampleLocked(first + i, &sample)) {
            break; // the page count does not cover this zoom: draw what the array holds
        }
        const int row = ValueToRow(sample, h, m_dMinValue, m_dMaxValue);
        points.AddData(PackWavePoint(plot.left + column, plot.top + row), -1);
    }
}

std::int64_t CWaveBuffer::GetWindowsReceived() const {
    CAutoBaseLock guard(m_lock);
    return m_nWindowsReceived;
}

int CWaveBuffer::GetSampleType() const {
    CAutoBaseLock guard(m_lock);
    return m_nSampleType;
}

int CWaveBuffer::GetWindowLength() const {
    CAutoBaseLock guard(m_lock);
    return m_nWindowLength;
}

int CWaveBuffer::GetWindowCount() const {
    CAutoBaseLock guard(m_lock);
    return m_nWindowCount;
}

int CWaveBuffer::GetViewOffset() const {
    CAutoBaseLock guard(m_lock);
    return m_nViewOffset;
}

void CWaveBuffer::GetValueRange(double* minValue, double* maxValue) const {
    CAutoBaseLock guard(m_lock);
    *minValue = m_dMinValue;
    *maxValue = m_dMaxValue;
}

int CWaveBuffer::GetPartialSamples() const {
    CAutoBaseLock guard(m_lock);
    return m_nPartialSamples;
}

int CWaveBuffer::GetPendingCount() const {
    CAutoBaseLock guard(m_lock);
    return int(std::int64_t(m_pending.GetAvailSize()) / ElementSizeLocked());
}

bool CWaveBuffer::HasSamples() const {
    CAutoBaseLock guard(m_lock);
    return m_pSamples != nullptr;
}

// Copies from the oldest sample on, across all stored windows, so a small maxCount leaves out the
// newest ones.
int CWaveBuffer::CopySamplesAsDouble(double* out, int maxCount) const {
    CAutoBaseLock guard(m_lock);
    if (!m_pSamples || m_nSampleType < SampleInt16 || m_nSampleType > SampleDouble) {
        return 0;
    }
    const std::int64_t count = std::min<std::int64_t>(maxCount, m_nArrayBytes / ElementSizeLocked());
    for (std::int64_t i = 0; i < count; ++i) {
        ReadSampleLocked(i, &out[i]);
    }
    return int(count);
}
