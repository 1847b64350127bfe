// The committer's verdicts on the segments of a chain, on chains walked on the test's own thread:
// fresh segments taken as walked; once a particle has joined where later segments went, stale
// ones taken, walked again to the worker's end, or walked again off the chain; doomed runs
// asked again. Every verdict is held against the committer's own walk of the release (the
// recheck switch), and a check broken on purpose is caught by it.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "geometry.h"
#include "indexed_walk.h"
#include "llist.h"
#include "parallel_report.h"
#include "segment_check.h"
#include "speculation.h"
#include "step.h"
#include "varfile.h"
#include "walk_setup.h"

namespace {

// Two seeds and a particle farther out, which sets a radius that the joins near the seeds leave
// as it is: the walk's distances stay those the chains were walked on.
constexpr int32_t radius = 6;

struct fixture {
    dla::LList<dla::particle> cluster;
    dla::settings s;
    std::unique_ptr<dla::indexed_walk> walker;
    dla::speculative_chain chain{1 << 14, 1 << 16, 256};

    // wide: a reach so large that a particle near the radius reaches past the kill distance, and
    // its join changes the doomed table.
    explicit fixture(uint64_t base, bool wide = false) {
        s.num_particles = 10;
        s.threshold = wide ? 3.0f : 0.3f;
        if (wide) s.kill_offset = 2;
        dla::applyDefaults(s);
        cluster.insert(dla::particle(0, 0, 0), false);
        cluster.insert(dla::particle(1, 0, 0), false);
        walker = std::make_unique<dla::indexed_walk>(dla::setUpWalk(s).params, cluster);
        walker->recordJoin(dla::particle(0, 0, static_cast<float>(radius)), radius);
        chain.walkHere(*walker, 0, base, 0, 0, radius, 3000);
    }
};

// What the verdicts came to along a chain.
struct tally {
    int taken = 0, off_chain = 0, doomed_runs = 0, doomed_asked = 0, doomed_off = 0;
};

// Follows the chain from segment from on with the committer at at, as the committer does, to its
// end or the first verdict off the chain.
void follow(dla::segment_check& check, dla::speculative_chain& chain, size_t from, dla::committer_place at,
            tally& t) {
    for (size_t i = from; i < chain.published(); ++i) {
        const dla::segment_record seg = chain.segment(i);
        if (seg.doomed > 0) {
            ++t.doomed_runs;
            const dla::doomed_plan plan = check.planDoomed(seg, at.joins);
            t.doomed_asked += plan.holds ? 0 : 1;
            ASSERT_TRUE(plan.ask);  // the recheck asks every run
            while (at.offset < seg.end) {
                dla::doomed_answer a = check.askDoomed(plan.holds, at.state, at.joins);
                if (!a.doomed) {
                    ++t.doomed_off;
                    ASSERT_TRUE(a.own.has_value());
                    if (!a.as_the_run_says) return;
                    at.offset += dla::drawsOf(a.own->counted);
                    at.state = a.own->state;
                    continue;
                }
                at.offset += 4;
                at.state = a.next;
            }
            ASSERT_EQ(at.state, seg.state) << i;
            continue;
        }
        dla::segment_verdict v = check.take(chain, i, at);
        ASSERT_TRUE(v.end.has_value()) << i;
        ++t.taken;
        at.offset += dla::drawsOf(v.end->counted);
        at.state = v.end->state;
        if (!v.on_chain) {
            ++t.off_chain;
            EXPECT_NE(at.offset, seg.end) << i;
            return;
        }
        ASSERT_EQ(at.offset, seg.end) << i;
        ASSERT_EQ(at.state, seg.state) << i;
    }
}

const dla::segment_check::switches recheck{.recheck = true};

TEST(SegmentCheck, FreshSegmentsAreTakenAsTheyWereWalked) {
    for (uint64_t base : {uint64_t{11}, uint64_t{12345}}) {
        fixture f(base);
        ASSERT_GT(f.chain.published(), 100u);
        dla::parallel_report report;
        dla::walk_stats stats;
        dla::segment_check check(*f.walker, dla::hitReach(f.s.threshold), recheck, report, stats);
        tally t;
        follow(check, f.chain, 0, dla::committer_place{0, base, 0}, t);
        EXPECT_GT(t.taken, 0);
        EXPECT_GT(t.doomed_runs, 0);
        EXPECT_EQ(t.off_chain + t.doomed_off + t.doomed_asked, 0);
        EXPECT_EQ(report.stale_taken + report.stale_refused + report.retaken_same, 0);
        EXPECT_EQ(report.draws_retaken, 0u);
        EXPECT_GT(report.draws_taken, 0u);
    }
}

// Where the chain's first join lies the cluster gets that particle, as it would when the
// committer commits it; the segments after it were walked without it. The committer stands after
// that join's segment.
struct after_first_join {
    size_t next = 0;
    dla::committer_place at;
};

// With outer, a particle joins after that one farther out than any, within the radius: on a wide
// fixture the doomed table changes.
bool joinFirst(fixture& f, after_first_join& out, bool outer = false) {
    for (size_t i = 0; i < f.chain.published(); ++i) {
        const dla::segment_record& seg = f.chain.segment(i);
        if (seg.doomed > 0 || seg.join < 0) continue;
        const dla::particle p = f.chain.join(seg.join).position;
        if (dla::raisedRadius(radius, dla::disto(p)) != radius) return false;
        f.walker->recordJoin(p, radius);
        const uint32_t table = f.walker->doomedGeneration();
        if (outer) f.walker->recordJoin(dla::particle(-radius - 0.9f, 0, 0), radius);
        EXPECT_EQ(outer && f.s.threshold > 1, f.walker->doomedGeneration() != table);
        out = after_first_join{i + 1, dla::committer_place{seg.end, seg.state, outer ? 2 : 1}};
        return true;
    }
    return false;
}

TEST(SegmentCheck, StaleSegmentsAreTakenOrWalkedAgainAsTheNewParticleSays) {
    dla::parallel_report report;
    tally t;
    int chains = 0;
    for (uint64_t base = 1; base <= 40; ++base) {
        const bool wide = base % 2 == 0;
        fixture f(base * 7919, wide);
        after_first_join j;
        if (!joinFirst(f, j, wide)) continue;
        ++chains;
        dla::walk_stats stats;
        dla::segment_check check(*f.walker, dla::hitReach(f.s.threshold), recheck, report, stats);
        follow(check, f.chain, j.next, j.at, t);
        if (HasFatalFailure()) return;
    }
    ASSERT_GT(chains, 10);
    // Every verdict is reached: stale segments out of reach taken, touched ones walked again to
    // the worker's end and off it, and doomed runs whose table changed asked again, and found
    // to hold releases that are doomed no more.
    EXPECT_GT(report.stale_taken, 0);
    EXPECT_GT(report.stale_refused, 0);
    EXPECT_GT(report.retaken_same, 0);
    EXPECT_GT(t.off_chain, 0);
    EXPECT_GT(t.doomed_asked, 0);
    EXPECT_GT(t.doomed_off, 0);
    EXPECT_GT(report.draws_retaken, 0u);
}

// The footprint check skipped, stale segments are taken however near the new particle went: the
// recheck finds one that differs from the committer's own walk.
TEST(SegmentCheck, ABrokenFootprintCheckIsCaught) {
    bool caught = false;
    for (uint64_t base = 1; base <= 40 && !caught; ++base) {
        fixture f(base * 7919);
        after_first_join j;
        if (!joinFirst(f, j)) continue;
        dla::parallel_report report;
        dla::walk_stats stats;
        dla::segment_check check(*f.walker, dla::hitReach(f.s.threshold),
                                 {.recheck = true, .skip_footprint_check = true}, report, stats);
        tally t;
        try {
            follow(check, f.chain, j.next, j.at, t);
        } catch (const dla::speculation_mismatch&) {
            caught = true;
        }
    }
    EXPECT_TRUE(caught);
}

// A release that is not doomed, taken as one of a run whose table is unchanged: an invariant
// broken, and said so. Asked again as one of a run whose table changed, it is the committer's
// own walk.
TEST(SegmentCheck, AReleaseThatIsNotDoomedInARunThatHoldsIsCaught) {
    fixture f(4242);
    dla::committer_place at{0, 4242, 0};
    for (size_t i = 0; i < f.chain.published() && f.chain.segment(i).doomed > 0; ++i) at.state = f.chain.segment(i).state;
    dla::parallel_report report;
    dla::walk_stats stats;
    dla::segment_check check(*f.walker, dla::hitReach(f.s.threshold), {}, report, stats);
    EXPECT_THROW(check.askDoomed(true, at.state, 0), dla::speculation_mismatch);
    const dla::doomed_answer a = check.askDoomed(false, at.state, 0);
    EXPECT_FALSE(a.doomed);
    ASSERT_TRUE(a.own.has_value());
    EXPECT_EQ(report.stale_refused, 1);
}

}  // namespace
