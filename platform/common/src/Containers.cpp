/*
 * Keeps untyped pointers in index-checked arrays and raw bytes in a growable buffer. The pointer
 * containers share the insertion and range helpers, and removing an entry drops only the pointer,
 * so whatever it points to stays the caller's to free. In the buffer, the vector's size is the
 * storage at hand while m_size counts the bytes in use, so shrinking the content keeps the storage
 * for later writes.
 */
#include "common/Containers.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace {

// Inserts at index, or appends for a negative index or one past the end.
int InsertItem(std::vector<void*>& items, void* item, int index) {
    // With 5 items, index 9 appends and returns 5, so callers must use the returned index, not the
    // one they passed.
    if (index < 0 || std::size_t(index) >= items.size()) {
        items.push_back(item);
        return int(items.size()) - 1;
    }
    items.insert(items.begin() + index, item);
    return index;
}

bool ValidIndex(const std::vector<void*>& items, int index) {
    return index >= 0 && std::size_t(index) < items.size();
}

} // namespace

int CPtrArrayCtrl::AddData(void* item, int index) {
    return InsertItem(m_items, item, index);
}

void* CPtrArrayCtrl::GetAt(int index) const {
    return ValidIndex(m_items, index) ? m_items[index] : nullptr;
}

BOOL CPtrArrayCtrl::SetAt(int index, void* item) {
    if (!ValidIndex(m_items, index)) {
        return 0;
    }
    m_items[index] = item;
    return 1;
}

BOOL CPtrArrayCtrl::RemoveAt(int index) {
    if (!ValidIndex(m_items, index)) {
        return 0;
    }
    m_items.erase(m_items.begin() + index);
    return 1;
}

void CPtrArrayCtrl::Reserve(int n) {
    // A negative n would turn into a huge size_t and make reserve throw.
    if (n > 0) {
        m_items.reserve(std::size_t(n));
    }
}

int CPtrListCtrl::AddData(void* item, int index) {
    return InsertItem(m_items, item, index);
}

void* CPtrListCtrl::GetAt(int index) const {
    return ValidIndex(m_items, index) ? m_items[index] : nullptr;
}

BOOL CPtrListCtrl::RemoveAt(int index) {
    if (!ValidIndex(m_items, index)) {
        return 0;
    }
    m_items.erase(m_items.begin() + index);
    return 1;
}

namespace {

// Offset of p inside [begin, begin + size), or -1 when p lies outside.
std::ptrdiff_t OffsetInside(const std::uint8_t* begin, std::size_t size, const void* p) {
    const auto* byte = static_cast<const std::uint8_t*>(p);
    std::less_equal<const std::uint8_t*> le;
    std::less<const std::uint8_t*> lt;
    // The std::less family orders pointers into unrelated arrays, where the built-in operators
    // promise no usable result.
    if (size == 0 || !le(begin, byte) || !lt(byte, begin + size)) {
        return -1;
    }
    return byte - begin;
}

} // namespace

BOOL CBaseBuffer::AppendBuffer(const void* data, std::size_t size) {
    if (size == 0) {
        return 1;
    }
    if (data == nullptr) {
        return 0;
    }
    // The source may be our own bytes, which a reallocation would move.
    const std::ptrdiff_t inside = OffsetInside(m_bytes.data(), m_bytes.size(), data);
    // A source within our storage must end within the used bytes: with 10 in use, offset 6 and
    // size 5 reach 11 and are refused.
    if (inside >= 0 && std::size_t(inside) + size > m_size) {
        return 0;
    }
    const std::size_t needed = m_size + size;
    if (needed > m_bytes.size()) {
        // Doubling keeps repeated small appends cheap: 100 bytes of storage needing 110 grow to
        // 200.
        m_bytes.resize(std::max(needed, m_bytes.size() * 2));
    }
    // Rebuilt from the offset, since the resize above may have left data dangling.
    const void* source = inside >= 0 ? m_bytes.data() + inside : data;
    std::memmove(m_bytes.data() + m_size, source, size);
    m_size = needed;
    return 1;
}

std::uint8_t* CBaseBuffer::GetBuffer() {
    // Null when nothing is in use, even if storage remains from earlier content.
    return m_size == 0 ? nullptr : m_bytes.data();
}

const std::uint8_t* CBaseBuffer::GetBuffer() const {
    return m_size == 0 ? nullptr : m_bytes.data();
}

BOOL CBaseBuffer::SetBuffer(const void* data, std::size_t size) {
    if (size == 0) {
        m_size = 0;
        return 1;
    }
    if (data == nullptr) {
        return 0;
    }
    const std::ptrdiff_t inside = OffsetInside(m_bytes.data(), m_bytes.size(), data);
    if (inside >= 0) {
        // Keeping a tail of our own bytes: slide it to the front.
        if (std::size_t(inside) + size > m_size) {
            return 0;
        }
        // Source and destination may overlap here, which memcpy does not allow.
        std::memmove(m_bytes.data(), m_bytes.data() + inside, size);
        m_size = size;
        return 1;
    }
    if (size > m_bytes.size()) {
        m_bytes.resize(size);
    }
    std::memcpy(m_bytes.data(), data, size);
    m_size = size;
    return 1;
}
