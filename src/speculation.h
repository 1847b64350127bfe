// Walks on the future of the random stream, done by worker threads while the committer walks
// the present: each worker follows the chain of segments (one release to its kill or join) that
// starts with a release at an offset of its own, against the cluster as it is, and publishes
// where each segment ended. A chain that meets the committer's at a release offset is the
// committer's from there on, so the committer may take its segments instead of walking them.
// Workers read the walk only while the cluster stands still: the committer stops them all
// before it records a join.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "indexed_walk.h"

namespace dla {

// The state n draws after state, in O(log n) multiplications: the step is an affine map, and
// its powers are found by squaring.
uint64_t advanceState(uint64_t state, uint64_t n);

// Draws a walk took: two for each release and two for each step, the plain loop's order.
inline uint64_t drawsOf(const walk_counters& c) { return 2 * static_cast<uint64_t>(c.releases + c.steps); }

// One worker's chain for one cluster: its first release at offset start() (draws after the base
// state), then segments that each end in a kill, up to its first join. Written by its worker,
// read by the committer through published() and joined().
class speculative_chain {
public:
    explicit speculative_chain(size_t capacity);

    uint64_t start() const { return start_; }
    // Segments whose ends may be read: end(i) is the offset of the release after the ith kill.
    size_t published() const { return published_.load(std::memory_order_acquire); }
    uint64_t end(size_t i) const { return ends_[i]; }
    // Crowded kills among the segments up to the ith.
    uint32_t crowdedUpTo(size_t i) const { return crowded_[i]; }
    // True once the chain's last segment ended in a join; that segment starts at the last
    // published end (or at start() when there is none) and is join().
    bool joined() const { return joined_.load(std::memory_order_acquire); }
    walk_end& join() { return join_; }

private:
    friend class speculation;
    void reset(uint64_t start);
    void walk(const indexed_walk& walker, uint64_t base, const std::atomic<bool>& stop, std::vector<int32_t>& hits);

    std::vector<uint64_t> ends_;
    std::vector<uint32_t> crowded_;
    uint64_t start_ = 0;
    std::atomic<size_t> published_{0};
    std::atomic<bool> joined_{false};
    walk_end join_;
    // The version this chain's worker may walk, with the running bit once it has taken it;
    // the committer takes back a version no worker has taken yet, so that it never waits for a
    // thread to wake.
    std::atomic<uint64_t> ticket_{0};
    std::atomic<uint64_t> done_{0};  // the last version the worker has finished with
};

// The worker threads and their chains.
class speculation {
public:
    // workers threads that walk on walker; each chain holds up to capacity segments.
    speculation(const indexed_walk& walker, int workers, size_t capacity);
    ~speculation();
    speculation(const speculation&) = delete;
    speculation& operator=(const speculation&) = delete;

    int workers() const { return static_cast<int>(chains_.size()); }
    speculative_chain& chain(int k) { return *chains_[static_cast<size_t>(k)]; }

    // Worker k walks the chain from base advanced by starts[k] draws (even numbers: releases
    // start at even offsets). The walk must not change until stop().
    void start(uint64_t base, const std::vector<uint64_t>& starts);
    // Ends the walks; on return no worker reads the walk or writes a chain.
    void stop();
    // Waits until every worker's chain has ended by itself, at a join or when full.
    void waitForChains();

private:
    void run(size_t k);

    const indexed_walk& walker_;
    std::vector<std::unique_ptr<speculative_chain>> chains_;
    std::vector<std::thread> threads_;
    std::atomic<bool> stop_{true};
    std::atomic<bool> quit_{false};
    std::atomic<uint64_t> version_{0};
    uint64_t base_ = 0;  // written only while no worker walks
    std::mutex mutex_;
    std::condition_variable wake_;
    int sleepers_ = 0;  // workers waiting on wake_, under mutex_
};

}  // namespace dla
