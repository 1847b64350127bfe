// Walks on the future of the random stream, done by worker threads while the committer walks
// the present: each worker follows a chain of segments (one release to its kill or join) that
// starts with a release at an offset of its own, and publishes for each segment where it ended,
// the cluster it was walked on and where it went. A chain that meets the committer's at a
// release offset is the committer's from there on, for as long as no particle that joined since
// a segment was walked lies within reach of where that segment went; the committer checks that
// and takes the segment instead of walking it. Workers go on past their own joins (a glider
// that joined in a chain is checked like any other particle) until the cluster's radius changes.
// They read the walk only while the cluster stands still: the committer stops them before it
// records a join, and they go on afterwards where they stopped.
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

struct segment_record {
    uint64_t end;       // offset of the draw after the segment's last
    int32_t version;    // joins committed when its walk started
    int32_t join;       // its join among the chain's joins, or -1 when it ended in a kill
    uint32_t foot_end;  // its footprint ends here in the chain's balls, and starts where the last one's ended
    uint32_t crowded;   // 1 when it ended in a crowded kill
};

struct speculative_join {
    particle position;
    std::unique_ptr<LList<particle>> adjacent;
};

// One worker's chain: its first release at offset start() (draws after the base state), then
// its segments. Written by its worker, read by the committer up to published().
class speculative_chain {
public:
    speculative_chain(size_t segments, size_t balls, size_t joins);

    uint64_t start() const { return start_; }
    size_t published() const { return published_.load(std::memory_order_acquire); }
    const segment_record& segment(size_t i) const { return segments_[i]; }
    // Footprint balls of segment i, widened for the rounding of their floats.
    const footprint_ball* footprintBegin(size_t i) const { return balls_.data() + (i == 0 ? 0 : segments_[i - 1].foot_end); }
    const footprint_ball* footprintEnd(size_t i) const { return balls_.data() + segments_[i].foot_end; }
    speculative_join& join(int32_t i) { return joins_[static_cast<size_t>(i)]; }
    // The offset after the last published segment.
    uint64_t frontier() const {
        const size_t n = published();
        return n == 0 ? start_ : segments_[n - 1].end;
    }
    // Read by the committer only while the workers are stopped: the chain walks no more (it is
    // full, or it passed a join that changes the cluster's radius).
    bool ended() const { return ended_; }

private:
    friend class speculation;
    void reset(uint64_t start);
    void walk(const indexed_walk& walker, uint64_t base, int32_t version, int32_t max_rad,
              const std::atomic<bool>& stop, size_t round_limit);
    bool keepFootprint();

    std::vector<segment_record> segments_;
    std::vector<footprint_ball> balls_;
    std::vector<speculative_join> joins_;
    size_t balls_used_ = 0, joins_used_ = 0;
    uint64_t start_ = 0;
    std::atomic<size_t> published_{0};
    bool ended_ = false;
    // The segment in flight, or the start of the next one.
    bool in_flight_ = false, resumed_ = false;
    uint64_t offset_ = 0;  // where it started
    uint64_t state_ = 0;   // at the glider's position, or at the next release
    particle position_;
    walk_counters partial_;
    int32_t flight_version_ = 0;
    std::vector<footprint_ball> scratch_;
    std::vector<int32_t> hits_;
    // The round this chain's worker may walk, with the running bit once it has taken it; the
    // committer takes back a round no worker has taken yet, so that it never waits for a thread
    // to wake.
    std::atomic<uint64_t> ticket_{0};
    std::atomic<uint64_t> done_{0};  // the last round the worker has finished
};

// The worker threads and their chains.
class speculation {
public:
    // workers threads that walk on walker; each chain holds up to segments segments, balls
    // footprint balls and joins joins.
    speculation(const indexed_walk& walker, int workers, size_t segments, size_t balls, size_t joins);
    ~speculation();
    speculation(const speculation&) = delete;
    speculation& operator=(const speculation&) = delete;

    int workers() const { return static_cast<int>(chains_.size()); }
    speculative_chain& chain(int k) { return *chains_[static_cast<size_t>(k)]; }

    // Only while stopped: chain k starts again at offset start (even: releases start at even
    // offsets).
    void reset(int k, uint64_t start) { chains_[static_cast<size_t>(k)]->reset(start); }
    // The workers go on with their chains, from base, on the cluster of version joins and radius
    // max_rad, which must not change until stop(). With a round limit, each walks that many
    // segments at most and then waits.
    void start(uint64_t base, int32_t version, int32_t max_rad, size_t round_limit = 0);
    // Stops the walks; on return no worker reads the walk or writes a chain.
    void stop();
    // Waits until every worker has ended its round by itself (with a round limit).
    void waitForRound();

private:
    void run(size_t k);

    const indexed_walk& walker_;
    std::vector<std::unique_ptr<speculative_chain>> chains_;
    std::vector<std::thread> threads_;
    std::atomic<bool> stop_{true};
    std::atomic<bool> quit_{false};
    std::atomic<uint64_t> round_{0};
    // Written only while no worker walks.
    uint64_t base_ = 0;
    int32_t version_ = 0, max_rad_ = 0;
    size_t round_limit_ = 0;
    std::mutex mutex_;
    std::condition_variable wake_;
    int sleepers_ = 0;  // workers waiting on wake_, under mutex_
};

}  // namespace dla
