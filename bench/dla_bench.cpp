// Benchmarks of the walker step, the adjacency query and whole runs.
//   dla_bench --benchmark_filter=Floor|Indexed   ns per step of the floor and of the indexed walk
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "cluster.h"
#include "cluster_index.h"
#include "console.h"
#include "drawrules.h"
#include "free_walk.h"
#include "geometry.h"
#include "indexed_walker.h"
#include "povout.h"
#include "random.h"
#include "varfile.h"
#include "step_chains.h"
#include "step_tables.h"
#include "stretch_walk.h"
#include "walker.h"

namespace {

using namespace dla;

settings benchSettings(int particles) {
    settings s;
    s.num_particles = particles;
    s.randomseed = 1;
    applyDefaults(s);
    return s;
}

void addSphereRule(LList<drawrule>& rules) {
    drawrule r{};
    r.when = 1;
    r.type = 's';
    r.radius = 0.5f;
    std::strcpy(r.style, "pigment { color White }");
    rules.insert(r, false);
}

// The floor: the same draws, table lookups and float position updates as a walker step, and
// nothing else (the walker's own step, in a loop).
void Floor(benchmark::State& state) {
    const settings s = benchSettings(1);
    const step_tables tables(s.grad, s.max_turn, s.velocity);
    const table_stepper step{tables.steps.data(), tables.step_mod};
    uint64_t st = 1;
    double x = 0, y = 0, z = 0;
    for (auto _ : state) {
        for (int i = 0; i < 1000; ++i) step(st, x, y, z);
        benchmark::DoNotOptimize(x);
        benchmark::DoNotOptimize(y);
        benchmark::DoNotOptimize(z);
    }
    state.SetItemsProcessed(state.iterations() * 1000);
    state.counters["ns_per_step"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 1000,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(Floor);

// The floor with the draws the free walk makes: the same steps, with the table entries of each
// asked for eight steps before it is taken. The step table is larger than a core's cache, so
// this loop is faster than the plain floor.
void FloorQueued(benchmark::State& state) {
    const settings s = benchSettings(1);
    const step_tables tables(s.grad, s.max_turn, s.velocity);
    step_queue<8> draws(table_stepper{tables.steps.data(), tables.step_mod}, 1);
    double x = 0, y = 0, z = 0;
    for (auto _ : state) {
        for (int i = 0; i < 1000; ++i) draws(x, y, z);
        benchmark::DoNotOptimize(x);
        benchmark::DoNotOptimize(y);
        benchmark::DoNotOptimize(z);
    }
    state.counters["ns_per_step"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 1000,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(FloorQueued);

void perStep(benchmark::State& state, int steps_per_iteration) {
    state.counters["ns_per_step"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * steps_per_iteration,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// What the floor is made of. The queued draws alone: the draws, remainders, lookups and prefetches
// of FloorQueued with no position to update (the entries' bits go into a one-cycle chain).
void FloorDraws(benchmark::State& state) {
    const settings s = benchSettings(1);
    const step_tables tables(s.grad, s.max_turn, s.velocity);
    step_queue<8> draws(table_stepper{tables.steps.data(), tables.step_mod}, 1);
    uint64_t seen = 0;
    for (auto _ : state) {
#pragma GCC unroll 1
        for (int i = 0; i < 1000; ++i) {
            const step_entry *a, *b;
            draws.pop(a, b);
            uint64_t sa, sb;
            std::memcpy(&sa, &a->sine, sizeof sa);
            std::memcpy(&sb, &b->sine, sizeof sb);
            seen += sa ^ sb;
        }
        benchmark::DoNotOptimize(seen);
    }
    perStep(state, 1000);
}
BENCHMARK(FloorDraws);

// The position updates alone, from 1,024 entries of the table read in turn (no draws): the float
// step's chain, an add, a rounding to float and a widening back, each step waiting for the last.
// Flat: the entries do not change what the chain costs.
void FloorFloatChain(benchmark::State& state) {
    const settings s = benchSettings(1);
    const step_tables tables(s.grad, s.max_turn, s.velocity);
    const step_entry* e = tables.steps.data();
    double x = 96, y = 96, z = 96;
    for (auto _ : state) {
#pragma GCC unroll 1
        for (unsigned i = 0; i < 1000; ++i) table_stepper::apply(e[i & 1023], e[(i * 7) & 1023], x, y, z);
        benchmark::DoNotOptimize(x);
        benchmark::DoNotOptimize(y);
        benchmark::DoNotOptimize(z);
    }
    perStep(state, 1000);
}
BENCHMARK(FloorFloatChain);

// The same updates with the increments formed off the chain (float(x0 + d) - x0, added exactly;
// see FloorFormed): what the two conversions a coordinate cost once the chain no longer holds them.
void FloorFormedUpdates(benchmark::State& state) {
    const settings s = benchSettings(1);
    const step_tables tables(s.grad, s.max_turn, s.velocity);
    const step_entry* e = tables.steps.data();
    const double x0 = 96;
    auto formed = [x0](double d) { return static_cast<double>(static_cast<float>(x0 + d)) - x0; };
    for (auto _ : state) {
        double x = 96, y = 96, z = 96;
#pragma GCC unroll 1
        for (unsigned i = 0; i < 1000; ++i) {
            x += formed(e[i & 1023].sine);
            y += formed(e[i & 1023].cosine);
            z += formed(e[(i * 7) & 1023].sine);
        }
        benchmark::DoNotOptimize(x);
        benchmark::DoNotOptimize(y);
        benchmark::DoNotOptimize(z);
    }
    perStep(state, 1000);
}
BENCHMARK(FloorFormedUpdates);

// The generator alone, two draws a step on its one chain: a multiply and an add each, in turn.
void FloorGenerator(benchmark::State& state) {
    uint64_t st = 1, seen = 0;
    for (auto _ : state) {
#pragma GCC unroll 1
        for (int i = 0; i < 1000; ++i) seen += static_cast<uint32_t>(nextRand(st)) ^ static_cast<uint32_t>(nextRand(st));
        benchmark::DoNotOptimize(seen);
    }
    perStep(state, 1000);
}
BENCHMARK(FloorGenerator);

// The same two draws a step from two chains, each jumped two draws at a time, with their
// remainders: what the draws cost once the generator is off the critical chain.
void FloorTwoChains(benchmark::State& state) {
    const settings s = benchSettings(1);
    const step_tables tables(s.grad, s.max_turn, s.velocity);
    constexpr rand_jump two = randJump(2);
    uint64_t sa = 1, sb = 1 * rand_multiplier + rand_increment, seen = 0;
    for (auto _ : state) {
#pragma GCC unroll 1
        for (int i = 0; i < 1000; ++i) {
            sa = two.multiplier * sa + two.increment;
            sb = two.multiplier * sb + two.increment;
            seen += tables.step_mod(static_cast<uint32_t>(sa >> 21) & 0x7fffffffu) ^
                    tables.step_mod(static_cast<uint32_t>(sb >> 21) & 0x7fffffffu);
        }
        benchmark::DoNotOptimize(seen);
    }
    perStep(state, 1000);
}
BENCHMARK(FloorTwoChains);

// The floor with its draws off the critical chain: the same float steps, their draws queued from
// two generator chains.
void FloorQueuedTwoChains(benchmark::State& state) {
    const settings s = benchSettings(1);
    const step_tables tables(s.grad, s.max_turn, s.velocity);
    step_chains draws(tables, 1);
    const step_entry* e = tables.steps.data();
    double x = 0, y = 0, z = 0;
    for (auto _ : state) {
#pragma GCC unroll 1
        for (int i = 0; i < 1000; ++i) {
            uint32_t ra, rb;
            draws.pop(ra, rb, e, e);
            table_stepper::apply(e[ra], e[rb], x, y, z);
        }
        benchmark::DoNotOptimize(x);
        benchmark::DoNotOptimize(y);
        benchmark::DoNotOptimize(z);
    }
    perStep(state, 1000);
}
BENCHMARK(FloorQueuedTwoChains);

// The floor with each increment formed off the chain instead of tabulated: the queued draws, and
// for each coordinate the step taken from its binade's reference point, float(x0 + d) - x0, added
// exactly. From (96, 96, 96) with no look at the binade's room: a best case, for its cost alone.
void FloorFormed(benchmark::State& state) {
    const settings s = benchSettings(1);
    const step_tables tables(s.grad, s.max_turn, s.velocity);
    step_queue<8> draws(table_stepper{tables.steps.data(), tables.step_mod}, 1);
    const double x0 = 96;  // 1.5 2^6, the reference point of the binade [64, 128)
    auto formed = [x0](double d) { return static_cast<double>(static_cast<float>(x0 + d)) - x0; };
    for (auto _ : state) {
        double x = 96, y = 96, z = 96;
#pragma GCC unroll 1
        for (int i = 0; i < 1000; ++i) {
            const step_entry *a, *b;
            draws.pop(a, b);
            x += formed(a->sine);
            y += formed(a->cosine);
            z += formed(b->sine);
        }
        benchmark::DoNotOptimize(x);
        benchmark::DoNotOptimize(y);
        benchmark::DoNotOptimize(z);
    }
    perStep(state, 1000);
}
BENCHMARK(FloorFormed);

// The floor's steps in integer stretches: the same draws from two generator chains, and each
// coordinate moved by an integer add of its binade's tabulated increment where a group of steps
// has room in every coordinate's binade, by float steps elsewhere. Argument 0: from (96, 96, 96),
// deep inside one binade, nearly every step in a stretch; R > 0: from random points at R from the
// origin, where a glider is released and killed (a coordinate is near zero or near a binade's
// edge for part of the walk). in_stretches: the part of the steps taken as integer adds.
void StretchSteps(benchmark::State& state) {
    const settings s = benchSettings(1);
    const step_tables tables(s.grad, s.max_turn, s.velocity);
    stretch_walk walk(tables);
    const double R = static_cast<double>(state.range(0));
    std::mt19937 rng(35);
    std::normal_distribution<double> normal;
    uint64_t st = 1;
    for (auto _ : state) {
        float x = 96.0f, y = 96.0f, z = 96.0f;
        if (R > 0) {
            const double a = normal(rng), b = normal(rng), c = normal(rng), n = std::sqrt(a * a + b * b + c * c);
            x = static_cast<float>(R * a / n), y = static_cast<float>(R * b / n), z = static_cast<float>(R * c / n);
        }
        walk.walk(x, y, z, st, 1000);
        benchmark::DoNotOptimize(x);
        benchmark::DoNotOptimize(y);
        benchmark::DoNotOptimize(z);
    }
    state.counters["in_stretches"] =
        static_cast<double>(walk.stretchSteps()) / (static_cast<double>(state.iterations()) * 1000);
    perStep(state, 1000);
}
BENCHMARK(StretchSteps)->Arg(0)->Arg(60)->Arg(170)->Arg(1000);

// The free passes of the indexed walk with nothing to stop them: the floor plus the kill test
// and the bound checks. Argument: how the walk is checked, in groups of 16 steps (deep in a
// ball), in groups of 4, or on every step (within a few steps of the kill distance).
void FreePasses(benchmark::State& state) {
    const settings s = benchSettings(1);
    const step_tables tables(s.grad, s.max_turn, s.velocity);
    const table_stepper step{tables.steps.data(), tables.step_mod};
    const int checked_every = static_cast<int>(state.range(0));
    // A ball and a kill distance far beyond where 1000 steps can reach.
    free_ball ball{0, 0, 0, 1e30, 1e30, 1e30, 1e30, 1e30, 1e30, 1e30, 1e30, 1e30};
    if (checked_every < 16) ball.enter_deep_free2 = -1;
    if (checked_every < 4) ball.group_kill_sum = ball.inner_kill_sum = -1;
    free_walk w{};
    w.state = 1;
    for (auto _ : state) {
        w.passes = 0;
        w.x = w.y = w.z = 0;
        if (checked_every < 16)
            walkFree<true, 4>(w, step, ball, 1000);
        else
            walkFree<false, 4>(w, step, ball, 1000);
        benchmark::DoNotOptimize(w);
    }
    state.counters["ns_per_step"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 1000,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(FreePasses)->Arg(16)->Arg(4)->Arg(1);

// A whole indexed run on the defaults with one seed at the origin, randomize 1, one sphere rule.
void Indexed(benchmark::State& state) {
    const settings s = benchSettings(static_cast<int>(state.range(0)));
    std::FILE* console = std::fopen("/dev/null", "w");
    walk_stats stats;
    int64_t passes = 0;
    for (auto _ : state) {
        LList<particle> cluster;
        LList<drawrule> rules;
        cluster.insert(particle(0, 0, 0), false);
        addSphereRule(rules);
        povout scene("/dev/null");
        dla::srand(1u);
        count_lines counts(console);
        rule_drawing drawing(scene, rules);
        observer_list writers;
        writers.add(counts);
        writers.add(drawing);
        constructIndexed(s, cluster, writers, &stats);
        passes += stats.passes;
    }
    std::fclose(console);
    state.counters["passes"] = static_cast<double>(stats.passes);
    state.counters["bounds"] = static_cast<double>(stats.bounds);
    state.counters["queries"] = static_cast<double>(stats.queries);
    state.counters["kills"] = static_cast<double>(stats.kills);
    state.counters["ns_per_step"] =
        benchmark::Counter(static_cast<double>(passes), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(Indexed)->Arg(1000)->Arg(3000)->Arg(10000)->Arg(30000)->Unit(benchmark::kMillisecond);

// One adjacency query on a grown cluster: the plain scan against the index.
struct grown_cluster {
    LList<particle> list;
    std::vector<particle> points;
    explicit grown_cluster(int particles) {
        settings s = benchSettings(particles);
        LList<drawrule> rules;
        list.insert(particle(0, 0, 0), false);
        povout scene("/dev/null");
        std::FILE* console = std::fopen("/dev/null", "w");
        dla::srand(1u);
        count_lines counts(console);
        rule_drawing drawing(scene, rules);
        observer_list writers;
        writers.add(counts);
        writers.add(drawing);
        constructIndexed(s, list, writers);
        std::fclose(console);
        for (LListIter<particle> it(list); !it.atEnd(); it.step()) points.push_back(it.item());
    }
};

const grown_cluster& cluster3000() {
    static const grown_cluster c(3000);
    return c;
}

std::vector<particle> queryPoints(const grown_cluster& c) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> jitter(-1.2f, 1.2f);
    std::vector<particle> q;
    for (int i = 0; i < 1024; ++i) {
        const particle& p = c.points[rng() % c.points.size()];
        q.emplace_back(p.x + jitter(rng), p.y + jitter(rng), p.z + jitter(rng));
    }
    return q;
}

void QueryPlain(benchmark::State& state) {
    auto& c = const_cast<grown_cluster&>(cluster3000());
    const auto q = queryPoints(c);
    size_t i = 0;
    for (auto _ : state) {
        bool crowd = false;
        delete getAdja(c.list, q[i++ & 1023], 1, 1, 0.05f, crowd);
    }
}
BENCHMARK(QueryPlain);

void QueryIndexed(benchmark::State& state) {
    const grown_cluster& c = cluster3000();
    cluster_index index(0.05f);
    for (auto it = c.points.rbegin(); it != c.points.rend(); ++it) index.add(*it);
    const auto q = queryPoints(c);
    size_t i = 0;
    for (auto _ : state) {
        bool crowd = false;
        delete index.getAdja(q[i++ & 1023], 1, 1, 0.05f, crowd);
    }
}
BENCHMARK(QueryIndexed);

}  // namespace

BENCHMARK_MAIN();
