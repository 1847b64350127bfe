// Threads that walk in rounds: the committer starts a round, every worker runs it once, and the
// committer stops it (the walks end at their next look at stopping()) or waits until each worker
// has ended it by itself. Between rounds a worker spins for a while, since the next round usually
// comes within microseconds, and then sleeps until one comes.
//
// A worker's round (its ticket holds the round, with the running bit once it has taken it):
//
//   start(): ticket = round --a worker takes it (compare and swap)--> ticket = round | running
//       |                                                                     |
//       | stop() first: ticket = 0, and the round                             | it ends at stopping(), or
//       | is never run (no thread has to wake)                                | by itself: done = round
//       v                                                                     v
//   standing: ticket 0  <------stop(): ticket = 0, and waits until done == round------  ended
//
// Who writes what:
//
//   field                written by                             read by
//   stop_, round_        the committer                          workers (stop_ at every look)
//   ticket               the committer (start, stop); a worker  both
//                        takes its own
//   done                 its worker                             the committer in stop() and waitForRound()
//   quit_                the committer at the end, under mutex_ workers
//   sleepers_            a worker, under mutex_                 start(), under mutex_
//
// What a round walks is the owner's: the pool calls round(k) on worker k's thread and nothing
// else, so whatever the owner's rounds read the committer may write while the workers stand.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "cache_line.h"
#include "thread_annotations.h"

namespace dla {

// One beat of a busy wait, far cheaper than a system call; it hands the core's other hardware
// thread (or the hypervisor) the time.
inline void relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#else
    std::this_thread::yield();
#endif
}

// Points where a test holds a worker at a race; a run never sets them.
struct worker_pool_hooks {
    // Called by worker k when it has seen a new round and before it takes its ticket.
    std::function<void(size_t)> before_taking;
    // Called by worker k, under the pool's lock, just before it sleeps until the next round.
    std::function<void(size_t)> going_to_sleep;
};

class worker_pool {
public:
    // workers threads, each calling round(k) once for each round it takes. Signals go to the
    // thread that makes the pool alone. Throws std::system_error or std::bad_alloc without
    // threads or memory for them, once those that started have ended.
    worker_pool(int workers, std::function<void(size_t)> round, worker_pool_hooks hooks = {});
    // Stops the round and ends the threads.
    ~worker_pool();
    worker_pool(const worker_pool&) = delete;
    worker_pool& operator=(const worker_pool&) = delete;

    int workers() const { return static_cast<int>(states_.size()); }

    // A new round for every worker. What the round reads must be written before this.
    void start();
    // Ends the round: on return no worker runs it, nor will until start(). A round no worker has
    // taken yet is taken back; one that is taken ends at its next look at stopping().
    void stop();
    // Waits until every worker has ended the round by itself (rounds of limited length).
    void waitForRound();
    // Whether the round is being stopped or stands: a round looks at this between its steps.
    bool stopping() const { return stop_.load(std::memory_order_relaxed); }
    const std::atomic<bool>& stopFlag() const { return stop_; }
    // Whether no worker runs a round, nor can until start().
    bool stand() const;

private:
    struct worker_state {
        std::atomic<uint64_t> ticket{0};
        std::atomic<uint64_t> done{0};  // the last round the worker has finished
    };
    void run(size_t k);
    void endThreads();

    std::function<void(size_t)> round_fn_;
    worker_pool_hooks hooks_;
    std::vector<std::unique_ptr<worker_state>> states_;
    std::vector<std::thread> threads_;
    // Each on a line of its own: every step of every worker reads stop_.
    alignas(cache_line) std::atomic<bool> stop_{true};
    alignas(cache_line) std::atomic<bool> quit_{false};
    std::atomic<uint64_t> round_{0};
    guarded_mutex mutex_;
    std::condition_variable_any wake_;
    int sleepers_ DLA_GUARDED_BY(mutex_) = 0;  // workers waiting on wake_
};

}  // namespace dla
