/*
 * Keeps one terminal line current from the run's own events, with no timer of its own: between
 * events the line stands still. A join stores the count and its time and feeds the estimate; joins
 * and walking reports both then ask for a redraw, which is dropped if the last one is too recent.
 * The width last drawn is kept, so that the next redraw or clear() can blank what it leaves
 * behind.
 */
#include "progress.h"

#include <cmath>

namespace dla {

namespace {

// At most four redraws a second: enough to see it move, few enough to cost nothing.
constexpr std::chrono::milliseconds redraw_interval{250};

}  // namespace

std::string clockTime(double seconds) {
    // Rounded before the split, so 59.6 gives 1:00 and not 0:60.
    const long total = seconds < 0 ? 0 : std::lround(seconds);
    const long h = total / 3600, m = total / 60 % 60, s = total % 60;
    char text[48];
    if (h > 0)
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", h, m, s);
    else
        std::snprintf(text, sizeof text, "%ld:%02ld", m, s);
    return text;
}

std::string progressText(int32_t joined, int32_t total, double per_second, double elapsed, double seconds_left) {
    const double share = total > 0 ? 100.0 * joined / total : 100.0;
    char text[160];
    // Rounded down, so 999 of 1000 shows 99% and 100% waits for the last glider.
    std::snprintf(text, sizeof text, "dla: %d of %d gliders (%.0f%%), %.0f/s, %s so far, ", joined, total,
                  std::floor(share), per_second, clockTime(elapsed).c_str());
    std::string line = text;
    line += seconds_left < 0 ? std::string("estimating the time left") : "about " + clockTime(seconds_left) + " left";
    if (line.size() > progress_width) line.resize(progress_width);
    return line;
}

progress_line::progress_line(std::FILE* to, int32_t total)
    : to_(to), total_(total), start_(clock::now()), last_draw_(start_) {}

void progress_line::joined(int32_t count, particle, LList<particle>&, const walk_counters&) {
    joined_ = count;
    last_join_seconds_ = elapsed(clock::now());
    estimate_.add(count, last_join_seconds_);
    maybeDraw();
}

void progress_line::walking(const walk_counters&) { maybeDraw(); }

void progress_line::maybeDraw() {
    const clock::time_point now = clock::now();
    if (now - last_draw_ < redraw_interval) return;
    last_draw_ = now;
    const double seconds = elapsed(now);
    double a = 0, b = 0;
    double per_second = seconds > 0 ? joined_ / seconds : 0;
    double left = -1;
    // The fit gives seconds per glider at the present count, so its inverse is the current rate;
    // until there is a fit, the average since the start stands in.
    if (estimate_.fit(a, b)) per_second = 1.0 / (a * std::pow(static_cast<double>(joined_), b));
    // Held at 0 because a negative value means unknown to progressText: 3 s left at a join 5 s ago
    // gives 0, not -2.
    if (const double fitted = estimate_.secondsLeft(total_); fitted >= 0) {
        // Counted from the last join: the glider walking now has been under way since then.
        left = std::max(0.0, fitted - (seconds - last_join_seconds_));
    }
    std::string line(1, '\r');
    line += progressText(joined_, total_, per_second, seconds, left);
    const std::size_t width = line.size() - 1;
    if (width < drawn_width_) line.append(drawn_width_ - width, ' ');
    drawn_width_ = width;
    std::fwrite(line.data(), 1, line.size(), to_);
    std::fflush(to_);
}

void progress_line::clear() {
    if (drawn_width_ == 0) return;
    // A carriage return at each end, with enough spaces between to cover the text.
    std::string line(drawn_width_ + 2, ' ');
    line.front() = line.back() = '\r';
    std::fwrite(line.data(), 1, line.size(), to_);
    std::fflush(to_);
    drawn_width_ = 0;
}

}  // namespace dla
