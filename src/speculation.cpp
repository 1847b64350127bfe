#include "speculation.h"

#include <pthread.h>
#include <signal.h>

#include <utility>

#include "random.h"

namespace dla {

uint64_t advanceState(uint64_t state, uint64_t n) {
    uint64_t multiplier = 1, increment = 0;                          // n draws so far
    uint64_t power_multiplier = rand_multiplier, power_increment = rand_increment;  // 2^i draws
    for (; n != 0; n >>= 1) {
        if ((n & 1) != 0) {
            multiplier *= power_multiplier;
            increment = increment * power_multiplier + power_increment;
        }
        power_increment = (power_multiplier + 1) * power_increment;
        power_multiplier *= power_multiplier;
    }
    return multiplier * state + increment;
}

speculative_chain::speculative_chain(size_t capacity) : ends_(capacity), crowded_(capacity) {}

void speculative_chain::reset(uint64_t start) {
    start_ = start;
    published_.store(0, std::memory_order_relaxed);
    joined_.store(false, std::memory_order_relaxed);
    join_.adjacent.reset();
}

void speculative_chain::walk(const indexed_walk& walker, uint64_t base, const std::atomic<bool>& stop,
                             std::vector<int32_t>& hits) {
    uint64_t offset = start_;
    uint64_t state = advanceState(base, offset);
    uint32_t crowded = 0;
    size_t n = 0;
    while (n < ends_.size() && !stop.load(std::memory_order_relaxed)) {
        walk_end end = walker.walk(state, walk_until::end_of_release, walk_progress{nullptr, {}, &stop, &hits});
        if (end.outcome == walk_outcome::stopped) return;
        offset += drawsOf(end.counted);
        state = end.state;
        if (end.outcome == walk_outcome::joined) {
            join_ = std::move(end);
            joined_.store(true, std::memory_order_release);
            return;
        }
        crowded += static_cast<uint32_t>(end.counted.crowded_kills);
        ends_[n] = offset;
        crowded_[n] = crowded;
        published_.store(++n, std::memory_order_release);
    }
}

speculation::speculation(const indexed_walk& walker, int workers, size_t capacity) : walker_(walker) {
    for (int k = 0; k < workers; ++k) chains_.push_back(std::make_unique<speculative_chain>(capacity));
    // Signals go to the committer's thread alone, as in a run on one thread: a stop by signal
    // then ends the run between two of its writes, never in a worker.
    sigset_t all, old;
    sigfillset(&all);
    for (int synchronous : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP}) sigdelset(&all, synchronous);
    pthread_sigmask(SIG_BLOCK, &all, &old);
    for (size_t k = 0; k < chains_.size(); ++k) threads_.emplace_back([this, k] { run(k); });
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

speculation::~speculation() {
    stop();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        quit_.store(true, std::memory_order_release);
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
}

void speculation::start(uint64_t base, const std::vector<uint64_t>& starts) {
    base_ = base;
    stop_.store(false, std::memory_order_relaxed);
    uint64_t version = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        version = version_.load(std::memory_order_relaxed) + 1;
        for (size_t k = 0; k < chains_.size(); ++k) {
            chains_[k]->reset(starts[k]);
            chains_[k]->ticket_.store(version, std::memory_order_release);
        }
        version_.store(version, std::memory_order_release);
        if (sleepers_ == 0) return;  // every worker is spinning and sees the version by itself
    }
    wake_.notify_all();
}

namespace {
constexpr uint64_t running = uint64_t{1} << 63;
}

void speculation::stop() {
    stop_.store(true, std::memory_order_relaxed);
    const uint64_t version = version_.load(std::memory_order_relaxed);
    for (auto& chain : chains_) {
        // A version no worker has taken is taken back; one that is taken is waited for, and
        // its walk ends at its next pass.
        if ((chain->ticket_.exchange(0, std::memory_order_acq_rel) & running) == 0) continue;
        while (chain->done_.load(std::memory_order_acquire) != version) std::this_thread::yield();
    }
}

void speculation::waitForChains() {
    const uint64_t version = version_.load(std::memory_order_relaxed);
    for (auto& chain : chains_)
        while (chain->done_.load(std::memory_order_acquire) != version) std::this_thread::yield();
}

void speculation::run(size_t k) {
    speculative_chain& chain = *chains_[k];
    std::vector<int32_t> hits;
    hits.reserve(64);
    uint64_t seen = 0;
    for (;;) {
        // A short spin first: the next cluster usually comes within microseconds.
        uint64_t version = version_.load(std::memory_order_acquire);
        for (int i = 0; i < 100 && version == seen && !quit_.load(std::memory_order_acquire); ++i) {
            std::this_thread::yield();
            version = version_.load(std::memory_order_acquire);
        }
        if (version == seen) {
            std::unique_lock<std::mutex> lock(mutex_);
            ++sleepers_;
            wake_.wait(lock, [&] {
                return quit_.load(std::memory_order_acquire) || version_.load(std::memory_order_acquire) != seen;
            });
            --sleepers_;
            version = version_.load(std::memory_order_acquire);
        }
        if (quit_.load(std::memory_order_acquire)) return;
        seen = version;
        uint64_t ticket = version;
        if (!chain.ticket_.compare_exchange_strong(ticket, version | running, std::memory_order_acq_rel)) continue;
        chain.walk(walker_, base_, stop_, hits);
        chain.done_.store(version, std::memory_order_release);
    }
}

}  // namespace dla
