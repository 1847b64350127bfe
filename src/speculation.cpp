#include "speculation.h"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "geometry.h"
#include "random.h"
#include "walker.h"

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
    : segments_(segments), balls_(balls), joins_(joins) {
    scratch_.reserve(1024);
    hits_.reserve(64);
}

void speculative_chain::reset(uint64_t start) {
    start_ = start;
    published_.store(0, std::memory_order_relaxed);
    for (size_t i = 0; i < joins_used_; ++i) joins_[i].adjacent.reset();
    balls_used_ = joins_used_ = 0;
    ended_ = false;
    in_flight_ = resumed_ = false;
    offset_ = start;
    state_ = 0;  // set from the base when the first segment starts
}

namespace {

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

// Merges runs of consecutive balls in place into balls that hold them; returns how many are left.
size_t mergeRuns(footprint_ball* balls, size_t n) {
    size_t out = 0;
    bool open = false;
    double cx = 0, cy = 0, cz = 0, cr = 0;
    for (size_t i = 0; i < n; ++i) {
        const double bx = balls[i].x, by = balls[i].y, bz = balls[i].z, br = balls[i].radius;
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
            balls[out++] = widened(cx, cy, cz, cr);  // out <= i: the ball just read is not overwritten
        }
        cx = bx, cy = by, cz = bz, cr = br;
        open = true;
    }
    if (open) balls[out++] = widened(cx, cy, cz, cr);
    return out;
}

}  // namespace

// The segment's passes, merged, into the chain's footprint; false when it is full.
bool speculative_chain::keepFootprint() {
    const size_t n = mergeRuns(scratch_.data(), scratch_.size());
    if (balls_used_ + n > balls_.size()) return false;
    std::copy(scratch_.begin(), scratch_.begin() + static_cast<std::ptrdiff_t>(n), balls_.begin() + static_cast<std::ptrdiff_t>(balls_used_));
    balls_used_ += n;
    return true;
}

void speculative_chain::walk(const indexed_walk& walker, uint64_t base, int32_t version, int32_t max_rad,
                             const std::atomic<bool>& stop, size_t round_limit) {
    size_t n = published_.load(std::memory_order_relaxed);
    for (size_t walked = 0; !ended_; ++walked) {
        if (stop.load(std::memory_order_relaxed) || (round_limit > 0 && walked >= round_limit)) return;
        if (n == segments_.size()) {
            ended_ = true;
            return;
        }
        if (!in_flight_) {
            if (n == 0) state_ = advanceState(base, start_);
            in_flight_ = true;
            resumed_ = false;
            partial_ = walk_counters{};
            flight_version_ = version;
            scratch_.clear();
        }
        walk_end end = walker.walk(state_, walk_until::end_of_release,
                                   walk_progress{nullptr, {}, &stop, &hits_, 0, &scratch_, resumed_ ? &position_ : nullptr});
        partial_ += end.counted;
        state_ = end.state;
        position_ = end.position;
        if (end.outcome == walk_outcome::stopped) {
            resumed_ = true;
            // A long walk's passes are merged as it goes, so that they take bounded room.
            if (scratch_.size() > 4096) scratch_.resize(mergeRuns(scratch_.data(), scratch_.size()));
            return;
        }
        in_flight_ = false;
        const uint64_t end_offset = offset_ + drawsOf(partial_);
        if (!keepFootprint()) {
            ended_ = true;
            return;
        }
        segment_record r{end_offset, flight_version_, -1, static_cast<uint32_t>(balls_used_),
                         static_cast<uint32_t>(partial_.crowded_kills)};
        if (end.outcome == walk_outcome::joined) {
            if (joins_used_ == joins_.size()) {
                ended_ = true;
                return;
            }
            joins_[joins_used_] = speculative_join{end.position, std::move(end.adjacent)};
            r.join = static_cast<int32_t>(joins_used_++);
            // Past a join that changes the radius the chain would walk on other distances.
            if (raisedRadius(max_rad, disto(end.position)) != max_rad) ended_ = true;
        }
        offset_ = end_offset;
        segments_[n] = r;
        published_.store(++n, std::memory_order_release);
    }
}

speculation::speculation(const indexed_walk& walker, int workers, size_t segments, size_t balls, size_t joins)
    : walker_(walker) {
    for (int k = 0; k < workers; ++k) chains_.push_back(std::make_unique<speculative_chain>(segments, balls, joins));
    // Signals go to the committer's thread alone, as in a run on one thread: a stop by signal
    // then ends the run between two of its writes, never in a worker.
    sigset_t all, old;
    sigfillset(&all);
    for (int synchronous : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP}) sigdelset(&all, synchronous);
    pthread_sigmask(SIG_BLOCK, &all, &old);
    for (size_t k = 0; k < chains_.size(); ++k) {
        threads_.emplace_back([this, k] { run(k); });
        pthread_setname_np(threads_.back().native_handle(), "dla-worker");  // for profilers and top
    }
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

namespace {
constexpr uint64_t running = uint64_t{1} << 63;
}

void speculation::start(uint64_t base, int32_t version, int32_t max_rad, size_t round_limit) {
    base_ = base;
    version_ = version;
    max_rad_ = max_rad;
    round_limit_ = round_limit;
    stop_.store(false, std::memory_order_relaxed);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const uint64_t round = round_.load(std::memory_order_relaxed) + 1;
        for (auto& chain : chains_) chain->ticket_.store(round, std::memory_order_release);
        round_.store(round, std::memory_order_release);
        if (sleepers_ == 0) return;  // every worker is spinning and sees the round by itself
    }
    wake_.notify_all();
}

void speculation::stop() {
    stop_.store(true, std::memory_order_relaxed);
    const uint64_t round = round_.load(std::memory_order_relaxed);
    for (auto& chain : chains_) {
        // A round no worker has taken is taken back; one that is taken is waited for, and its
        // walk ends at its next pass.
        if ((chain->ticket_.exchange(0, std::memory_order_acq_rel) & running) == 0) continue;
        while (chain->done_.load(std::memory_order_acquire) != round) std::this_thread::yield();
    }
}

void speculation::waitForRound() {
    const uint64_t round = round_.load(std::memory_order_relaxed);
    for (auto& chain : chains_)
        while (chain->done_.load(std::memory_order_acquire) != round) std::this_thread::yield();
}

void speculation::run(size_t k) {
    speculative_chain& chain = *chains_[k];
    uint64_t seen = 0;
    for (;;) {
        // A short spin first: the next round usually comes within microseconds.
        uint64_t round = round_.load(std::memory_order_acquire);
        for (int i = 0; i < 100 && round == seen && !quit_.load(std::memory_order_acquire); ++i) {
            std::this_thread::yield();
            round = round_.load(std::memory_order_acquire);
        }
        if (round == seen) {
            std::unique_lock<std::mutex> lock(mutex_);
            ++sleepers_;
            wake_.wait(lock, [&] {
                return quit_.load(std::memory_order_acquire) || round_.load(std::memory_order_acquire) != seen;
            });
            --sleepers_;
            round = round_.load(std::memory_order_acquire);
        }
        if (quit_.load(std::memory_order_acquire)) return;
        seen = round;
        uint64_t ticket = round;
        if (!chain.ticket_.compare_exchange_strong(ticket, round | running, std::memory_order_acq_rel)) continue;
        chain.walk(walker_, base_, version_, max_rad_, stop_, round_limit_);
        chain.done_.store(round, std::memory_order_release);
    }
}

}  // namespace dla
