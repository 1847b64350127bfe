/*
 * Decides at each join whether walking stays on, by comparing the draws per unit of time over a
 * window with walking on against the latest such rate with it off. A gain below the needed factor
 * turns it off for a while.
 */
#include "gain_watch.h"

#include <algorithm>

namespace dla {

gain_watch::gain_watch(int threads, double window) : needed_(threads <= 3 ? 1.0 : 1.5), window_(window) {}

void gain_watch::walk(uint64_t draws, double now) {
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
    // The second test keeps a window of 0 from dividing by zero when no time has passed.
    if (elapsed < window_ || elapsed <= 0) return walking_;
    const double rate = static_cast<double>(draws - draws_at_) / elapsed;
    begin(draws, now);
    if (!walking_) {
        alone_rate_ = rate;
        if (alone_until_ > 0 && now >= alone_until_) walking_ = true;  // a turn of them again
        return walking_;
    }
    if (alone_rate_ <= 0) {
        // Nothing to hold them against yet: one window alone to measure.
        walking_ = false;
        alone_until_ = now + window_;
        return walking_;
    }
    last_gain_ = rate / alone_rate_;
    if (last_gain_ >= needed_) {
        next_stand_ = 4;
        return walking_;
    }
    walking_ = false;
    ++stand_downs_;
    alone_until_ = now + next_stand_ * window_;
    // After a sufficient gain has reset the wait to 4 windows, failures in a row wait 4, 16, 64
    // and again 64.
    next_stand_ = std::min(4 * next_stand_, 64.0);
    return walking_;
}

}  // namespace dla
