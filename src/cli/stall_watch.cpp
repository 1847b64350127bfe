#include "stall_watch.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>

namespace dla {

double steadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double stallSeconds() {
    const char* text = std::getenv(stall_seconds_variable);
    if (text == nullptr || *text == '\0') return stall_seconds;
    char* end = nullptr;
    const double seconds = std::strtod(text, &end);
    return *end == '\0' && std::isfinite(seconds) && seconds > 0 ? seconds : stall_seconds;
}

stall_watch::stall_watch(std::FILE* to, double min_seconds, double factor, std::function<double()> clock)
    : to_(to), min_seconds_(min_seconds), factor_(factor), clock_(std::move(clock)), join_time_(clock_()) {
    arm();
}

void stall_watch::arm() {
    next_seconds_ = min_seconds_;
    // Before the first join there is no normal yet: the time alone decides.
    next_steps_ = joins_ > 0 ? static_cast<int64_t>(factor_ * static_cast<double>(at_join_.steps) / joins_) : 0;
}

void stall_watch::joined(int32_t count, particle, LList<particle>&, const walk_counters& totals) {
    joins_ = count;
    at_join_ = totals;
    join_time_ = clock_();
    arm();
}

int64_t stall_watch::reportEvery() const {
    return min_seconds_ < stall_seconds ? short_stall_report_steps : walking_report_steps;
}

void stall_watch::walking(const walk_counters& totals) {
    const int64_t steps = totals.steps - at_join_.steps;
    if (steps < next_steps_) return;
    const double elapsed = clock_() - join_time_;
    if (elapsed < next_seconds_) return;
    const int64_t releases = totals.releases - at_join_.releases;
    const int64_t kills = totals.kills - at_join_.kills;
    const int64_t crowded = totals.crowded_kills - at_join_.crowded_kills;

    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.0f s", elapsed);
    std::string line = "dla: warning: no glider has joined ";
    line += joins_ == 0 ? std::string("in the first ") + seconds
                        : std::string("for ") + seconds + " since glider " + std::to_string(joins_);
    line += ": " + std::to_string(steps) + " steps and " + std::to_string(releases) + " releases, " +
            std::to_string(crowded) + " of them ended crowded out (touching more particles than maxadja allows); ";
    if (kills > 0 && 2 * crowded >= kills)
        line += "almost every glider is crowded out, so the run may never end: stop it (Ctrl-C keeps the complete"
                " lines) and narrow threshold or raise maxadja, or let it run";
    else
        line += "gliders are walking where they rarely reach the cluster, so the run may take very long or never"
                " end: stop it (Ctrl-C keeps the complete lines) and check releaseoffset, killoffset and velocity,"
                " or let it run";
    line += "\n";
    std::fputs(line.c_str(), to_);
    std::fflush(to_);
    ++warnings_;
    next_seconds_ = 2 * elapsed;
    next_steps_ = 2 * std::max<int64_t>(steps, 1);
}

}  // namespace dla
