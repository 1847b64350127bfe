#include "time_left.h"

#include <algorithm>
#include <cmath>

namespace dla {

namespace {

// The fit looks back over the last halving of the count: recent enough to follow the trend,
// long enough to smooth the chance variation between gliders.
constexpr double window_share = 0.5;
constexpr std::size_t fewest_points = 4;
// Exponents beyond these say more about noise than about the run.
constexpr double lowest_exponent = 0.0;
constexpr double highest_exponent = 3.0;

// The integral of x^b from lo to hi.
double powerIntegral(double lo, double hi, double b) {
    return (std::pow(hi, b + 1) - std::pow(lo, b + 1)) / (b + 1);
}

}  // namespace

void time_left_estimate::add(int32_t count, double seconds) {
    latest_ = std::max(latest_, count);
    if (!samples_.empty()) {
        const sample& last = samples_.back();
        if (count <= last.count) return;
        if (count - last.count < std::max<int32_t>(1, last.count / 100)) return;
    }
    samples_.push_back({count, seconds});
}

bool time_left_estimate::fit(double& a, double& b) const {
    if (samples_.size() < fewest_points + 1) return false;
    const double newest = samples_.back().count;
    std::size_t first = samples_.size() - 1 - fewest_points;
    while (first > 0 && samples_[first - 1].count >= newest * window_share) --first;

    // Least squares of log cost against log count, each stretch between two samples weighted by
    // the gliders it holds, so that the fit follows where the time went.
    double sw = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (std::size_t i = first; i + 1 < samples_.size(); ++i) {
        const double dn = samples_[i + 1].count - samples_[i].count;
        const double dt = samples_[i + 1].seconds - samples_[i].seconds;
        if (dt <= 0) continue;
        const double x = std::log(0.5 * (samples_[i].count + samples_[i + 1].count));
        const double y = std::log(dt / dn);
        sw += dn;
        sx += dn * x;
        sy += dn * y;
        sxx += dn * x * x;
        sxy += dn * x * y;
    }
    const double spread = sw * sxx - sx * sx;
    if (sw <= 0 || spread <= 1e-12 * sw * sw) return false;
    b = std::clamp((sw * sxy - sx * sy) / spread, lowest_exponent, highest_exponent);
    // The scale from the window's own time, so that the fitted costs add up to what it took.
    const sample& lo = samples_[first];
    const sample& hi = samples_.back();
    const double span = powerIntegral(lo.count, hi.count, b);
    if (!(span > 0) || hi.seconds <= lo.seconds) return false;
    a = (hi.seconds - lo.seconds) / span;
    return true;
}

double time_left_estimate::secondsLeft(int32_t total) const {
    double a = 0, b = 0;
    if (!fit(a, b)) return -1;
    const double now = latest_;
    if (total <= now) return 0;
    return a * powerIntegral(now, total, b);
}

}  // namespace dla
