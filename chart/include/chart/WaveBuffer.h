#pragma once
// The recent samples of one chart curve: a flat array, oldest first, that every append shifts
// towards the front. The reader thread appends; the UI thread draws and changes the view. Every
// operation runs under the buffer's own lock.
#include <cstdint>
#include <memory>

#include "chart/WaveTypes.h"
#include "common/BaseTypes.h"
#include "common/Containers.h"
#include "common/Threads.h"

class CWaveBuffer {
public:
    CWaveBuffer() = default;
    virtual ~CWaveBuffer() = default;
    CWaveBuffer(const CWaveBuffer&) = delete;
    CWaveBuffer& operator=(const CWaveBuffer&) = delete;

    // Samples stamped with this generation are never refused.
    static constexpr std::uint64_t kAnyGeneration = ~std::uint64_t(0);

    // Appends count samples of the current type (any thread); dropped while no array exists.
    // Refused (the only false) when generation is older than the one of the last ClearSamples: a
    // copy of the data taken before a display reset must not reappear on the cleared curve. The
    // check and the append happen under the buffer's one lock, so no reset can slip in between.
    // changed, when given, says whether the array now holds other samples than before (false,
    // for instance, when a flat line takes one more sample of its own value): the chart would be
    // drawn exactly as it is.
    bool AppendSamples(const void* data, int count, std::uint64_t generation = kAnyGeneration,
                       bool* changed = nullptr);
    // Holds pages + 1 window lengths, keeping the leading samples; pages below 1 count as 1.
    void SetViewPages(int pages);
    // Changes the sample encoding; a changed byte size re-creates the array zero-filled.
    void SetSampleType(int type);
    // Sets N (below 1 counts as 1), resets the view offset and the page count to 1.
    void SetWindowLength(int n);
    // Value drawn on the bottom (min) and the top (max) pixel row of the plot.
    void SetValueRange(double minValue, double maxValue);
    // Moves the view that many samples back into history (0 .. N; clamped when read).
    void SetViewOffset(int samples);
    // When on, samples enter the array only in whole multiples of N.
    void SetWholeWindowsOnly(BOOL on);
    // Zeroes every sample of the array and drops the pending queue; the array keeps its size and
    // the counters go on (a chart restarting its curve, not a new buffer). From now on samples of
    // an older generation than generation are refused (the generation never goes back).
    void ClearSamples(std::uint64_t generation = 0);

    // The sample under pixel column x of the plot (relative to its left edge). FALSE outside the
    // plot or without samples; otherwise the sample number 0 .. N-1, the type, the value and its
    // pixel row relative to the plot's top.
    BOOL GetSampleAt(const RECT& plot, double zoom, int x, int* sampleNumber, int* sampleType, double* value,
                     double* row);
    // Appends the packed points (chart client coordinates) of the samples in view to points.
    void BuildCurvePoints(const RECT& plot, double zoom, CPtrArrayCtrl& points);
    // Whole window lengths of samples appended over the buffer's life.
    std::int64_t GetWindowsReceived() const;

    int GetSampleType() const;
    int GetWindowLength() const;
    int GetWindowCount() const;
    int GetViewOffset() const;
    // Current value range.
    void GetValueRange(double* minValue, double* maxValue) const;
    // Samples appended beyond the last whole window length (0 .. N-1).
    int GetPartialSamples() const;
    // Whole samples waiting in the pending queue.
    int GetPendingCount() const;
    // True once the sample array exists.
    bool HasSamples() const;
    // Copies the array's samples, converted to double, into out (at most maxCount); returns the
    // number copied (0 without an array or for an unknown type).
    int CopySamplesAsDouble(double* out, int maxCount) const;

    // Pixel row of v for a plot h rows high and the range min .. max (clamped to 0 .. h-1).
    static int ValueToRow(double v, int h, double minValue, double maxValue);

private:
    std::int64_t CapacityLocked() const;
    int ElementSizeLocked() const;
    void ResizeArrayLocked(std::int64_t newBytes, bool keepLeading);
    bool ReadSampleLocked(std::int64_t index, double* value) const;
    // True when the array's bytes changed.
    bool StoreSamplesLocked(const std::uint8_t* samples, std::int64_t available);

    mutable CBaseLock m_lock;
    int m_nSampleType = SampleInt16;
    double m_dMinValue = -32767.0;
    double m_dMaxValue = 32767.0;
    int m_nViewOffset = 0;
    int m_nWindowLength = 1024;
    int m_nWindowCount = 2;
    BOOL m_bWholeWindowsOnly = 0;
    std::unique_ptr<std::uint8_t[]> m_pSamples;
    std::int64_t m_nArrayBytes = 0;
    CBaseBuffer m_pending;
    std::int64_t m_nWindowsReceived = 0;
    int m_nPartialSamples = 0;
    std::uint64_t m_clearedGeneration = 0;
};
