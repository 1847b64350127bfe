// The statistical equivalence suite of the jump model: clusters grown by it and by the exact walk
// from different seeds, held to each other statistic by statistic, and the same suite failing two
// wrong variants of the model (its power). In CI it runs at two small sizes in the Release build;
// bench/jump-equivalence runs its long form (2,000 and 10,000 particles) through the same code by
// setting DLA_JUMP_SUITE_SIZES and DLA_JUMP_SUITE_SEEDS.
//
// The bound: every statistic of every setting and size is one two-sample test. Welch's t on the
// runs' figures (runs are independent), failed below p = 0.01 / (the number of Welch tests): by
// Bonferroni, a model equal to the walk in distribution fails one of them with chance at most 1 %.
// A Kolmogorov-Smirnov distance on the particles' figures pooled over the runs, whose p-value
// comes from permuting the runs between the models (the particles of one run are not independent,
// so the textbook KS p-value would fail even two sets of exact runs): failed only when none of
// 1,999 permutations is as far apart, so that with K such tests a model equal in distribution
// fails one with chance at most K / 2,000 (36 in CI: 1.8 %). The seeds are fixed, so a pass is a
// pass on every run of the suite.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "cluster_stats.h"
#include "indexed_walker.h"
#include "jump_law.h"
#include "jump_walk.h"
#include "povout.h"
#include "random.h"
#include "run_observer.h"
#include "varfile.h"
#include "test_support.h"
#include "walk_setup.h"

namespace {

using dla::LList;
using dla::particle;
using dla_test::PrintTo;

struct suite_setting {
    const char* name;
    float turn, threshold, velocity, kill_offset;
    int min_adja, max_adja;
    int seeds_in_row;  // seed particles one apart along x
};

// The table: the defaults; the classic isotropic one; drift; velocity; threshold; minadja 2 on a
// row of seeds; a small killoffset that flattens the cluster.
const suite_setting suite_settings[] = {
    {"defaults", 6.28f, 0.05f, 0.5f, 2, 1, 1, 1},
    {"classic", 6.2832f, 0.36f, 0.5f, 100, 1, 1000, 1},
    {"turn3", 3.0f, 0.36f, 0.5f, 100, 1, 1000, 1},
    {"turn1", 1.0f, 0.36f, 0.5f, 100, 1, 1000, 1},
    {"velocity1", 6.2832f, 0.36f, 1.0f, 100, 1, 1000, 1},
    {"velocity025", 6.2832f, 0.36f, 0.25f, 100, 1, 1000, 1},
    {"threshold02", 6.2832f, 0.2f, 0.5f, 100, 1, 1000, 1},
    {"minadja2", 6.2832f, 0.36f, 0.5f, 100, 2, 1000, 5},
    {"killoffset1", 6.2832f, 0.36f, 0.5f, 1, 1, 1000, 1},
};

std::vector<int> envList(const char* name, std::vector<int> fallback) {
    const char* text = std::getenv(name);
    if (text == nullptr || *text == 0) return fallback;
    std::vector<int> out;
    std::stringstream in(text);
    for (std::string item; std::getline(in, item, ',');) out.push_back(std::atoi(item.c_str()));
    return out;
}
std::vector<int> suiteSizes() { return envList("DLA_JUMP_SUITE_SIZES", {400, 1200}); }
// At most 128 seeds a model (the seeds of one size and model are 128 apart).
int suiteSeeds() { return std::min(128, envList("DLA_JUMP_SUITE_SEEDS", {16}).front()); }

// The run's figures the suite compares, and the particles' figures it pools.
constexpr int figure_count = 11;
const char* const figure_names[figure_count] = {
    "Rg", "dimension", "z2/(x2+y2)", "eig1/eig3", "eig2/eig3", "neighbours", "bond", "releases/glider",
    "crowded/glider", "median r/Rg", "p90 r/Rg"};
struct run_figures {
    double figure[figure_count];
    std::vector<double> join_r;      // each join's distance from the origin over the run's Rg
    std::vector<double> neighbours;  // each join's neighbour count
};

struct join_recorder : dla::run_observer {
    std::vector<double> r, neighbours, bonds;
    dla::walk_counters totals;
    void joined(int32_t, particle g, LList<particle>& adjacent, const dla::walk_counters& t) override {
        r.push_back(std::sqrt(double{g.x} * g.x + double{g.y} * g.y + double{g.z} * g.z));
        neighbours.push_back(adjacent.size);
        double bond = 0;
        for (dla::LListIter<particle> it(adjacent); !it.atEnd(); it.step()) {
            const particle p = it.item();
            bond += std::sqrt(double{g.x - p.x} * (g.x - p.x) + double{g.y - p.y} * (g.y - p.y) +
                              double{g.z - p.z} * (g.z - p.z));
        }
        bonds.push_back(bond / adjacent.size);
        totals = t;
    }
};

double mean(const std::vector<double>& v) {
    double s = 0;
    for (double x : v) s += x;
    return v.empty() ? 0 : s / static_cast<double>(v.size());
}
double quantile(std::vector<double> v, double q) {
    std::sort(v.begin(), v.end());
    return v[static_cast<size_t>(q * static_cast<double>(v.size() - 1))];
}

enum class model { exact, jumps };

run_figures growOnce(const suite_setting& c, int n, uint32_t seed, model m, const dla::jump_testing& testing) {
    dla::settings s;
    s.num_particles = n;
    s.threshold = c.threshold;
    s.velocity = c.velocity;
    s.max_turn = c.turn;
    s.min_adja = c.min_adja;
    s.max_adja = c.max_adja;
    s.kill_offset = c.kill_offset;
    s.randomseed = static_cast<int32_t>(seed);
    dla::applyDefaults(s);
    std::vector<particle> seeds;
    for (int i = 0; i < c.seeds_in_row; ++i) seeds.emplace_back(static_cast<float>(i - c.seeds_in_row / 2), 0.0f, 0.0f);
    LList<particle> cluster;
    LList<dla::drawrule> rules;
    dla_test::startRun(seeds, 99, cluster, rules);  // rules that never fire: the scene stays small
    join_recorder joins;
    const dla_test::scratch_dir dir;
    {
        dla::povout scene((dir / "s.pov").c_str());
        dla::srand(seed);
        dla_test::join_writers writers(scene, rules, nullptr, &joins);
        if (m == model::exact)
            dla::constructIndexed(dla::setUpWalk(s).params, dla::random_state, cluster, writers);
        else
            dla::constructJumps(dla::setUpWalk(s).params, dla::random_state, cluster, writers, nullptr, {}, testing);
    }
    std::vector<particle> points;
    for (dla::LListIter<particle> it(cluster); !it.atEnd(); it.step()) points.push_back(it.item());
    std::reverse(points.begin(), points.end());
    const dla::point3 centre = dla::centreOfMass(points);
    run_figures f{};
    const double rg = dla::radiusOfGyration(points);
    f.figure[0] = rg;
    const dla::mass_radius dim = dla::massRadiusDimension(points, centre);
    f.figure[1] = dim.defined ? dim.dimension : 0;
    dla::mat3 gyration{};
    double zz = 0, xy = 0;
    for (const particle& p : points) {
        const double d[3] = {p.x - centre[0], p.y - centre[1], p.z - centre[2]};
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b) gyration[a][b] += d[a] * d[b] / static_cast<double>(points.size());
        zz += d[2] * d[2], xy += d[0] * d[0] + d[1] * d[1];
    }
    f.figure[2] = zz / xy;
    const dla::eigen3 e = dla::symmetricEigen(gyration);
    f.figure[3] = e.values[0] / e.values[2];
    f.figure[4] = e.values[1] / e.values[2];
    f.figure[5] = mean(joins.neighbours);
    f.figure[6] = mean(joins.bonds);
    f.figure[7] = static_cast<double>(joins.totals.releases) / n;
    f.figure[8] = static_cast<double>(joins.totals.crowded_kills) / n;
    for (double r : joins.r) f.join_r.push_back(r / rg);
    f.figure[9] = quantile(f.join_r, 0.5);
    f.figure[10] = quantile(f.join_r, 0.9);
    f.neighbours = joins.neighbours;
    return f;
}

// The regularized incomplete beta function I_x(a, b), by its continued fraction.
double incompleteBeta(double a, double b, double x) {
    if (x <= 0) return 0;
    if (x >= 1) return 1;
    if (x > (a + 1) / (a + b + 2)) return 1 - incompleteBeta(b, a, 1 - x);
    const double front = std::exp(std::lgamma(a + b) - std::lgamma(a) - std::lgamma(b) + a * std::log(x) +
                                  b * std::log1p(-x)) / a;
    const double tiny = 1e-300;
    double f = 1, c = 1, d = 0;
    for (int i = 0; i <= 400; ++i) {
        const int m = i / 2;
        double numerator;
        if (i == 0)
            numerator = 1;
        else if (i % 2 == 0)
            numerator = (m * (b - m) * x) / ((a + 2 * m - 1) * (a + 2 * m));
        else
            numerator = -((a + m) * (a + b + m) * x) / ((a + 2 * m) * (a + 2 * m + 1));
        d = 1 + numerator * d;
        if (std::fabs(d) < tiny) d = tiny;
        d = 1 / d;
        c = 1 + numerator / c;
        if (std::fabs(c) < tiny) c = tiny;
        const double cd = c * d;
        f *= cd;
        if (std::fabs(1 - cd) < 1e-14) break;
    }
    return front * (f - 1);
}

struct two_sample {
    double statistic;  // Welch's t, or the KS distance
    double p;
};

// Welch's t and its two-sided p-value (Student's t with the Welch-Satterthwaite degrees).
two_sample welch(const std::vector<double>& a, const std::vector<double>& b) {
    const double na = static_cast<double>(a.size()), nb = static_cast<double>(b.size());
    const double ma = mean(a), mb = mean(b);
    double va = 0, vb = 0;
    for (double x : a) va += (x - ma) * (x - ma) / (na - 1);
    for (double x : b) vb += (x - mb) * (x - mb) / (nb - 1);
    const double se2 = va / na + vb / nb;
    if (se2 == 0) return {0, ma == mb ? 1.0 : 0.0};  // constant in both: equal or not
    const double t = (ma - mb) / std::sqrt(se2);
    const double df = se2 * se2 / ((va / na) * (va / na) / (na - 1) + (vb / nb) * (vb / nb) / (nb - 1));
    return {t, incompleteBeta(df / 2, 0.5, df / (df + t * t))};
}

// The two-sample KS distance between the particles of two sets of runs, pooled, and its p-value
// by permuting which runs are in which set: runs are independent and, when the models agree,
// exchangeable, while the particles of one run are not independent of each other. The p-value is
// (1 + permutations at least as far apart) / (1 + permutations).
constexpr int permutations = 1999;

two_sample kolmogorovSmirnov(const std::vector<std::vector<double>>& a, const std::vector<std::vector<double>>& b) {
    struct value {
        double x;
        int run;
    };
    std::vector<value> pooled;
    std::vector<double> run_size;
    const int runs = static_cast<int>(a.size() + b.size());
    for (int r = 0; r < runs; ++r) {
        const std::vector<double>& v = r < static_cast<int>(a.size()) ? a[static_cast<size_t>(r)] : b[r - a.size()];
        for (double x : v) pooled.push_back({x, r});
        run_size.push_back(static_cast<double>(v.size()));
    }
    std::sort(pooled.begin(), pooled.end(), [](const value& p, const value& q) { return p.x < q.x; });
    // The distance for a labelling of the runs (true: first set).
    auto distance = [&](const std::vector<char>& first) {
        double na = 0, nb = 0;
        for (int r = 0; r < runs; ++r) (first[static_cast<size_t>(r)] ? na : nb) += run_size[static_cast<size_t>(r)];
        double ca = 0, cb = 0, d = 0;
        for (size_t i = 0; i < pooled.size();) {
            const double x = pooled[i].x;
            for (; i < pooled.size() && pooled[i].x == x; ++i) (first[static_cast<size_t>(pooled[i].run)] ? ca : cb) += 1;
            d = std::max(d, std::fabs(ca / na - cb / nb));
        }
        return d;
    };
    std::vector<char> labels(static_cast<size_t>(runs), 0);
    for (size_t r = 0; r < a.size(); ++r) labels[r] = 1;
    const double observed = distance(labels);
    std::mt19937 shuffle(12345);
    int as_far = 0;
    for (int k = 0; k < permutations; ++k) {
        std::shuffle(labels.begin(), labels.end(), shuffle);
        if (distance(labels) >= observed) ++as_far;
    }
    return {observed, (1.0 + as_far) / (1.0 + permutations)};
}

// Runs of one setting, size and model, grown once for every test that asks.
const std::vector<run_figures>& runsOf(const suite_setting& c, int n, model m, const dla::jump_testing& testing = {},
                                       int variant = 0) {
    static std::map<std::tuple<std::string, int, int, int>, std::vector<run_figures>> grown;
    auto key = std::make_tuple(std::string(c.name), n, static_cast<int>(m), variant);
    auto found = grown.find(key);
    if (found != grown.end()) return found->second;
    std::vector<run_figures> runs;
    const int seeds = suiteSeeds();
    // No two runs share a seed, across models and sizes: a run of 10,000 particles from a seed
    // begins with the run of 2,000 from it, and the sizes are to be independent samples too.
    const uint32_t first = static_cast<uint32_t>(n) * 256 + (m == model::exact ? 1 : 129);
    for (int i = 0; i < seeds; ++i) runs.push_back(growOnce(c, n, first + static_cast<uint32_t>(i), m, testing));
    return grown.emplace(key, std::move(runs)).first->second;
}

struct comparison {
    std::string setting;
    int size;
    std::vector<std::string> names;
    std::vector<two_sample> tests;
    std::vector<double> exact_mean, jump_mean;
};

comparison compare(const suite_setting& c, int n, const std::vector<run_figures>& exact,
                   const std::vector<run_figures>& jumps) {
    comparison out{c.name, n, {}, {}, {}, {}};
    for (int k = 0; k < figure_count; ++k) {
        std::vector<double> a, b;
        for (const run_figures& f : exact) a.push_back(f.figure[k]);
        for (const run_figures& f : jumps) b.push_back(f.figure[k]);
        out.names.push_back(figure_names[k]);
        out.tests.push_back(welch(a, b));
        out.exact_mean.push_back(mean(a));
        out.jump_mean.push_back(mean(b));
    }
    std::vector<std::vector<double>> ra, rb, na, nb;
    for (const run_figures& f : exact) ra.push_back(f.join_r), na.push_back(f.neighbours);
    for (const run_figures& f : jumps) rb.push_back(f.join_r), nb.push_back(f.neighbours);
    auto pooledMean = [](const std::vector<std::vector<double>>& runs) {
        double sum = 0, count = 0;
        for (const auto& v : runs)
            for (double x : v) sum += x, count += 1;
        return sum / count;
    };
    out.names.push_back("KS join r/Rg");
    out.tests.push_back(kolmogorovSmirnov(ra, rb));
    out.exact_mean.push_back(pooledMean(ra));
    out.jump_mean.push_back(pooledMean(rb));
    out.names.push_back("KS neighbours");
    out.tests.push_back(kolmogorovSmirnov(na, nb));
    out.exact_mean.push_back(pooledMean(na));
    out.jump_mean.push_back(pooledMean(nb));
    return out;
}

// The bound: 1 % for the Welch tests together (Bonferroni), and for the KS tests together at
// most their number over 2,000: each fails only when no permutation of the runs is as far apart.
constexpr double family_wise = 0.01;
int suiteCells() { return static_cast<int>(std::size(suite_settings) * suiteSizes().size()); }
double welchLevel() { return family_wise / (figure_count * suiteCells()); }
double ksLevel() { return 1.0 / (1.0 + permutations) * 1.0001; }
double levelOf(size_t test) { return test < static_cast<size_t>(figure_count) ? welchLevel() : ksLevel(); }

std::string table(const comparison& c) {
    std::string t;
    char line[200];
    for (size_t k = 0; k < c.tests.size(); ++k) {
        std::snprintf(line, sizeof line, "| %s | %d | %s | %.5g | %.5g | %+.2f | %.3g |\n", c.setting.c_str(), c.size,
                      c.names[k].c_str(), c.exact_mean[k], c.jump_mean[k], c.tests[k].statistic, c.tests[k].p);
        t += line;
    }
    return t;
}

// The failed tests of a comparison at the suite's per-test level, named.
std::vector<std::string> rejected(const comparison& c) {
    std::vector<std::string> out;
    for (size_t k = 0; k < c.tests.size(); ++k)
        if (c.tests[k].p <= levelOf(k)) out.push_back(c.names[k]);
    return out;
}

#if defined(DLA_SANITIZED) || defined(DLA_THREAD_SANITIZER) || defined(DLA_CHECKS)
constexpr bool checked_build = true;
#else
constexpr bool checked_build = false;
#endif
#define SKIP_IN_CHECKED_BUILDS() \
    if (checked_build) GTEST_SKIP() << "the suite grows many clusters: Release builds only (the jump walk's own tests run here)"

class JumpEquivalence : public ::testing::TestWithParam<suite_setting> {};

TEST_P(JumpEquivalence, JumpModelMatchesTheExactWalk) {
    SKIP_IN_CHECKED_BUILDS();
    const suite_setting& c = GetParam();
    for (const int n : suiteSizes()) {
        const comparison cmp = compare(c, n, runsOf(c, n, model::exact), runsOf(c, n, model::jumps));
        std::cout << table(cmp);
        const std::vector<std::string> failed = rejected(cmp);
        EXPECT_TRUE(failed.empty()) << c.name << " at " << n << " particles differs in " << failed.front()
                                    << " (levels: Welch p " << welchLevel() << ", KS p " << ksLevel() << ")\n"
                                    << table(cmp);
    }
}

INSTANTIATE_TEST_SUITE_P(Settings, JumpEquivalence, ::testing::ValuesIn(suite_settings), dla_test::case_name{});

// The suite's power: each wrong variant fails it at the same per-test level, on the setting where
// its fault shows (the larger size).
struct wrong_variant {
    const char* name;
    const char* setting;
    dla::jump_testing testing;
};

TEST(JumpEquivalencePower, WrongVariantsFailTheSuite) {
    SKIP_IN_CHECKED_BUILDS();
    const wrong_variant variants[] = {
        {"drift dropped", "turn3", dla::jump_testing{.drop_drift = true}},
        {"jumps into the band's reach", "classic", dla::jump_testing{.band_overreach = 2.0}},
    };
    int variant = 1;
    for (const wrong_variant& w : variants) {
        const suite_setting* c = nullptr;
        for (const suite_setting& s : suite_settings)
            if (std::string(s.name) == w.setting) c = &s;
        ASSERT_NE(c, nullptr);
        const int n = suiteSizes().back();
        const comparison cmp =
            compare(*c, n, runsOf(*c, n, model::exact), runsOf(*c, n, model::jumps, w.testing, variant++));
        std::cout << "wrong variant: " << w.name << "\n" << table(cmp);
        EXPECT_FALSE(rejected(cmp).empty()) << "the suite does not catch " << w.name << "\n" << table(cmp);
    }
}

}  // namespace
