// Memory the system hands out zeroed, paid for only where it is written.
#pragma once

#include <cstddef>
#include <cstdint>

namespace dla {

// Bytes that start as zero, taken from the system as untouched pages: only the pages written
// to cost memory.
class zeroed_bytes {
public:
    zeroed_bytes() = default;
    explicit zeroed_bytes(size_t size);
    zeroed_bytes(const zeroed_bytes&) = delete;
    zeroed_bytes& operator=(const zeroed_bytes&) = delete;
    zeroed_bytes(zeroed_bytes&& other) noexcept;
    zeroed_bytes& operator=(zeroed_bytes&& other) noexcept;
    ~zeroed_bytes();
    uint8_t* data() const { return data_; }

private:
    uint8_t* data_ = nullptr;
    size_t size_ = 0;
};

}  // namespace dla
