#include "last_writes.h"

#include <atomic>
#include <cerrno>

namespace dla {

namespace {

std::atomic<void (*)(void*)> last_writes{nullptr};
std::atomic<void*> last_writes_context{nullptr};
static_assert(std::atomic<void (*)(void*)>::is_always_lock_free && std::atomic<void*>::is_always_lock_free);

}  // namespace

void lastWritesOnSignal(void (*write)(void* context), void* context) {
    last_writes.store(nullptr);
    last_writes_context.store(context);
    last_writes.store(write);
}

void runLastWrites() {
    if (void (*write)(void*) = last_writes.load()) {
        const int saved = errno;
        write(last_writes_context.load());
        errno = saved;
    }
}

}  // namespace dla
