#include "time_left.h"

#include <algorithm>
#include <cmath>

namespace dla {

namespace {

constexpr std::size_t fewest_points = 5;
// Powers beyond these say more about noise than about the run: the time so far grows at least
// as the count, and a glider's cost never rose faster than the count squared.
constexpr double lowest_power = 1.0;
constexpr double highest_power = 3.0;
// The estimate is shown from a tenth of the run on, when two fits agree this closely.
constexpr int32_t trusted_from_share = 10;
constexpr double agreement = 4.0 / 3.0;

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

bool time_left_estimate::power(double share, double& p) const {
    if (samples_.size() < fewest_points) return false;
    const double newest = samples_.back().count;
    // Least squares of log seconds against log count, every sample alike.
    double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (auto it = samples_.rbegin(); it != samples_.rend() && it->count >= newest * share; ++it) {
        if (it->seconds <= 0) continue;
        const double x = std::log(static_cast<double>(it->count));
        const double y = std::log(it->seconds);
        n += 1;
        sx += x;
        sy += y;
        sxx += x * x;
        sxy += x * y;
    }
    const double spread = n * sxx - sx * sx;
    if (n < fewest_points || spread <= 1e-12 * n * n) return false;
    p = std::clamp((n * sxy - sx * sy) / spread, lowest_power, highest_power);
    return true;
}

double time_left_estimate::leftWith(double p, int32_t total) const {
    if (total <= latest_) return 0;
    const sample& s = samples_.back();
    auto at = [&](double count) { return s.seconds * std::pow(count / s.count, p); };
    return at(total) - at(latest_);
}

bool time_left_estimate::fit(double& a, double& b) const {
    double p = 0;
    if (!power(0.5, p)) return false;
    const sample& s = samples_.back();
    if (!(s.seconds > 0)) return false;
    // seconds = c * n^p, so a glider at n costs c * p * n^(p - 1).
    a = s.seconds / std::pow(static_cast<double>(s.count), p) * p;
    b = p - 1;
    return true;
}

double time_left_estimate::secondsLeft(int32_t total) const {
    double half = 0, more = 0;
    if (static_cast<int64_t>(latest_) * trusted_from_share < total || !power(0.5, half) || !power(0.25, more))
        return -1;
    const double a = leftWith(half, total), b = leftWith(more, total);
    if (a <= 0 || b <= 0) return std::max(a, b) <= 0 ? 0 : -1;
    if (std::max(a, b) > agreement * std::min(a, b)) return -1;
    return std::sqrt(a * b);
}

}  // namespace dla
