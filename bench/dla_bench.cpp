// Benchmarks of the walker step, the adjacency query and whole runs.
//   dla_bench --benchmark_filter=Floor|Indexed   ns per step of the floor and of the indexed walk
#include <benchmark/benchmark.h>
#include <immintrin.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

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
#include "walk_setup.h"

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

// A stretch in lanes. Inside an integer stretch a group's end is its start plus the sum of its
// increments, so its steps do not wait for each other: each of a group's draws is one multiply-add
// of the group's starting state (draw k is randJump(k + 1) of it), its remainder one 32-bit
// multiplication and one more, and its increments are looked up. What the walk waits for is one
// multiply-add of the state and one add a coordinate, a group. Slots 0 to group - 1 hold the
// first draws of the group's steps, the slots after them the second draws.
template <int steps_in_group>
struct lane_walk {
    static constexpr int group = steps_in_group, draws = 2 * group;
    alignas(32) uint64_t multiplier[draws], multiplier_high[draws], increment[draws];
    std::vector<int64_t> steps;  // an entry's increments packed as sine + 2^32 cosine: one add for both
    rand_jump next;         // the state after the group
    uint64_t magic, shift;  // r mod d = r - d floor(r magic / 2^shift) for every r below 2^31
    uint64_t d;
    double ulp;
    int64_t room_low;    // a group may start from room_low to room_low + room_span ulps (a
    uint64_t room_span;  // positive binade): its every step stays a whole ulp inside

    lane_walk(const binade_steps& b, uint32_t divisor)
        : next(randJump(draws)), d(divisor), ulp(b.range.ulp) {
        for (const binade_steps::pair& e : b.steps) steps.push_back(e.sine + e.cosine * (INT64_C(1) << 32));
        for (int j = 0; j < draws; ++j) {
            const rand_jump jump = randJump(j < group ? 2 * j + 1 : 2 * (j - group) + 2);
            multiplier[j] = jump.multiplier, multiplier_high[j] = jump.multiplier >> 32, increment[j] = jump.increment;
        }
        // magic = ceil(2^(31 + l) / d) with 2^l >= d: below 2^32, and m d - 2^(31 + l) < 2^l.
        int l = 0;
        while ((UINT64_C(1) << l) < d) ++l;
        shift = static_cast<uint64_t>(31 + l);
        magic = ((UINT64_C(1) << shift) + d - 1) / d;
        room_low = (INT64_C(1) << 23) + 1 + group * b.longest;
        room_span = static_cast<uint64_t>((INT64_C(1) << 24) - 1 - group * b.longest - room_low);
    }
    uint32_t remainder(uint64_t state) const {
        const uint64_t r = (state >> 21) & static_cast<uint64_t>(rand_max);
        return static_cast<uint32_t>(r - d * ((r * magic) >> shift));
    }
};

// A group's remainders from its starting state s: one by one in scalar registers, all in flight
// at once.
struct scalar_draws {
    template <int group>
    static void remainders(const lane_walk<group>& L, uint64_t s, uint64_t* r) {
#pragma GCC unroll 32
        for (int j = 0; j < L.draws; ++j) r[j] = L.remainder(L.multiplier[j] * s + L.increment[j]);
    }
};

// In two lanes (the baseline instruction set): the 64-bit multiply-add of the state from 32-bit
// multiplications, then the remainder.
struct sse2_draws {
    template <int group>
    static void remainders(const lane_walk<group>& L, uint64_t s, uint64_t* r) {
        const __m128i bits31 = _mm_set1_epi64x(rand_max), magic = _mm_set1_epi64x(static_cast<long long>(L.magic)),
                      d = _mm_set1_epi64x(static_cast<long long>(L.d)),
                      shift = _mm_cvtsi64_si128(static_cast<long long>(L.shift));
        const __m128i S = _mm_set1_epi64x(static_cast<long long>(s)), S_high = _mm_srli_epi64(S, 32);
#pragma GCC unroll 16
        for (int v = 0; v < L.draws; v += 2) {
            const __m128i a = _mm_load_si128(reinterpret_cast<const __m128i*>(L.multiplier + v));
            const __m128i a_high = _mm_load_si128(reinterpret_cast<const __m128i*>(L.multiplier_high + v));
            const __m128i c = _mm_load_si128(reinterpret_cast<const __m128i*>(L.increment + v));
            const __m128i cross = _mm_add_epi64(_mm_mul_epu32(a_high, S), _mm_mul_epu32(a, S_high));
            const __m128i st = _mm_add_epi64(_mm_add_epi64(_mm_mul_epu32(a, S), _mm_slli_epi64(cross, 32)), c);
            const __m128i bits = _mm_and_si128(_mm_srli_epi64(st, 21), bits31);
            const __m128i q = _mm_srl_epi64(_mm_mul_epu32(bits, magic), shift);
            _mm_store_si128(reinterpret_cast<__m128i*>(r + v), _mm_sub_epi64(bits, _mm_mul_epu32(q, d)));
        }
    }
};

// The same in four lanes, where the processor has them.
struct avx2_draws {
    template <int group>
    [[gnu::target("avx2")]] static void remainders(const lane_walk<group>& L, uint64_t s, uint64_t* r) {
        const __m256i bits31 = _mm256_set1_epi64x(rand_max),
                      magic = _mm256_set1_epi64x(static_cast<long long>(L.magic)),
                      d = _mm256_set1_epi64x(static_cast<long long>(L.d));
        const __m128i shift = _mm_cvtsi64_si128(static_cast<long long>(L.shift));
        const __m256i S = _mm256_set1_epi64x(static_cast<long long>(s)), S_high = _mm256_srli_epi64(S, 32);
#pragma GCC unroll 8
        for (int v = 0; v < L.draws; v += 4) {
            const __m256i a = _mm256_load_si256(reinterpret_cast<const __m256i*>(L.multiplier + v));
            const __m256i a_high = _mm256_load_si256(reinterpret_cast<const __m256i*>(L.multiplier_high + v));
            const __m256i c = _mm256_load_si256(reinterpret_cast<const __m256i*>(L.increment + v));
            const __m256i cross = _mm256_add_epi64(_mm256_mul_epu32(a_high, S), _mm256_mul_epu32(a, S_high));
            const __m256i st = _mm256_add_epi64(_mm256_add_epi64(_mm256_mul_epu32(a, S), _mm256_slli_epi64(cross, 32)), c);
            const __m256i bits = _mm256_and_si256(_mm256_srli_epi64(st, 21), bits31);
            const __m256i q = _mm256_srl_epi64(_mm256_mul_epu32(bits, magic), shift);
            _mm256_store_si256(reinterpret_cast<__m256i*>(r + v), _mm256_sub_epi64(bits, _mm256_mul_epu32(q, d)));
        }
    }
};

// The groups from the position at (in ulps), each group's remainders made one group ahead with
// its entries asked for from memory then (the binade's table is larger than a core's own cache);
// at each group's end the free walk's look, read back as doubles: inside the ball (here about
// (96, 96, 96)), with room in the binade. Counted, not acted on (it fails at 1.6 % of the group
// ends here), so that the look is made and costs its share. Flattened into each caller, so that a shape's instructions
// are chosen where it is.
template <typename Draws, bool lookups, int group>
int64_t laneGroups(const lane_walk<group>& L, uint64_t& state, int64_t* at, int groups) {
    const int64_t* const p = L.steps.data();
    const double u = L.ulp;
    const int64_t low = L.room_low;
    const uint64_t span = L.room_span;
    const rand_jump next = L.next;
    int64_t X = at[0], Y = at[1], Z = at[2], misses = 0;
    alignas(32) uint64_t r[2][lane_walk<group>::draws];
    auto draw = [&](uint64_t from, uint64_t* into) {
        Draws::remainders(L, from, into);
        if (lookups)
            for (int j = 0; j < L.draws; ++j) __builtin_prefetch(p + into[j]);
    };
    uint64_t ahead = state;  // the state at the start of the group whose remainders are made
    draw(ahead, r[0]);
#pragma GCC unroll 1
    for (int g = 0; g < groups; ++g) {
        ahead = next.multiplier * ahead + next.increment;
        draw(ahead, r[(g + 1) & 1]);
        const uint64_t* rg = r[g & 1];
        // A sum of packed entries is the sum of their sines plus 2^32 the sum of their cosines,
        // and a sum of sines lies far inside 32 bits.
        int64_t first = 0, second = 0;
        for (int j = 0; j < group; ++j) {
            first += lookups ? p[rg[j]] : static_cast<int64_t>(rg[j]);
            second += lookups ? p[rg[j + group]] : static_cast<int64_t>(rg[j + group]);
        }
        const int64_t sines = static_cast<int32_t>(first);
        X += sines, Y += (first - sines) >> 32, Z += static_cast<int32_t>(second);
        const double ex = static_cast<double>(X) * u - 96, ey = static_cast<double>(Y) * u - 96,
                     ez = static_cast<double>(Z) * u - 96;
        misses += !(ex * ex + ey * ey + ez * ez < 900.0) | (static_cast<uint64_t>(X - low) > span) |
                  (static_cast<uint64_t>(Y - low) > span) | (static_cast<uint64_t>(Z - low) > span);
    }
    state = ahead;
    at[0] = X, at[1] = Y, at[2] = Z;
    return misses;
}
template <bool lookups, int group>
[[gnu::flatten]] int64_t laneGroupsScalar(const lane_walk<group>& L, uint64_t& s, int64_t* at, int groups) {
    return laneGroups<scalar_draws, lookups>(L, s, at, groups);
}
template <bool lookups, int group>
[[gnu::flatten]] int64_t laneGroupsSse2(const lane_walk<group>& L, uint64_t& s, int64_t* at, int groups) {
    return laneGroups<sse2_draws, lookups>(L, s, at, groups);
}
template <bool lookups, int group>
[[gnu::target("avx2"), gnu::flatten]] int64_t laneGroupsAvx2(const lane_walk<group>& L, uint64_t& s, int64_t* at,
                                                            int groups) {
    return laneGroups<avx2_draws, lookups>(L, s, at, groups);
}

// The floor's steps as a stretch in lanes, deep inside one binade from (96, 96, 96) as
// StretchSteps/0. Arguments: the shape (0 scalar, 1 two lanes, 2 four lanes), the steps in a
// group (8 or 16), and 1 for whole steps or 0 for the draws alone (their remainders summed, no
// lookup). The walk is first held against the float steps from the same state.
template <bool lookups, int group>
void laneSteps(benchmark::State& state, int shape) {
    const settings s = benchSettings(1);
    const step_tables tables(s.grad, s.max_turn, s.velocity);
    const binade_steps binade(tables, binadeOf(96.0f));
    const lane_walk<group> L(binade, static_cast<uint32_t>(tables.step_modulus));
    if (shape == 2 && !__builtin_cpu_supports("avx2")) return state.SkipWithError("no AVX2 on this processor");
    const auto walk = shape == 0   ? laneGroupsScalar<lookups, group>
                      : shape == 1 ? laneGroupsSse2<lookups, group>
                                   : laneGroupsAvx2<lookups, group>;
    constexpr int groups = 1024 / group;
    const int64_t start = static_cast<int64_t>(96 / L.ulp);
    if (lookups) {
        uint64_t st = 1, plain_st = 1;
        int64_t at[3] = {start, start, start};
        double x = 96, y = 96, z = 96;
        const int64_t misses = walk(L, st, at, groups);
        const table_stepper step{tables.steps.data(), tables.step_mod};
        for (int i = 0; i < groups * group; ++i) step(plain_st, x, y, z);
        if (misses != 0 || st != plain_st || static_cast<double>(at[0]) * L.ulp != x ||
            static_cast<double>(at[1]) * L.ulp != y || static_cast<double>(at[2]) * L.ulp != z)
            return state.SkipWithError("the lanes' walk is not the float steps' walk");
    }
    uint64_t st = 1;
    int64_t misses = 0;
    for (auto _ : state) {
        int64_t at[3] = {start, start, start};
        misses += walk(L, st, at, groups);
        benchmark::DoNotOptimize(at);
    }
    state.counters["misses"] = static_cast<double>(misses) / static_cast<double>(state.iterations() * groups);
    perStep(state, groups * group);
}
void LaneSteps(benchmark::State& state) {
    const int shape = static_cast<int>(state.range(0));
    const bool lookups = state.range(2) != 0;
    if (state.range(1) == 16)
        lookups ? laneSteps<true, 16>(state, shape) : laneSteps<false, 16>(state, shape);
    else
        lookups ? laneSteps<true, 8>(state, shape) : laneSteps<false, 8>(state, shape);
}
BENCHMARK(LaneSteps)->ArgsProduct({{0, 1, 2}, {8, 16}, {1, 0}});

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
        constructIndexed(dla::setUpWalk(s).params, dla::random_state, cluster, writers, &stats);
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
        constructIndexed(dla::setUpWalk(s).params, dla::random_state, list, writers);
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
