// Clang's thread-safety analysis (-Wthread-safety): which mutex guards a field, and which
// functions must hold it. Other compilers see nothing. The standard library's mutex carries no
// such attributes, so the mutex and its scoped lock here wrap it.
#pragma once

#include <mutex>

#if defined(__clang__)
#define DLA_THREAD_ATTRIBUTE(x) __attribute__((x))
#else
#define DLA_THREAD_ATTRIBUTE(x)
#endif

#define DLA_CAPABILITY(name) DLA_THREAD_ATTRIBUTE(capability(name))
#define DLA_SCOPED_CAPABILITY DLA_THREAD_ATTRIBUTE(scoped_lockable)
#define DLA_GUARDED_BY(m) DLA_THREAD_ATTRIBUTE(guarded_by(m))
#define DLA_REQUIRES(...) DLA_THREAD_ATTRIBUTE(requires_capability(__VA_ARGS__))
#define DLA_EXCLUDES(...) DLA_THREAD_ATTRIBUTE(locks_excluded(__VA_ARGS__))
#define DLA_ACQUIRE(...) DLA_THREAD_ATTRIBUTE(acquire_capability(__VA_ARGS__))
#define DLA_RELEASE(...) DLA_THREAD_ATTRIBUTE(release_capability(__VA_ARGS__))

namespace dla {

class DLA_CAPABILITY("mutex") guarded_mutex {
public:
    void lock() DLA_ACQUIRE() { m_.lock(); }
    void unlock() DLA_RELEASE() { m_.unlock(); }

private:
    std::mutex m_;
};

// Holds m for its scope; a condition_variable_any may unlock and lock it again while it waits.
class DLA_SCOPED_CAPABILITY held_lock {
public:
    explicit held_lock(guarded_mutex& m) DLA_ACQUIRE(m) : m_(m) { m_.lock(); }
    ~held_lock() DLA_RELEASE() { m_.unlock(); }
    void lock() DLA_ACQUIRE() { m_.lock(); }
    void unlock() DLA_RELEASE() { m_.unlock(); }
    held_lock(const held_lock&) = delete;
    held_lock& operator=(const held_lock&) = delete;

private:
    guarded_mutex& m_;
};

}  // namespace dla
