#include "speculative_chain.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <utility>

#include "geometry.h"
#include "random.h"
#include "step.h"

namespace dla {

uint64_t advanceState(uint64_t state, uint64_t n) {
    uint64_t multiplier = 1, increment = 0;                                         // n draws so far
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

speculative_chain::speculative_chain(size_t segments, size_t balls, size_t joins)
    : segments_(segments), balls_(balls), starts_(std::max<size_t>(1, balls / 2)), joins_(joins) {}

void speculative_chain::reset(int64_t block, uint64_t start) {
    // No one reads a chain between its blocks: an array the last one filled gets twice the
    // room, up to a bound, and what it held is dropped. (Giving back the room of arrays a block
    // used little of cost more than it saved: at 100,000 particles chains that shrank filled
    // again and stopped short.)
    // The bound keeps a chain that runs far ahead of the committer (one worker alone, say) from
    // taking the memory: a full chain stops, and a block ahead of it takes over. It is well above
    // what a block of 100,000 particles' joins needs: a chain that fills before it meets the next
    // block's leaves the committer to walk alone until that one's meets its own.
    const auto grown = [](size_t size, bool filled, size_t most) {
        return filled && size < most ? std::min(2 * size, most) : size;
    };
    // Without the memory for more, an array keeps the room it has: the chain stops when it fills,
    // and the committer walks on by itself.
    const auto grow = [&](auto& v, bool filled, size_t most) {
        const size_t n = grown(v.size(), filled, most);
        if (n == v.size()) return;
        try {
            if constexpr (requires { v.renew(n); })
                v.renew(n);
            else
                v.resize(n);
        } catch (const std::bad_alloc&) {
        }
    };
    for (size_t i = 0; i < joins_used_; ++i) joins_[i].adjacent.reset();
    grow(segments_, (filled_ & segment_room) != 0, size_t{1} << 15);
    grow(balls_, (filled_ & ball_room) != 0, size_t{1} << 15);
    grow(starts_, (filled_ & start_room) != 0, size_t{1} << 14);
    grow(joins_, (filled_ & join_room) != 0, size_t{1} << 10);
    filled_ = 0;
    start_ = start;
    published_.store(0, std::memory_order_relaxed);
    retired_.store(false, std::memory_order_relaxed);
    balls_used_ = starts_used_ = joins_used_ = 0;
    in_flight_ = resumed_ = false;
    offset_ = start;
    state_ = 0;  // set from the base when the first segment starts
    own_cursor_ = next_cursor_ = 0;
    own_in_run_ = 0;
    block_.store(block, std::memory_order_release);
}

namespace {

// A run of doomed releases longer than this is cut into several records, so that a walk that
// is told to stop does so soon.
constexpr uint32_t max_doomed_run = 256;

// A walk far out can take millions of steps in one segment: it pauses after this many so that
// its worker sees whether the committer has gone past its chain, which then holds a slot that
// the blocks behind it wait for.
constexpr int64_t steps_between_looks = int64_t{1} << 16;

// Footprints are kept as balls that each hold a run of consecutive passes, up to this radius
// (or one pass's own ball when that is larger): far fewer to store and check, a little looser.
constexpr double merged_radius = 3.0;

// A ball's float centre and radius, widened so that it holds every point of the exact one.
footprint_ball widened(double x, double y, double z, double r) {
    const double largest = std::max({std::fabs(x), std::fabs(y), std::fabs(z)});
    const double slack = 1e-6 * (1.0 + largest + r);
    return footprint_ball{static_cast<float>(x), static_cast<float>(y), static_cast<float>(z),
                          static_cast<float>(r + slack)};
}

// Merges runs of consecutive passes in place into balls that hold them, each with where its
// run began; returns how many are left.
size_t mergeRuns(footprint_pass* passes, size_t n) {
    size_t out = 0;
    bool open = false;
    double cx = 0, cy = 0, cz = 0, cr = 0;
    pass_start first{};
    for (size_t i = 0; i < n; ++i) {
        const footprint_ball& b = passes[i].ball;
        const double bx = b.x, by = b.y, bz = b.z, br = b.radius;
        if (open) {
            const double dx = bx - cx, dy = by - cy, dz = bz - cz;
            const double d = std::sqrt(dx * dx + dy * dy + dz * dz);
            if (d + br <= cr) continue;  // already inside
            const double r = 0.5 * (d + cr + br);
            if (r <= std::max(merged_radius, cr)) {
                if (d + cr <= br) {  // the new one holds the old
                    cx = bx, cy = by, cz = bz, cr = br;
                } else {
                    const double t = (r - cr) / d;
                    cx += dx * t, cy += dy * t, cz += dz * t;
                    cr = r * (1.0 + 1e-12);
                }
                continue;
            }
            // out <= i: the pass just read is not overwritten
            passes[out++] = footprint_pass{widened(cx, cy, cz, cr), first};
        }
        cx = bx, cy = by, cz = bz, cr = br;
        first = passes[i].start;
        open = true;
    }
    if (open) passes[out++] = footprint_pass{widened(cx, cy, cz, cr), first};
    return out;
}

// A ball that holds the balls from begin to end (at least one), in floats that round outwards:
// a point farther than some distance from it is farther than that from each of them.
footprint_ball enclosing(const footprint_ball* begin, const footprint_ball* end) {
    float lo[3] = {begin->x, begin->y, begin->z}, hi[3] = {lo[0], lo[1], lo[2]};
    for (const footprint_ball* b = begin; b != end; ++b) {
        const float c[3] = {b->x, b->y, b->z};
        for (int k = 0; k < 3; ++k) lo[k] = std::min(lo[k], c[k]), hi[k] = std::max(hi[k], c[k]);
    }
    footprint_ball out{};
    out.x = static_cast<float>(0.5 * (static_cast<double>(lo[0]) + hi[0]));
    out.y = static_cast<float>(0.5 * (static_cast<double>(lo[1]) + hi[1]));
    out.z = static_cast<float>(0.5 * (static_cast<double>(lo[2]) + hi[2]));
    double r = 0;
    for (const footprint_ball* b = begin; b != end; ++b) {
        const double dx = static_cast<double>(b->x) - out.x, dy = static_cast<double>(b->y) - out.y,
                     dz = static_cast<double>(b->z) - out.z;
        r = std::max(r, std::sqrt(dx * dx + dy * dy + dz * dz) + b->radius);
    }
    // Widened past the rounding of this sum and of the committer's distance checks, which may
    // then never find a point near a ball and far from this one.
    out.radius = std::nextafter(static_cast<float>(dla::widened(r, float_rounding)), std::numeric_limits<float>::infinity());
    return out;
}

}  // namespace

// The segment's passes, merged, into the chain's footprint.
uint8_t speculative_chain::keepFootprint(walk_scratch& scratch) {
    std::vector<footprint_pass>& passes = scratch.passes;
    const size_t n = mergeRuns(passes.data(), passes.size());
    // A segment's first ball starts at its release, which the committer knows; the others keep
    // where they began.
    if (n == 0 || balls_used_ + n > balls_.size()) return ball_room;
    if (starts_used_ + n - 1 > starts_.size()) return start_room;
    for (size_t i = 0; i < n; ++i) balls_[balls_used_ + i] = passes[i].ball;
    for (size_t i = 1; i < n; ++i) starts_[starts_used_ + i - 1] = passes[i].start;
    balls_used_ += n;
    starts_used_ += n - 1;
    return 0;
}

speculative_chain::step_result speculative_chain::step(const indexed_walk& walker, walk_scratch& scratch,
                                                      uint64_t base, int32_t version, int32_t max_rad,
                                                      const std::atomic<bool>& stop, const walk_rules* rules) {
    std::vector<footprint_pass>& passes = scratch.passes;
    size_t n = published_.load(std::memory_order_relaxed);
    if (n == segments_.size()) return full(segment_room);
    if (!in_flight_) {
        if (n == 0) state_ = advanceState(base, start_);
        // Most releases are doomed ones: a run of them is one record, found without a walk.
        const uint32_t table = rules != nullptr ? no_table : walker.doomedGeneration();
        const doomed_releases* const own_table = rules != nullptr ? rules->doomed : nullptr;
        uint32_t doomed = 0;
        while (doomed < max_doomed_run && walker.doomedRelease(state_, own_table)) ++doomed;
        if (doomed > 0) {
            offset_ += 4 * uint64_t{doomed};
            segments_[n] = segment_record{offset_, state_, {}, version, -1, static_cast<uint32_t>(balls_used_),
                                          static_cast<uint32_t>(starts_used_), 0, doomed, table};
            published_.store(n + 1, std::memory_order_release);
            return step_result::published;
        }
        in_flight_ = true;
        resumed_ = false;
        partial_ = walk_counters{};
        flight_version_ = version;
        flight_scratch_ = &scratch;
        passes.clear();
    }
    DLA_CHECK(flight_scratch_ == &scratch, "a segment goes on in the scratch it began in");
    const size_t recorded = passes.size();
    const walk_request request{.until = walk_until::end_of_release,
                               .stop = &stop,
                               .hits = &scratch.hits,
                               .footprint = &passes,
                               .max_steps = steps_between_looks,
                               .rules = rules};
    walk_end end = resumed_ ? walker.walk(resume_point{state_, position_}, request) : walker.walk(state_, request);
    // Steps of where the passes began count from the release, across the walk's stops.
    for (size_t i = recorded; i < passes.size(); ++i) passes[i].start.steps += partial_.steps;
    partial_ += end.counted;
    state_ = end.state;
    position_ = end.position;
    if (end.outcome == walk_outcome::stopped) {
        resumed_ = true;
        // A long walk's passes are merged as it goes, so that they take bounded room.
        if (passes.size() > 4096) passes.resize(mergeRuns(passes.data(), passes.size()));
        return stop.load(std::memory_order_relaxed) ? step_result::stopped : step_result::paused;
    }
    in_flight_ = false;
    const uint64_t end_offset = offset_ + drawsOf(partial_);
    const size_t first_ball = balls_used_;
    if (const uint8_t short_of = keepFootprint(scratch); short_of != 0) return full(short_of);
    segment_record r{end_offset, end.state, enclosing(balls_.data() + first_ball, balls_.data() + balls_used_),
                     flight_version_, -1, static_cast<uint32_t>(balls_used_), static_cast<uint32_t>(starts_used_),
                     static_cast<uint32_t>(partial_.crowded_kills), 0, 0};
    bool last = false;
    if (end.outcome == walk_outcome::joined) {
        if (joins_used_ == joins_.size()) return full(join_room);
        joins_[joins_used_] = speculative_join{end.position, std::move(end.adjacent)};
        r.join = static_cast<int32_t>(joins_used_++);
        // Past a join that changes the radius the chain would walk on other distances.
        raised_to_ = raisedRadius(max_rad, disto(end.position));
        last = raised_to_ != max_rad;
    }
    offset_ = end_offset;
    segments_[n] = r;
    published_.store(n + 1, std::memory_order_release);
    return last ? step_result::raised : step_result::published;
}

void speculative_chain::walkHere(const indexed_walk& walker, int64_t block, uint64_t base, uint64_t start,
                                 int32_t version, int32_t max_rad, size_t segments) {
    reset(block, start);
    walk_scratch scratch;
    const std::atomic<bool> stop{false};
    while (published() < segments) {
        const step_result r = step(walker, scratch, base, version, max_rad, stop);
        if (r != step_result::published && r != step_result::paused) break;
    }
    retired_.store(true, std::memory_order_release);
}

// Both chains' releases are in increasing order: a walk along the two lists finds a common one,
// taking up where the last look stopped. The next chain's start is a release of it too.
bool speculative_chain::meets(const speculative_chain& next) {
    const uint64_t next_start = next.start();
    const size_t own_n = published_.load(std::memory_order_relaxed), next_n = next.published();
    for (; own_cursor_ < own_n; ++own_cursor_, own_in_run_ = 0) {
        const segment_record& r = segments_[own_cursor_];
        const uint32_t releases = std::max<uint32_t>(1, r.doomed);
        for (; own_in_run_ < releases; ++own_in_run_) {
            const uint64_t own = r.end - 4 * uint64_t{releases - 1 - own_in_run_};
            if (own < next_start) continue;
            if (own == next_start) return true;
            while (next_cursor_ < next_n && next.segments_[next_cursor_].end < own) ++next_cursor_;
            if (next_cursor_ == next_n) return false;  // to be looked at again when the next has got on
            if (endsARelease(next.segments_[next_cursor_], own)) return true;
        }
    }
    return false;
}

}  // namespace dla
