#include "segment_check.h"

#include <cstring>
#include <string>
#include <utility>

namespace dla {

namespace {

bool sameBits(particle a, particle b) { return std::memcmp(&a, &b, sizeof(particle)) == 0; }

bool sameList(LList<particle>* a, LList<particle>* b) {
    if (a == nullptr || b == nullptr || a->size != b->size) return false;
    LListIter<particle> i(*a), j(*b);
    for (; !i.atEnd(); i.step(), j.step())
        if (!sameBits(i.item(), j.item())) return false;
    return true;
}

}  // namespace

segment_check::segment_check(const indexed_walk& walker, double reach, switches sw, parallel_report& report,
                             walk_stats& stats)
    : walker_(walker), reach_(reach), switches_(sw), report_(report), stats_(stats) {
    hits_.reserve(64);
}

bool segment_check::inReach(particle q, const footprint_ball& ball) const {
    const double limit = static_cast<double>(ball.radius) + reach_;
    const double dx = q.x - static_cast<double>(ball.x), dy = q.y - static_cast<double>(ball.y),
                 dz = q.z - static_cast<double>(ball.z);
    return dx * dx + dy * dy + dz * dz <= limit * limit;
}

// Most new particles are far from all of a segment: only those in reach of the ball that holds
// the footprint are looked at ball by ball.
size_t segment_check::firstTouched(const speculative_chain& chain, size_t i, size_t from, int32_t joins) {
    const segment_record& seg = chain.segment(i);
    const footprint_ball* const begin = chain.footprintBegin(i);
    const size_t balls = static_cast<size_t>(chain.footprintEnd(i) - begin);
    if (seg.version == joins || switches_.skip_footprint_check) return balls;
    const cluster_index& index = walker_.index();
    near_.clear();
    for (int32_t p = index.size() - (joins - seg.version); p < index.size(); ++p) {
        const particle q = index.at(p);
        if (inReach(q, seg.reach)) near_.push_back(q);
    }
    if (near_.empty()) return balls;
    for (size_t k = from; k < balls; ++k)
        for (const particle& q : near_)
            if (inReach(q, begin[k])) return k;
    return balls;
}

segment_verdict segment_check::take(speculative_chain& chain, size_t i, const committer_place& at) {
    const segment_record seg = chain.segment(i);
    const size_t touched = firstTouched(chain, i, 0, at.joins);
    if (touched < static_cast<size_t>(chain.footprintEnd(i) - chain.footprintBegin(i))) {
        ++report_.stale_refused;
        return retake(chain, i, touched, at);
    }
    if (seg.version != at.joins) ++report_.stale_taken;
    if (switches_.recheck) recheck(chain, i, at);
    report_.draws_taken += seg.end - at.offset;
    walk_end end;
    end.state = seg.state;
    end.counted.releases = 1;
    end.counted.steps = static_cast<int64_t>((seg.end - at.offset) / 2) - 1;
    if (seg.join < 0) {
        end.outcome = walk_outcome::killed;
        end.counted.kills = 1;
        end.counted.crowded_kills = seg.crowded;
    } else {
        speculative_join& join = chain.join(seg.join);
        end.outcome = walk_outcome::joined;
        end.position = join.position;
        end.adjacent = std::move(join.adjacent);
    }
    return segment_verdict{std::move(end), true};
}

doomed_plan segment_check::planDoomed(const segment_record& run, int32_t joins) {
    const bool stale = run.version != joins;
    if (stale) ++report_.stale_taken;
    // Whether a release is doomed is the table's answer alone: while the table is as it was
    // when the run began, the run holds.
    const bool holds = !stale || run.table == walker_.doomedGeneration();
    return doomed_plan{holds, !holds || switches_.recheck};
}

doomed_answer segment_check::askDoomed(bool holds, uint64_t state, int32_t joins) {
    uint64_t next = state;
    const bool still = walker_.doomedRelease(next);
    if (holds && !still)
        throw speculation_mismatch("a run of doomed releases whose table is unchanged is not one, after " +
                                   std::to_string(joins) + " joins");
    if (!still || switches_.recheck) {
        walk_end own = walker_.walk(state, {.until = walk_until::end_of_release, .hits = &hits_});
        stats_ += own.stats;
        const bool as_the_run_says =
            own.outcome == walk_outcome::killed && drawsOf(own.counted) == 4 && own.counted.crowded_kills == 0;
        if (still && !as_the_run_says)
            throw speculation_mismatch("a doomed release taken is not one, after " + std::to_string(joins) +
                                       " joins");
        if (!still) {  // the committer's own walk of it is what counts
            ++report_.stale_refused;
            report_.draws_retaken += drawsOf(own.counted);
            return doomed_answer{false, 0, std::move(own), as_the_run_says};
        }
    }
    return doomed_answer{true, next, std::nullopt, true};
}

// Only the stretches of the footprint's balls that a new particle is in reach of are walked
// again, from where each began, the first being touched: when such a walk comes out where the
// next ball began, the worker's walk holds up to the next touched ball, and when none is left,
// to the end. When it does not, the committer walks the rest itself. On the chain when the
// segment ends where the worker's did.
segment_verdict segment_check::retake(speculative_chain& chain, size_t i, size_t touched, const committer_place& at) {
    const segment_record seg = chain.segment(i);
    const size_t balls = static_cast<size_t>(chain.footprintEnd(i) - chain.footprintBegin(i));
    walk_end own;
    int64_t steps = 0;  // of the segment, before what own walked
    uint64_t rewalked = 0;
    bool worker_tail = false;
    for (size_t k = touched;;) {
        walk_request request{.until = walk_until::end_of_release, .hits = &hits_};
        if (k > 0) steps = chain.passStart(i, k).steps;
        if (k + 1 < balls) request.max_steps = chain.passStart(i, k + 1).steps - steps;
        own = k > 0 ? walker_.walk(chain.passStart(i, k).point(), request) : walker_.walk(at.state, request);
        stats_ += own.stats;
        rewalked += drawsOf(own.counted);
        if (k + 1 == balls) break;
        const pass_start& next = chain.passStart(i, k + 1);
        if (own.outcome != walk_outcome::stopped) break;  // it ended before the next ball: a new particle
        // A stretch that neither joined nor was killed took the worker's steps, and a glider's
        // place and the random state after a number of steps depend on the draws alone: it
        // came out where the next ball began.
        if (own.state != next.state || !sameBits(own.position, particle(next.x, next.y, next.z)))
            throw speculation_mismatch("a stretch walked again came out off the worker's path, after " +
                                       std::to_string(at.joins) + " joins");
        k = firstTouched(chain, i, k + 1, at.joins);
        if (k == balls) {
            worker_tail = true;
            break;
        }
    }
    walk_counters counted;
    counted.releases = 1;
    if (worker_tail) {
        // From the last touched ball on, the worker's walk stands, and so does its end.
        counted.steps = static_cast<int64_t>((seg.end - at.offset) / 2) - 1;
        own.state = seg.state;
        own.outcome = seg.join >= 0 ? walk_outcome::joined : walk_outcome::killed;
        counted.kills = seg.join >= 0 ? 0 : 1;
        counted.crowded_kills = seg.crowded;
        if (seg.join >= 0) {
            own.position = chain.join(seg.join).position;
            own.adjacent = std::move(chain.join(seg.join).adjacent);
        }
    } else {
        counted.steps = steps + own.counted.steps;
        counted.kills = own.outcome == walk_outcome::killed ? 1 : 0;
        counted.crowded_kills = own.counted.crowded_kills;
    }
    own.counted = counted;
    report_.draws_retaken += rewalked;
    report_.draws_taken += drawsOf(counted) - rewalked;
    if (switches_.recheck)  // a retake against a walk of the whole of it
        recheckAgainstOwnWalk(release_end{drawsOf(own.counted), own.state, own.outcome == walk_outcome::joined,
                                          own.counted.crowded_kills, own.position, own.adjacent.get()},
                              "a segment walked again from inside", at);
    const bool on_path = at.offset + drawsOf(own.counted) == seg.end;
    if (on_path) ++report_.retaken_same;
    return segment_verdict{std::move(own), on_path};
}

// The one comparison of both rechecks: the committer walks the release from its offset itself,
// and it must come to the same end.
void segment_check::recheckAgainstOwnWalk(const release_end& taken, const char* what, const committer_place& at) {
    walk_end own = walker_.walk(at.state, {.until = walk_until::end_of_release, .hits = &hits_});
    bool same = own.counted.releases == 1 && drawsOf(own.counted) == taken.draws && own.state == taken.state &&
                own.counted.crowded_kills == taken.crowded && (own.outcome == walk_outcome::joined) == taken.joined;
    if (same && taken.joined) same = sameBits(own.position, taken.position) && sameList(own.adjacent.get(), taken.adjacent);
    if (!same)
        throw speculation_mismatch(std::string(what) + " differs from the committer's own walk, after " +
                                   std::to_string(at.joins) + " joins");
}

void segment_check::recheck(speculative_chain& chain, size_t i, const committer_place& at) {
    const segment_record& seg = chain.segment(i);
    release_end taken{seg.end - at.offset, seg.state, seg.join >= 0, seg.crowded, particle(), nullptr};
    if (taken.joined) {
        speculative_join& join = chain.join(seg.join);
        taken.position = join.position;
        taken.adjacent = join.adjacent.get();
    }
    recheckAgainstOwnWalk(taken, "a taken segment", at);
}

}  // namespace dla
