// Chains held against the segments walked one by one, for the tests of chains and of the workers
// that walk them.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "indexed_walk.h"
#include "speculative_chain.h"

namespace dla_test {

// The published segments of a chain are the segments walked one by one from its start: each
// ends where the next release begins, with the state there, joins included (the chain goes on
// past them), and a walk stopped in the middle of a segment goes on from where it stood. A walk
// from where a later ball of a segment's footprint began comes to the segment's own end, and
// every ball lies in the one that is said to hold them all.
// With rules, the walks keep to those.
inline void expectChainIsTheWalk(const dla::indexed_walk& walker, const dla::speculative_chain& chain, uint64_t base,
                          const dla::walk_rules* rules = nullptr) {
    const dla::walk_request own{.until = dla::walk_until::end_of_release, .rules = rules};
    uint64_t offset = chain.start();
    uint64_t state = dla::advanceState(base, offset);
    for (size_t i = 0; i < chain.published(); ++i) {
        const dla::segment_record& seg = chain.segment(i);
        if (seg.doomed > 0) {  // releases killed by their one step, four draws each
            for (uint32_t r = 0; r < seg.doomed; ++r) {
                const dla::walk_end end = walker.walk(state, own);
                ASSERT_TRUE(end.outcome == dla::walk_outcome::killed && dla::drawsOf(end.counted) == 4 &&
                            end.counted.crowded_kills == 0) << i << " " << r;
                state = end.state;
                offset += 4;
            }
            ASSERT_EQ(seg.end, offset) << i;
            ASSERT_EQ(seg.state, state) << i;
            ASSERT_EQ(chain.footprintEnd(i) - chain.footprintBegin(i), 0) << i;
            continue;
        }
        const dla::walk_end end = walker.walk(state, own);
        const uint64_t from = offset;
        offset += dla::drawsOf(end.counted);
        state = end.state;
        ASSERT_EQ(seg.end, offset) << i;
        ASSERT_EQ(seg.state, state) << i;
        ASSERT_EQ(dla::advanceState(base, offset), state);
        ASSERT_EQ(seg.crowded, static_cast<uint32_t>(end.counted.crowded_kills)) << i;
        ASSERT_EQ(seg.join >= 0, end.outcome == dla::walk_outcome::joined) << i;
        const auto balls = chain.footprintEnd(i) - chain.footprintBegin(i);
        ASSERT_GT(balls, 0) << i;
        for (const dla::footprint_ball* b = chain.footprintBegin(i); b != chain.footprintEnd(i); ++b) {
            const double dx = static_cast<double>(b->x) - seg.reach.x, dy = static_cast<double>(b->y) - seg.reach.y,
                         dz = static_cast<double>(b->z) - seg.reach.z;
            ASSERT_LE(std::sqrt(dx * dx + dy * dy + dz * dz) + b->radius, seg.reach.radius) << i;
        }
        // A few of them, spread over the segment: each walk goes to the segment's end.
        for (ptrdiff_t k = 1; k < balls; k += std::max<ptrdiff_t>(1, balls / 4)) {
            const dla::pass_start& at = chain.passStart(i, static_cast<size_t>(k));
            const dla::walk_end rest = walker.walk(at.point(), own);
            ASSERT_EQ(from + 2 * (1 + static_cast<uint64_t>(at.steps + rest.counted.steps)), seg.end) << i << " " << k;
            ASSERT_EQ(rest.state, state) << i << " " << k;
        }
        if (seg.join >= 0) {
            const dla::particle p = chain.join(seg.join).position;
            ASSERT_TRUE(p.x == end.position.x && p.y == end.position.y && p.z == end.position.z) << i;
        }
    }
}

// Whether two chains have a release in common (a chain's start is a release of it).
inline bool shareARelease(const dla::speculative_chain& a, const dla::speculative_chain& b) {
    const auto releases = [](const dla::speculative_chain& c) {
        std::vector<uint64_t> ends;
        for (size_t i = 0; i < c.published(); ++i)
            for (uint32_t r = std::max<uint32_t>(1, c.segment(i).doomed); r > 0; --r)
                ends.push_back(c.segment(i).end - 4 * uint64_t{r - 1});
        return ends;
    };
    std::vector<uint64_t> of_b = releases(b);
    of_b.push_back(b.start());
    for (uint64_t end : releases(a))
        if (std::find(of_b.begin(), of_b.end(), end) != of_b.end()) return true;
    return false;
}

}  // namespace dla_test
