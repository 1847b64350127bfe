#include "zeroed_bytes.h"

#include <sys/mman.h>

#include <new>
#include <utility>

namespace dla {

zeroed_bytes::zeroed_bytes(size_t size) : size_(size) {
    if (size == 0) return;
    void* pages = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED) throw std::bad_alloc();
    data_ = static_cast<uint8_t*>(pages);
}

zeroed_bytes::zeroed_bytes(zeroed_bytes&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

zeroed_bytes& zeroed_bytes::operator=(zeroed_bytes&& other) noexcept {
    if (this != &other) {
        if (data_ != nullptr) munmap(data_, size_);
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

zeroed_bytes::~zeroed_bytes() {
    if (data_ != nullptr) munmap(data_, size_);
}

}  // namespace dla
