/*
 * Checks a byte buffer and two pointer containers by comparing return codes and the content left
 * behind. The buffer tests fill through SetBuffer or AppendBuffer and read back through GetBuffer
 * and GetAvailSize, with sources that may lie inside the buffer itself. The container test is one
 * typed body, so the array and the list must give the same results for the same indexes.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/Containers.h"

namespace {

// An unfilled buffer returns a null pointer, which std::string must not be built from, so it maps
// to an empty string.
std::string Content(const CBaseBuffer& buffer) {
    const auto* bytes = buffer.GetBuffer();
    return bytes == nullptr ? std::string()
                            : std::string(reinterpret_cast<const char*>(bytes), buffer.GetAvailSize());
}

void Fill(CBaseBuffer& buffer, const std::string& text) {
    ASSERT_EQ(buffer.SetBuffer(text.data(), text.size()), 1);
}

} // namespace

// The frame parser keeps the unparsed tail by handing SetBuffer a pointer into the buffer itself.
TEST(BaseBuffer, SetBufferFromInsideKeepsTheTail) {
    struct Case {
        std::size_t offset;
        std::size_t size;
        const char* expected;
    };
    const Case cases[] = {
        {0, 10, "0123456789"}, {3, 7, "3456789"}, {9, 1, "9"}, {4, 2, "45"}, {10, 0, ""},
    };
    for (const Case& c : cases) {
        CBaseBuffer buffer;
        Fill(buffer, "0123456789");
        // The pointer 10 bytes in, with size 0, is one past the end and still accepted; it empties
        // the buffer.
        EXPECT_EQ(buffer.SetBuffer(buffer.GetBuffer() + c.offset, c.size), 1) << c.offset;
        EXPECT_EQ(Content(buffer), c.expected) << c.offset;
    }
}

TEST(BaseBuffer, SetBufferRefusesBytesPastTheHeldOnes) {
    CBaseBuffer buffer;
    Fill(buffer, "0123456789");
    // Bytes 8 to 12 are asked for but only 0 to 9 are held, so the call returns 0 and changes
    // nothing.
    EXPECT_EQ(buffer.SetBuffer(buffer.GetBuffer() + 8, 5), 0);
    EXPECT_EQ(Content(buffer), "0123456789");
}

TEST(BaseBuffer, AppendFromItselfSurvivesGrowth) {
    CBaseBuffer buffer;
    Fill(buffer, "abcdefgh");
    // Appending its own bytes forces a reallocation while the source still points at the old block.
    for (int round = 0; round < 4; ++round) {
        // The size is read before the call, so each round doubles the content: 8, 16, 32, 64, 128.
        ASSERT_EQ(buffer.AppendBuffer(buffer.GetBuffer(), buffer.GetAvailSize()), 1);
    }
    EXPECT_EQ(buffer.GetAvailSize(), 8u * 16u);
    for (std::size_t i = 0; i < buffer.GetAvailSize(); ++i) {
        // The pattern repeats every 8 bytes: byte 10 must be 'c', as 10 % 8 is 2.
        ASSERT_EQ(buffer.GetBuffer()[i], 'a' + i % 8) << i;
    }
}

TEST(BaseBuffer, QueueUse) {
    CBaseBuffer buffer;
    EXPECT_EQ(buffer.GetBuffer(), nullptr);
    EXPECT_EQ(buffer.AppendBuffer(nullptr, 3), 0);
    EXPECT_EQ(buffer.AppendBuffer(nullptr, 0), 1);
    EXPECT_EQ(buffer.AppendBuffer("\xAA\xAA\x01", 3), 1);
    EXPECT_EQ(buffer.AppendBuffer("\x2A\x00\x55\x55", 4), 1);
    EXPECT_EQ(buffer.GetAvailSize(), 7u);
    // The expected bytes contain a zero, so they are compared by length and not as a C string.
    EXPECT_EQ(std::memcmp(buffer.GetBuffer(), "\xAA\xAA\x01\x2A\x00\x55\x55", 7), 0);
    // A longer copy from outside replaces the content.
    const std::string longer(1000, 'x');
    Fill(buffer, longer);
    EXPECT_EQ(Content(buffer), longer);
    buffer.Delete();
    EXPECT_EQ(buffer.GetAvailSize(), 0u);
    EXPECT_EQ(buffer.GetBuffer(), nullptr);
}

template <typename Container> class PointerContainers : public ::testing::Test {};
using ContainerTypes = ::testing::Types<CPtrArrayCtrl, CPtrListCtrl>;
TYPED_TEST_SUITE(PointerContainers, ContainerTypes);

TYPED_TEST(PointerContainers, InsertAppendAndRemove) {
    int a = 0, b = 0, c = 0, d = 0;
    TypeParam items;
    EXPECT_EQ(items.AddData(&a), 0);
    EXPECT_EQ(items.AddData(&c, -1), 1);
    EXPECT_EQ(items.AddData(&b, 1), 1);  // inserted between
    EXPECT_EQ(items.AddData(&d, 99), 3); // past the end appends
    ASSERT_EQ(items.GetCount(), 4);
    EXPECT_EQ(items.GetAt(0), &a);
    EXPECT_EQ(items.GetAt(1), &b);
    EXPECT_EQ(items.GetAt(2), &c);
    EXPECT_EQ(items.GetAt(3), &d);
    EXPECT_EQ(items.GetAt(4), nullptr);
    EXPECT_EQ(items.GetAt(-1), nullptr);
    EXPECT_EQ(items.RemoveAt(1), 1);
    // Three items are left after the first removal, so index 5 is refused.
    EXPECT_EQ(items.RemoveAt(5), 0);
    EXPECT_EQ(items.GetAt(1), &c);
    items.RemoveAll();
    EXPECT_EQ(items.GetCount(), 0);
}

// Chart points travel as pointer-sized integers, never dereferenced.
TEST(PtrArrayCtrl, HoldsPackedValues) {
    CPtrArrayCtrl points;
    // The upper half holds -7 as 0xFFFFFFF9 and the lower half 123, giving 0xFFFFFFF90000007B.
    const std::uint64_t packed = (std::uint64_t(std::uint32_t(-7)) << 32) | 123u;
    points.AddData(reinterpret_cast<void*>(packed));
    EXPECT_EQ(points.SetAt(0, reinterpret_cast<void*>(packed + 1)), 1);
    // SetAt only replaces: with one item held, index 1 is refused and not appended.
    EXPECT_EQ(points.SetAt(1, nullptr), 0);
    EXPECT_EQ(reinterpret_cast<std::uint64_t>(points.GetAt(0)), packed + 1);
}
