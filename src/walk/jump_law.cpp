#include "jump_law.h"

#include <cmath>
#include <limits>

#include "random.h"
#include "step.h"

namespace dla {

namespace {

// Beyond this many step angles the moments come from sums in closed form, not one by one.
constexpr int32_t enumerated_moduli = 1 << 20;
// Draws are 31-bit: each remainder of the step modulus M comes from 2^31 / M or one more draws.
constexpr int64_t draw_count = int64_t{1} << 31;

struct trig_sums {
    long double sine = 0, cosine = 0;
};

// The sums of sin and cos of a0 + r h for r = 0 .. n - 1.
trig_sums progressionSums(int64_t n, long double a0, long double h) {
    if (n <= 0) return {};
    const long double factor = std::sin(n * h / 2) / std::sin(h / 2);
    const long double middle = a0 + (n - 1) * h / 2;
    return {std::sin(middle) * factor, std::cos(middle) * factor};
}

}  // namespace

step_moments stepMoments(int32_t grad, float max_turn, float velocity) {
    const double width = stepWidth(grad, max_turn);
    const int32_t modulus = static_cast<int32_t>(width);
    const int64_t per = draw_count / modulus, extra = draw_count % modulus;
    long double s = 0, c = 0, ss = 0, cc = 0, sc = 0;
    if (modulus <= enumerated_moduli) {
        // The very doubles the step adds: velocity times sin and cos of the float angle.
        const double v = velocity;
        for (int32_t r = 0; r < modulus; ++r) {
            const double a = stepAngle(r, modulus, width, grad);
            const long double weight = static_cast<long double>(per + (r < extra ? 1 : 0));
            const long double dx = v * std::sin(a), dy = v * std::cos(a);
            s += weight * dx, c += weight * dy;
            ss += weight * dx * dx, cc += weight * dy * dy, sc += weight * dx * dy;
        }
    } else {
        // The angles (r - width / 2) / grad form a progression; their float rounding, far below
        // a step's spread at such turns, is left out. sin^2 = (1 - cos 2a) / 2, cos^2 = (1 + cos
        // 2a) / 2 and sin cos = sin 2a / 2 give the second moments from the doubled progression.
        const long double h = 1.0L / grad, a0 = -static_cast<long double>(width) / 2 / grad;
        const trig_sums all = progressionSums(modulus, a0, h), head = progressionSums(extra, a0, h);
        const trig_sums all2 = progressionSums(modulus, 2 * a0, 2 * h), head2 = progressionSums(extra, 2 * a0, 2 * h);
        const long double v = velocity;
        s = v * (per * all.sine + head.sine);
        c = v * (per * all.cosine + head.cosine);
        const long double n = static_cast<long double>(draw_count);
        const long double cos2 = per * all2.cosine + head2.cosine, sin2 = per * all2.sine + head2.sine;
        ss = v * v * (n - cos2) / 2;
        cc = v * v * (n + cos2) / 2;
        sc = v * v * sin2 / 2;
    }
    const long double n = static_cast<long double>(draw_count);
    const long double ms = s / n, mc = c / n;
    const double var_s = static_cast<double>(ss / n - ms * ms), var_c = static_cast<double>(cc / n - mc * mc);
    const double cov_sc = static_cast<double>(sc / n - ms * mc);
    step_moments m;
    // x and y come from the one angle a, z from its own angle b, drawn like a.
    m.mean = {static_cast<double>(ms), static_cast<double>(mc), static_cast<double>(ms)};
    m.covariance = {vec3{var_s, cov_sc, 0}, vec3{cov_sc, var_c, 0}, vec3{0, 0, var_s}};
    return m;
}

eigen3 symmetricEigen(const mat3& input) {
    mat3 a = input;
    mat3 v{vec3{1, 0, 0}, vec3{0, 1, 0}, vec3{0, 0, 1}};
    // Cyclic Jacobi rotations: each zeroes one off-diagonal element; a few sweeps suffice for 3 x 3.
    for (int sweep = 0; sweep < 50; ++sweep) {
        const double off = a[0][1] * a[0][1] + a[0][2] * a[0][2] + a[1][2] * a[1][2];
        const double diag = a[0][0] * a[0][0] + a[1][1] * a[1][1] + a[2][2] * a[2][2];
        if (off <= 1e-32 * diag || off == 0) break;
        for (int p = 0; p < 2; ++p) {
            for (int q = p + 1; q < 3; ++q) {
                if (a[p][q] == 0) continue;
                const double theta = (a[q][q] - a[p][p]) / (2 * a[p][q]);
                const double t = (theta >= 0 ? 1.0 : -1.0) / (std::fabs(theta) + std::sqrt(theta * theta + 1));
                const double cs = 1 / std::sqrt(t * t + 1), sn = t * cs;
                for (int k = 0; k < 3; ++k) {  // a = a J
                    const double akp = a[k][p], akq = a[k][q];
                    a[k][p] = cs * akp - sn * akq;
                    a[k][q] = sn * akp + cs * akq;
                }
                for (int k = 0; k < 3; ++k) {  // a = J^T a
                    const double apk = a[p][k], aqk = a[q][k];
                    a[p][k] = cs * apk - sn * aqk;
                    a[q][k] = sn * apk + cs * aqk;
                }
                for (int k = 0; k < 3; ++k) {
                    const double vkp = v[k][p], vkq = v[k][q];
                    v[k][p] = cs * vkp - sn * vkq;
                    v[k][q] = sn * vkp + cs * vkq;
                }
            }
        }
    }
    // Ascending order, columns moved with their values.
    int order[3] = {0, 1, 2};
    for (int i = 0; i < 3; ++i)
        for (int j = i + 1; j < 3; ++j)
            if (a[order[j]][order[j]] < a[order[i]][order[i]]) std::swap(order[i], order[j]);
    eigen3 e;
    for (int i = 0; i < 3; ++i) {
        e.values[i] = a[order[i]][order[i]];
        for (int k = 0; k < 3; ++k) e.vectors[k][i] = v[k][order[i]];
    }
    return e;
}

double vmfCosine(double kappa, double u) {
    if (!(kappa > 1e-12)) return 2 * u - 1;
    // u + (1 - u) exp(-2 kappa), written so that neither a small nor a large kappa loses it.
    const double w = 1 + std::log1p((1 - u) * std::expm1(-2 * kappa)) / kappa;
    return std::fmin(1.0, std::fmax(-1.0, w));
}

double vmfMeanCosine(double kappa) {
    if (kappa < 1e-3) return kappa / 3 - kappa * kappa * kappa / 45;
    return 1 / std::tanh(kappa) - 1 / kappa;
}

jump_law::jump_law(const step_moments& moments, bool without_drift) {
    const eigen3 e = symmetricEigen(moments.covariance);
    lambda_max_ = e.values[2];
    // A variance this far below the largest one makes the whitened drift meaningless (a grid of
    // very few angles): such a walk takes its own steps.
    usable_ = std::isfinite(lambda_max_) && lambda_max_ > 0 && e.values[0] > 1e-9 * lambda_max_;
    if (!usable_) return;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            double root = 0, inverse = 0;
            for (int k = 0; k < 3; ++k) {
                const double q = e.vectors[i][k] * e.vectors[j][k];
                root += q * std::sqrt(e.values[k]);
                inverse += q / std::sqrt(e.values[k]);
            }
            root_[i][j] = root, inverse_root_[i][j] = inverse;
        }
    vec3 m{};
    if (!without_drift)
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) m[i] += inverse_root_[i][j] * moments.mean[j];
    drift_norm_ = std::sqrt(m[0] * m[0] + m[1] * m[1] + m[2] * m[2]);
    if (drift_norm_ > 0) drift_dir_ = {m[0] / drift_norm_, m[1] / drift_norm_, m[2] / drift_norm_};
    // e1 across the drift, from the axis least along it; e2 = drift x e1.
    const vec3& d = drift_dir_;
    const int least = std::fabs(d[0]) <= std::fabs(d[1]) && std::fabs(d[0]) <= std::fabs(d[2]) ? 0
                      : std::fabs(d[1]) <= std::fabs(d[2])                                      ? 1
                                                                                                : 2;
    vec3 axis{0, 0, 0};
    axis[least] = 1;
    vec3 c{d[1] * axis[2] - d[2] * axis[1], d[2] * axis[0] - d[0] * axis[2], d[0] * axis[1] - d[1] * axis[0]};
    const double cn = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
    e1_ = {c[0] / cn, c[1] / cn, c[2] / cn};
    e2_ = {d[1] * e1_[2] - d[2] * e1_[1], d[2] * e1_[0] - d[0] * e1_[2], d[0] * e1_[1] - d[1] * e1_[0]};
}

double jump_law::meanSteps(double r) const {
    if (!usable_) return 0;
    const double rho = r / std::sqrt(lambda_max_);
    const double kappa = rho * drift_norm_;
    // rho A(kappa) / |m| = rho^2 A(kappa) / kappa, with A(kappa) / kappa -> 1/3 as kappa -> 0.
    const double a_over_kappa = kappa < 1e-3 ? 1.0 / 3 - kappa * kappa / 45 : vmfMeanCosine(kappa) / kappa;
    return rho * rho * a_over_kappa;
}

double jump_law::radiusForSteps(double steps) const {
    if (!usable_) return std::numeric_limits<double>::infinity();
    double hi = std::sqrt(lambda_max_);
    while (meanSteps(hi) < steps) {
        hi *= 2;
        if (hi > 1e12) return std::numeric_limits<double>::infinity();
    }
    double lo = 0;
    for (int i = 0; i < 100; ++i) {
        const double mid = (lo + hi) / 2;
        (meanSteps(mid) < steps ? lo : hi) = mid;
    }
    return hi;
}

jump_exit jump_law::exit(uint64_t& state, double x, double y, double z, double r) const {
    const double rho = r / std::sqrt(lambda_max_);
    constexpr double unit = 1.0 / 2147483648.0;
    const double u = (nextRand(state) + 0.5) * unit;
    const double phi = (nextRand(state) + 0.5) * unit * 6.283185307179586;
    const double w = vmfCosine(rho * drift_norm_, u);
    const double across = std::sqrt(std::fmax(0.0, 1 - w * w));
    const double cp = across * std::cos(phi), sp = across * std::sin(phi);
    vec3 theta;
    for (int i = 0; i < 3; ++i) theta[i] = rho * (w * drift_dir_[i] + cp * e1_[i] + sp * e2_[i]);
    jump_exit out{x, y, z, static_cast<int64_t>(std::llround(meanSteps(r)))};
    for (int i = 0; i < 3; ++i) {
        const double move = root_[i][0] * theta[0] + root_[i][1] * theta[1] + root_[i][2] * theta[2];
        (i == 0 ? out.x : i == 1 ? out.y : out.z) += move;
    }
    return out;
}

}  // namespace dla
