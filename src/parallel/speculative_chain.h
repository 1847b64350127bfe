// The chain of one block: the segments (one release to its kill or join) walked on from a
// release at the block's start, each published with where it ended, the cluster it was walked
// on, where it went and how it ended; and what reads chains: the jump along the random stream to
// a block's start, and where a chain meets the next block's. Its worker alone walks it; the
// protocol of who walks, reads and drops which chain when is drawn at the top of block_policy.h.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "cache_line.h"
#include "indexed_walk.h"
#include "margins.h"
#include "zeroed_array.h"

namespace dla {

// The state n draws after state, in O(log n) multiplications: the step is an affine map, and
// its powers are found by squaring.
uint64_t advanceState(uint64_t state, uint64_t n);

// Draws a walk took: two for each release and two for each step, the plain loop's order.
inline uint64_t drawsOf(const walk_counters& c) { return 2 * static_cast<uint64_t>(c.releases + c.steps); }

// One release to its kill or join; or, when doomed is above 0, a run of that many doomed
// releases of four draws each, with no footprint: whether a release is doomed is known from the
// walk at hand, so the committer asks it again instead of looking at where they went.
struct segment_record {
    uint64_t end;         // offset of the draw after the segment's last
    uint64_t state;       // the random state there
    footprint_ball reach; // holds every ball of its footprint
    int32_t version;      // joins committed when its walk started
    int32_t join;         // its join among the chain's joins, or -1 when it ended in a kill
    uint32_t foot_end;    // its footprint ends here in the chain's balls, and starts where the last one's ended
    uint32_t starts_end;  // the same in the chain's pass starts
    uint32_t crowded;     // 1 when it ended in a crowded kill
    uint32_t doomed;      // releases in a run of doomed ones, or 0
    uint32_t table;       // of a run, the doomed table's generation when it began, or no_table
};

// The table of a run walked with a doomed table of its own, which the walk's never matches.
inline constexpr uint32_t no_table = UINT32_MAX;

// Whether x is where one of the releases of record r ends (a release begins there).
inline bool endsARelease(const segment_record& r, uint64_t x) {
    if (x == r.end) return true;
    return r.doomed > 0 && x < r.end && (r.end - x) % 4 == 0 && (r.end - x) / 4 < r.doomed;
}

// What a walk works in: the passes of the segment in flight and the index's query hits. Each
// worker has its own, not each chain: a worker walks one segment at a time, and there are more
// chains than workers.
struct walk_scratch {
    walk_scratch() {
        passes.reserve(1024);
        hits.reserve(64);
    }
    std::vector<footprint_pass> passes;
    std::vector<int32_t> hits;
};

struct speculative_join {
    particle position;
    std::unique_ptr<LList<particle>> adjacent;
};

// The chain of one block: its first release at offset start() (draws after the epoch's base
// state), then its segments. Written by the worker that took the block, read by the committer
// and by the worker of the block before up to published().
class speculative_chain {
public:
    speculative_chain(size_t segments, size_t balls, size_t joins);

    // The block this chain walks, or -1 while it is free; set with release when taken, so that
    // its start and segments are there for whoever sees it.
    int64_t block() const { return block_.load(std::memory_order_acquire); }
    uint64_t start() const { return start_; }
    size_t published() const { return published_.load(std::memory_order_acquire); }
    const segment_record& segment(size_t i) const { return segments_[i]; }
    // Footprint balls of segment i, widened for the rounding of their floats.
    const footprint_ball* footprintBegin(size_t i) const { return balls_.data() + (i == 0 ? 0 : segments_[i - 1].foot_end); }
    const footprint_ball* footprintEnd(size_t i) const { return balls_.data() + segments_[i].foot_end; }
    // Where ball k (above 0) of segment i's footprint began: a walk from there goes on as the
    // segment did, once past that ball's stretch.
    const pass_start& passStart(size_t i, size_t k) const {
        return starts_[(i == 0 ? 0 : segments_[i - 1].starts_end) + k - 1];
    }
    speculative_join& join(int32_t i) { return joins_[static_cast<size_t>(i)]; }
    const speculative_join& join(int32_t i) const { return joins_[static_cast<size_t>(i)]; }
    // The offset after the last published segment.
    uint64_t frontier() const {
        const size_t n = published();
        return n == 0 ? start_ : segments_[n - 1].end;
    }
    // The chain walks no more: it met the next block's, or the committer went past it, or it is
    // full, or it passed a join that changes the cluster's radius.
    bool retired() const { return retired_.load(std::memory_order_acquire); }
    // The chain of block from start on (draws after base), walked on the calling thread on the
    // cluster of version joins and radius max_rad until it has segments segments or ends: what
    // reads chains is tested on these, without workers.
    void walkHere(const indexed_walk& walker, int64_t block, uint64_t base, uint64_t start, int32_t version,
                  int32_t max_rad, size_t segments);

private:
    friend class block_policy;
    friend class speculation;
    // raised: the segment published ended in a join that raises the radius, to raisedTo();
    // paused: a long walk has taken its share of steps and goes on at the next step.
    enum class step_result : uint8_t { published, stopped, ended, raised, paused };
    void reset(int64_t block, uint64_t start);
    // Walks (or goes on with) the next segment in scratch and publishes it; with rules, on those
    // instead of the walk's own. A segment in flight goes on in the scratch it began in.
    step_result step(const indexed_walk& walker, walk_scratch& scratch, uint64_t base, int32_t version,
                     int32_t max_rad, const std::atomic<bool>& stop, const walk_rules* rules = nullptr);
    int32_t raisedTo() const { return raised_to_; }
    // Whether this chain has a release in common with next's: from there on they agree.
    bool meets(const speculative_chain& next);
    // The arrays a block may fill, as bits of filled_.
    enum room : uint8_t { segment_room = 1, ball_room = 2, start_room = 4, join_room = 8 };
    // 0 when the footprint is kept, or the room that was short.
    uint8_t keepFootprint(walk_scratch& scratch);
    step_result full(uint8_t rooms) {
        filled_ |= rooms;
        return step_result::ended;
    }

    zeroed_array<segment_record> segments_;
    zeroed_array<footprint_ball> balls_;
    zeroed_array<pass_start> starts_;  // of each segment's balls after its first
    std::vector<speculative_join> joins_;
    size_t balls_used_ = 0, starts_used_ = 0, joins_used_ = 0;
    // What others read, apart from what only its worker touches.
    alignas(cache_line) std::atomic<int64_t> block_{-1};
    uint64_t start_ = 0;
    std::atomic<size_t> published_{0};
    std::atomic<bool> retired_{false};
    // The segment in flight, or the start of the next one.
    alignas(cache_line) bool in_flight_ = false;
    bool resumed_ = false;
    uint8_t filled_ = 0;  // the rooms it filled: its next block gets more of them
    int32_t raised_to_ = 0;
    uint64_t offset_ = 0;  // where it started
    uint64_t state_ = 0;   // at the glider's position, or at the next release
    particle position_;
    walk_counters partial_;
    int32_t flight_version_ = 0;
    // How far the comparison with the next block's chain has got, in each of the two (and in
    // this one's run of doomed releases).
    size_t own_cursor_ = 0, next_cursor_ = 0;
    uint32_t own_in_run_ = 0;
    const walk_scratch* flight_scratch_ = nullptr;  // the one the segment in flight walks in
};

}  // namespace dla
