// The first-passage law of the jump model: where a glider started at the centre of a ball first
// leaves it, in the continuum limit of the walk's own steps.
//
// The derivation. One step adds an increment d = (v sin a, v cos a, v sin b), a and b drawn
// independently from the step grid. Its mean mu and covariance Sigma are worked out once a run
// from the grid itself (every remainder of a 31-bit draw, weighted by how many draws give it), so
// that with turn below 2 pi the drift toward +y and the unequal variances are the walk's own.
// After n steps the glider has moved by a sum of n such increments; for many steps that sum is
// the Brownian motion X(t) = mu t + Sigma^(1/2) B(t) at t = n (the central limit theorem, and
// Donsker's theorem for the whole path).
//
// Whitening: U = Sigma^(-1/2) (X - start) = m t + B(t) with m = Sigma^(-1/2) mu, a standard
// Brownian motion with drift m. A ball of radius rho in U is the ellipsoid start + Sigma^(1/2) u,
// |u| < rho, in space; it lies inside the Euclidean ball of radius r about the start when
// rho = r / sqrt(lambda_max), lambda_max the largest eigenvalue of Sigma.
//
// The exit law (Girsanov). Let tau be the first time |U| = rho and Theta = U(tau) / rho. Under the
// law P_m of the drifted motion, on the events up to tau,
//     dP_m / dP_0 = exp(<m, B(tau)> - |m|^2 tau / 2) = exp(rho <m, Theta>) exp(-|m|^2 tau / 2),
// because B(tau) = rho Theta under P_0 (optional stopping is fine: tau has exponential moments).
// Without drift the motion is rotation invariant and |B| is a process of its own, so under P_0
// Theta is uniform on the sphere and independent of tau. The density of (tau, Theta) under P_m is
// therefore the product of a function of Theta and a function of tau: under drift too Theta and
// tau are independent, and
//     Theta has the density exp(kappa <mhat, theta>) on the sphere, kappa = rho |m|, mhat = m / |m|,
// the von Mises-Fisher law. In 3-D its cosine w = <mhat, Theta> has the density
// kappa exp(kappa w) / (2 sinh kappa) on [-1, 1], so w = 1 + log(u + (1 - u) exp(-2 kappa)) / kappa
// for u uniform on (0, 1), and the azimuth about mhat is uniform. Its mean is
// A(kappa) = coth kappa - 1 / kappa.
//
// The time. By Wald's identity E<m, U(tau)> = |m|^2 E tau, so E tau = rho A(kappa) / |m|, and
// rho^2 / 3 without drift (E|B(t)|^2 = 3 t). The jump counts its steps as this mean, rounded: the
// glider's position after the jump does not depend on tau (independence above), so only the step
// count in the totals is an expectation and not a draw.
//
// Where the continuum limit fails: a ball crossed in a few steps (strong drift, or a small
// ball). A jump is only taken when its mean time is at least a set number of steps; below that
// the walk takes its own steps.
#pragma once

#include <array>
#include <cstdint>

namespace dla {

using vec3 = std::array<double, 3>;
using mat3 = std::array<vec3, 3>;

// The mean and covariance of one step, from the step grid.
struct step_moments {
    vec3 mean{};
    mat3 covariance{};
};

// The moments of a step with turn max_turn, angle granularity grad and the given velocity, every
// remainder of a draw weighted by the number of 31-bit draws that give it.
step_moments stepMoments(int32_t grad, float max_turn, float velocity);

// The eigenvalues (ascending) and unit eigenvectors (columns) of a symmetric 3 x 3 matrix.
struct eigen3 {
    vec3 values{};
    mat3 vectors{};
};
eigen3 symmetricEigen(const mat3& a);

// Where a jump ends, and the steps it stands for.
struct jump_exit {
    double x, y, z;
    int64_t steps;
};

class jump_law {
public:
    // The law for steps of these moments; without_drift keeps Sigma but takes mu as 0 (a wrong
    // law, for the tests that show the equivalence suite's power).
    explicit jump_law(const step_moments& moments, bool without_drift = false);

    // Whether jumps are possible at all: Sigma must be positive definite.
    bool usable() const { return usable_; }
    // The mean steps of a jump out of a ball of radius r (in space) about the start.
    double meanSteps(double r) const;
    // The smallest r whose jump takes at least steps steps on average (infinity when not usable).
    double radiusForSteps(double steps) const;
    // The exit from the ball of radius r about (x, y, z), from three draws of state.
    jump_exit exit(uint64_t& state, double x, double y, double z, double r) const;

    double drift() const { return drift_norm_; }  // |m|: whitened drift a step
    const vec3& driftDirection() const { return drift_dir_; }
    const mat3& root() const { return root_; }          // Sigma^(1/2)
    const mat3& inverseRoot() const { return inverse_root_; }  // Sigma^(-1/2)
    double largestVariance() const { return lambda_max_; }

private:
    bool usable_ = false;
    mat3 root_{}, inverse_root_{};
    double lambda_max_ = 0;
    double drift_norm_ = 0;
    vec3 drift_dir_{0, 0, 1};
    vec3 e1_{1, 0, 0}, e2_{0, 1, 0};  // completes drift_dir_ to an orthonormal basis
};

// The cosine of a von Mises-Fisher draw with concentration kappa, from u in (0, 1).
double vmfCosine(double kappa, double u);
// Its mean, coth kappa - 1 / kappa.
double vmfMeanCosine(double kappa);

}  // namespace dla
