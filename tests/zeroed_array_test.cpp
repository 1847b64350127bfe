// Arrays on zeroed pages: zero at first and after a renewal, and paid for only where written.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

#include "zeroed_array.h"

namespace {

struct record {
    uint64_t a;
    float b[3];
    int32_t c;
};

// Bytes of the array that the system holds in memory, in whole pages.
size_t residentBytes(const void* data, size_t bytes) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> in((bytes + page - 1) / page);
    EXPECT_EQ(mincore(const_cast<void*>(data), bytes, in.data()), 0);
    size_t n = 0;
    for (unsigned char v : in) n += v & 1;
    return n * page;
}

TEST(ZeroedArray, StartsAndRenewsAsZeroAndTakesOnlyThePagesWritten) {
    dla::zeroed_array<record> a(1 << 20);  // 24 MB of room
    ASSERT_EQ(a.size(), size_t{1} << 20);
    const size_t bytes = a.size() * sizeof(record);
    EXPECT_EQ(residentBytes(a.data(), bytes), 0u);
    a[0] = record{1, {2, 3, 4}, 5};
    a[a.size() - 1].c = 7;
    // A page each, or a huge page each where the system hands those out.
    EXPECT_LT(residentBytes(a.data(), bytes), bytes / 4);
    EXPECT_EQ(a[12345].a, 0u);
    EXPECT_EQ(a[0].b[2], 4.0f);

    a.renew(1 << 21);
    ASSERT_EQ(a.size(), size_t{1} << 21);
    EXPECT_EQ(a[0].a, 0u);
    EXPECT_EQ(a[(1 << 20) - 1].c, 0);
}

TEST(ZeroedArray, RefusesARoomPastTheAddressSpace) {
    dla::zeroed_array<record> a;
    EXPECT_EQ(a.size(), 0u);
    EXPECT_THROW(a.renew(SIZE_MAX / 2), std::bad_alloc);
}

}  // namespace
