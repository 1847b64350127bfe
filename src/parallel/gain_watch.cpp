#include "gain_watch.h"

#include <algorithm>

namespace dla {

gain_watch::gain_watch(int threads, double window) : needed_(threads <= 3 ? 1.0 : 1.5), window_(window) {}

void gain_watch::walk(uint64_t draws, double now) {
    // A stretch alone shorter than a window still gives a figure to hold the workers against,
    // where it is long enough to mean something: the turn alone that would measure one costs a
    // run of a few seconds on many threads a few per cent.
    if (!walking_ && started_ && alone_rate_ <= 0 && now - time_at_ >= window_ / 10) {
        alone_rate_ = static_cast<double>(draws - draws_at_) / (now - time_at_);
        alone_at_ = now;
    }
    walking_ = true;
    started_ = true;
    begin(draws, now);
}

bool gain_watch::atJoin(uint64_t draws, double now) {
    if (!started_) {
        started_ = true;
        begin(draws, now);
        return walking_;
    }
    const double elapsed = now - time_at_;
    if (elapsed <= 0) return walking_;
    const bool stand_over = !walking_ && alone_until_ > 0 && now >= alone_until_;
    if (elapsed < window_ && !stand_over) return walking_;
    const double rate = static_cast<double>(draws - draws_at_) / elapsed;
    begin(draws, now);
    if (!walking_) {
        alone_rate_ = rate;
        alone_at_ = now;
        walking_ = stand_over;  // a turn of them again
        return walking_;
    }
    if (alone_rate_ <= 0) {
        // Nothing to hold them against yet: a short turn alone to measure.
        walking_ = false;
        alone_until_ = now + window_ / 5;
        return walking_;
    }
    last_gain_ = rate / alone_rate_;
    if (last_gain_ >= needed_) {
        next_stand_ = 4;
        if (last_gain_ < 2 * needed_ && now - alone_at_ >= recheck_after_ * window_) {
            // A window alone, and then the workers' next turn is held against what it measured.
            walking_ = false;
            alone_until_ = now + window_;
            recheck_after_ *= 2;
        }
        return walking_;
    }
    walking_ = false;
    ++stand_downs_;
    alone_until_ = now + next_stand_ * window_;
    next_stand_ = std::min(4 * next_stand_, 64.0);
    return walking_;
}

}  // namespace dla
