#include "time_left.h"

#include <algorithm>
#include <cmath>

namespace dla {

namespace {

constexpr std::size_t fewest_points = 5;
// Powers beyond these say more about noise than about the run: a growing cluster makes no glider
// cheaper (where the costs fall, workers have just started), nor dearer faster than the count
// squared.
constexpr double lowest_power = 0.0;
constexpr double highest_power = 2.0;
// The estimate is shown from this share of the run on (in per cent), when two fits agree this
// closely.
constexpr int32_t trusted_from_percent = 15;
constexpr double agreement = 4.0 / 3.0;
// The shares of the newest count that the two fits of the power start from, and the share that
// the level is measured over.
constexpr double power_share = 0.25, check_share = 0.5, level_share = 0.5;
// Over the last three quarters of whole runs the power was 0.9 to 1.5 (defaults, a faster walk,
// a stickier one; 1, 4 and 15 threads), while a fit over the quarter of a run behind it swings
// from 0.5 to 1.5 from one run to the next: the estimate carries on halfway between the run's own
// power and this one.
constexpr double usual_power = 1.3, own_power_weight = 0.5;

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

bool time_left_estimate::powerOver(double share, double& power) const {
    if (samples_.size() < fewest_points + 1) return false;
    const sample& newest = samples_.back();
    // Least squares of the log of the cost between two samples against the log of the count
    // between them, each weighed by the gliders it stands for.
    double w = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
    std::size_t points = 0;
    for (std::size_t i = samples_.size() - 1; i > 0; --i) {
        const sample &from = samples_[i - 1], &to = samples_[i];
        if (from.count < newest.count * share) break;
        if (!(to.seconds > from.seconds)) continue;
        const double gliders = to.count - from.count;
        const double x = std::log(0.5 * (from.count + to.count) / newest.count);
        const double y = std::log((to.seconds - from.seconds) / gliders);
        ++points;
        w += gliders;
        sx += gliders * x;
        sy += gliders * y;
        sxx += gliders * x * x;
        sxy += gliders * x * y;
    }
    if (points < fewest_points) return false;
    const double spread = sxx - sx * sx / w;
    if (!(spread > 1e-12 * w)) return false;
    power = std::clamp((sxy - sx * sy / w) / spread, lowest_power, highest_power);
    return true;
}

bool time_left_estimate::levelFor(cost& fitted) const {
    const sample& newest = samples_.back();
    const double b = fitted.b;
    // The time from the first sample of the last half to the newest is the integral of
    // c * (n / newest)^b over it.
    auto first = std::find_if(samples_.begin(), samples_.end(),
                              [&](const sample& s) { return s.count >= newest.count * level_share; });
    if (first == samples_.end() || first->count >= newest.count || !(newest.seconds > first->seconds)) return false;
    const double from = static_cast<double>(first->count) / newest.count;
    const double span = newest.count / (b + 1) * (1 - std::pow(from, b + 1));
    if (!(span > 0)) return false;
    fitted.c = (newest.seconds - first->seconds) / span;
    return true;
}

bool time_left_estimate::carriedOn(double share, cost& fitted) const {
    double own = 0;
    if (!powerOver(share, own)) return false;
    fitted.b = own_power_weight * own + (1 - own_power_weight) * usual_power;
    return levelFor(fitted);
}

double time_left_estimate::leftAt(const cost& fitted, int32_t total) const {
    if (total <= latest_) return 0;
    const double newest = samples_.back().count;
    const double p = fitted.b + 1;
    return fitted.c * newest / p * (std::pow(total / newest, p) - std::pow(latest_ / newest, p));
}

bool time_left_estimate::fit(double& a, double& b) const {
    cost fitted{};
    if (!powerOver(power_share, fitted.b) || !levelFor(fitted)) return false;
    a = fitted.c / std::pow(static_cast<double>(samples_.back().count), fitted.b);
    b = fitted.b;
    return true;
}

double time_left_estimate::secondsLeft(int32_t total) const {
    cost over_more{}, over_half{};
    if (static_cast<int64_t>(latest_) * 100 < static_cast<int64_t>(total) * trusted_from_percent ||
        !carriedOn(power_share, over_more) || !carriedOn(check_share, over_half))
        return -1;
    const double a = leftAt(over_more, total), b = leftAt(over_half, total);
    if (a <= 0 || b <= 0) return std::max(a, b) <= 0 ? 0 : -1;
    if (std::max(a, b) > agreement * std::min(a, b)) return -1;
    return a;
}

}  // namespace dla
