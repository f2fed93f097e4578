#pragma once
// Untyped pointer containers and the byte queue. Items of the pointer containers stay the
// caller's: the containers never free what they hold.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/BaseTypes.h"

// A growable array of pointer-sized items.
class CPtrArrayCtrl {
public:
    CPtrArrayCtrl() = default;
    virtual ~CPtrArrayCtrl() = default;

    // Inserts at index, or appends when index is -1 or past the end. Returns the item's index.
    int AddData(void* item, int index = -1);
    // Null for an index outside 0 .. count-1.
    void* GetAt(int index) const;
    BOOL SetAt(int index, void* item);
    BOOL RemoveAt(int index);
    void RemoveAll() { m_items.clear(); }
    int GetCount() const { return int(m_items.size()); }
    // Reserves room for n items without changing the count.
    void Reserve(int n);

private:
    std::vector<void*> m_items;
};

// An ordered list of pointers. Same contract as CPtrArrayCtrl.
class CPtrListCtrl {
public:
    CPtrListCtrl() = default;
    virtual ~CPtrListCtrl() = default;

    int AddData(void* item, int index = -1);
    void* GetAt(int index) const;
    BOOL RemoveAt(int index);
    void RemoveAll() { m_items.clear(); }
    int GetCount() const { return int(m_items.size()); }

private:
    std::vector<void*> m_items;
};

// A byte queue: bytes are appended at the back and consumed from the front.
class CBaseBuffer {
public:
    CBaseBuffer() = default;
    virtual ~CBaseBuffer() = default;

    // Appends size bytes. Returns 0 for null data with a non-zero size.
    BOOL AppendBuffer(const void* data, std::size_t size);
    // The first byte held; valid until the next change of the buffer. Null when empty.
    std::uint8_t* GetBuffer();
    const std::uint8_t* GetBuffer() const;
    std::size_t GetAvailSize() const { return m_size; }
    // Replaces the content by a copy of size bytes; data may point inside this buffer.
    BOOL SetBuffer(const void* data, std::size_t size);
    // Empties the buffer.
    void Delete() { m_size = 0; }

private:
    std::vector<std::uint8_t> m_bytes;
    std::size_t m_size = 0;
};
