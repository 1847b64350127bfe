// An array of plain records on zeroed pages: only the pages written to cost memory.
#pragma once

#include <cstddef>
#include <limits>
#include <new>
#include <type_traits>

#include "zeroed_bytes.h"

namespace dla {

// For arrays sized for the most a user may need that usually hold far less: a vector would touch
// (and keep) every page at once, and copy what it held each time it grows.
template <class T>
class zeroed_array {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>,
                  "a record that starts as zero bytes");

public:
    zeroed_array() = default;
    explicit zeroed_array(size_t n) { renew(n); }

    size_t size() const { return size_; }
    T* data() { return reinterpret_cast<T*>(bytes_.data()); }
    const T* data() const { return reinterpret_cast<const T*>(bytes_.data()); }
    T& operator[](size_t i) { return data()[i]; }
    const T& operator[](size_t i) const { return data()[i]; }

    // Room for n records, every one zero: what the array held is dropped, not copied.
    void renew(size_t n) {
        if (n > std::numeric_limits<size_t>::max() / sizeof(T)) throw std::bad_alloc();
        bytes_ = zeroed_bytes(n * sizeof(T));
        size_ = n;
    }

private:
    zeroed_bytes bytes_;
    size_t size_ = 0;
};

}  // namespace dla
